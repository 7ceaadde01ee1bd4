#pragma once
// Client request records of the ranking, rank-award and settlement-video requests. JSON keys
// are the field names; requests are read without regard to case.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct RankList_req {
  std::int64_t RankType = 0;
  std::int64_t Num = 0;
};
BOOST_DESCRIBE_STRUCT(RankList_req, (), (RankType, Num))

struct RankHistoryList_req {
  std::string DateFlag;
};
BOOST_DESCRIBE_STRUCT(RankHistoryList_req, (), (DateFlag))

struct RankAward_req {
  std::int64_t RankType = 0;
  std::int64_t DoubleFlag = 0;
};
BOOST_DESCRIBE_STRUCT(RankAward_req, (), (RankType, DoubleFlag))

struct AwardGameSettleVideo_req {
  std::int64_t SettleId = 0;
};
BOOST_DESCRIBE_STRUCT(AwardGameSettleVideo_req, (), (SettleId))

}  // namespace tidedeck::protocol
