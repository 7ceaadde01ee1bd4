#pragma once
// Client request and reply records of the task requests: the task list and awards, the novice
// guidance and the coupon tasks. JSON keys are the field names; requests are read without
// regard to case.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

// "getSysTask" and "awardTask".
struct AwardTask_req {
  std::int64_t TaskId = 0;
};
BOOST_DESCRIBE_STRUCT(AwardTask_req, (), (TaskId))

// "awardCouponTask".
struct AwardCouponTask_req {
  std::int64_t UserTaskId = 0;
};
BOOST_DESCRIBE_STRUCT(AwardCouponTask_req, (), (UserTaskId))

// "finishGameNoviceGuidance": a game's guidance finished or skipped.
struct GameGuidance_req {
  bool IsSkip = false;
  std::string GameName;
};
BOOST_DESCRIBE_STRUCT(GameGuidance_req, (), (IsSkip, GameName))

// The answer of "isShowNoviceGuidance".
struct GuidanceFlag_resp {
  bool Show = false;
};
BOOST_DESCRIBE_STRUCT(GuidanceFlag_resp, (), (Show))

}  // namespace tidedeck::protocol
