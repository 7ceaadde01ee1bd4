#pragma once
// Client request records of the ladder requests. JSON keys are the field names; requests are
// read without regard to case.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::protocol {

// "LadderService_getUserInfo", "LadderService_getUserConsecutiveWinCount": the player whose
// standing is read, any player.
struct LadderQuery {
  std::int64_t UserId = 0;
  std::int64_t GameId = 0;
};
BOOST_DESCRIBE_STRUCT(LadderQuery, (), (UserId, GameId))

}  // namespace tidedeck::protocol
