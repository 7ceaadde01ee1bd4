#pragma once
// A worn badge; kept in the player record too.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::micros::badge {

struct BadgePosition {
  std::int64_t Position = 0;
  std::int64_t BadgeId = 0;
  std::int64_t Level = 0;
};
BOOST_DESCRIBE_STRUCT(BadgePosition, (), (Position, BadgeId, Level))

}  // namespace tidedeck::micros::badge
