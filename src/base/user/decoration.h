#pragma once
// A worn decoration: in the player record, and in the user services' replies.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::user {

struct UserDecoration {
  std::int64_t Type = 0;
  std::int64_t ItemId = 0;
};
BOOST_DESCRIBE_STRUCT(UserDecoration, (), (Type, ItemId))

}  // namespace tidedeck::user
