#pragma once
// Client request records of the private-room requests. JSON keys are the field names; requests
// are read without regard to case, missing keys stay zero.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

// "createPrivateRoom".
struct createInfo {
  std::int64_t GameId = 0;
  std::string GameRule;
  std::int64_t Target = 0;
  std::int64_t UserCount = 0;
  std::int64_t PlayTime = 0;
  std::int64_t Fee = 0;
  std::int64_t Prize = 0;
  bool IsPublic = false;
  std::string ExtraInfo;
  std::int64_t ChatRoomId = 0;
};
BOOST_DESCRIBE_STRUCT(createInfo, (),
                      (GameId, GameRule, Target, UserCount, PlayTime, Fee, Prize, IsPublic, ExtraInfo, ChatRoomId))

}  // namespace tidedeck::protocol
