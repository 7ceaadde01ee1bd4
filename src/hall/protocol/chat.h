#pragma once
// Client request record of the chat requests. JSON keys are the field names, read without
// regard to case; the sender is always the session's player.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct Chat_req {
  std::int64_t ChannelID = 0;
  std::int64_t RecvUserID = 0;
  std::string Msg;
  std::int64_t MsgType = 0;
};
BOOST_DESCRIBE_STRUCT(Chat_req, (), (ChannelID, RecvUserID, Msg, MsgType))

}  // namespace tidedeck::protocol
