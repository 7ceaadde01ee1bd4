#pragma once
// Reply records of the VIP requests ("NewVip").

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::protocol {

// "checkNewVipDailyAward": whether the daily award can be taken, and the service's code.
struct CheckVipDailyAward_resp {
  bool Success = false;
  std::int64_t Code = 0;
};
BOOST_DESCRIBE_STRUCT(CheckVipDailyAward_resp, (), (Success, Code))

}  // namespace tidedeck::protocol
