#pragma once
// A worn decoration; kept in the player record too.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::micros::userservices {

struct UserDecoration {
  std::int64_t Type = 0;
  std::int64_t ItemId = 0;
};
BOOST_DESCRIBE_STRUCT(UserDecoration, (), (Type, ItemId))

}  // namespace tidedeck::micros::userservices
