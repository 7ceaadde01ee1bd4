#pragma once
// A worn badge: in the player record, and in the badge and user services' replies.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::user {

struct BadgePosition {
  std::int64_t Position = 0;
  std::int64_t BadgeId = 0;
  std::int64_t Level = 0;
};
BOOST_DESCRIBE_STRUCT(BadgePosition, (), (Position, BadgeId, Level))

}  // namespace tidedeck::user
