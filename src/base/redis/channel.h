#pragma once
// Messages on the platform channel "brelt_channel" (redis::Publish, redis::Subscribe), carried
// as JSON text with the keys "Message", "Data", "UserID" and "IPAddress", all at the top level.
//
//   {"Message":"RefreshGold","Data":"","UserID":42,"IPAddress":""}

#include "base/codec/record.h"

#include <cstdint>
#include <string>

namespace tidedeck::redis {

struct Channel_msg_base {
  std::string Message;  // "RefreshGold", "RefreshChip" or "RefreshRedisConfig"
  std::string Data;     // payload; the settings text for "RefreshRedisConfig"
};
BOOST_DESCRIBE_STRUCT(Channel_msg_base, (), (Message, Data))

// The base leads, so its fields come first and stand at the top level.
struct Channel_msg : Channel_msg_base {
  std::int64_t UserID = 0;  // the player of a balance message
  std::string IPAddress;
};
BOOST_DESCRIBE_STRUCT(Channel_msg, (Channel_msg_base), (UserID, IPAddress))

}  // namespace tidedeck::redis
