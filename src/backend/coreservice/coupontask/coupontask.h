#pragma once
// Records of the core service's coupon tasks: the player's daily allowance and the tasks.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::coreservice::coupontask {

struct BaseInfo {
  std::int64_t TodayCount = 0;
  std::int64_t BaseLimit = 0;
  std::int64_t TmpAdd = 0;
  std::int64_t MaxAddTimes = 0;
  std::int64_t PlayTimes = 0;
  // Internal: never read from a reply nor written out (not described).
  std::int64_t updateTime = 0;
  bool isFacebook = false;
};
BOOST_DESCRIBE_STRUCT(BaseInfo, (), (TodayCount, BaseLimit, TmpAdd, MaxAddTimes, PlayTimes))

struct UserTask {
  std::int64_t UserTaskId = 0;
  std::int64_t GameId = 0;
  std::string ChineseName;
  std::int64_t BaseScore = 0;
  std::int64_t GameCount = 0;
  std::int64_t Coupons = 0;
  std::int64_t GiftStatus = 0;
  std::string Crdate;
};
BOOST_DESCRIBE_STRUCT(UserTask, (), (UserTaskId, GameId, ChineseName, BaseScore, GameCount, Coupons, GiftStatus,
                                     Crdate))

}  // namespace tidedeck::coreservice::coupontask
