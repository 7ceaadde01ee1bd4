#pragma once
// Client request records of the agent and the teacher requests. JSON keys are the field names;
// requests are read without regard to case.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct AgentApply {
  std::string Memo;
};
BOOST_DESCRIBE_STRUCT(AgentApply, (), (Memo))

struct AgentBind {
  std::int64_t Code = 0;  // the user id of the agent
};
BOOST_DESCRIBE_STRUCT(AgentBind, (), (Code))

// "agentMembers", "agentStat" (page fields only) and "agentCommissionLog".
struct Agent {
  std::int64_t FromUserId = 0;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(Agent, (), (FromUserId, PageIndex, PageSize))

struct AgentGroup {
  std::int64_t Id = 0;
  std::string Name;
  std::string Url;
};
BOOST_DESCRIBE_STRUCT(AgentGroup, (), (Id, Name, Url))

struct TeacherBind {
  std::int64_t TeacherId = 0;
};
BOOST_DESCRIBE_STRUCT(TeacherBind, (), (TeacherId))

struct TeacherProfit {
  std::int64_t Days = 0;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(TeacherProfit, (), (Days, PageIndex, PageSize))

}  // namespace tidedeck::protocol
