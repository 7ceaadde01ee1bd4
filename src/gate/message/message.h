#pragma once
// Records of the client protocol that the gate itself reads and writes.
//
// BaseMsg is the envelope of every message between player and server: one JSON object
// {"Msg":"bankIn","Data":"{...}"} per WebSocket message, both values strings.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::message {

struct BaseMsg {
  std::string Msg;   // the message name
  std::string Data;  // the payload: usually JSON text, sometimes a bare word or number
};
BOOST_DESCRIBE_STRUCT(BaseMsg, (), (Msg, Data))

// The balance broadcast "Frame_UserScoreChange".
struct UserScoreChange {
  std::int64_t UserId = 0;
  std::int64_t Gold = 0;
  std::int64_t Chip = 0;
  std::int64_t DovrixGold = 0;
};
BOOST_DESCRIBE_STRUCT(UserScoreChange, (), (UserId, Gold, Chip, DovrixGold))

// The "isChipRoom" message that follows every login reply: the hall kind of this process.
// (The platform calls the record IsChipRoom; a C++ record cannot hold a field of its own name.)
struct IsChipRoomInfo {
  bool IsChipRoom = false;
  bool IsLadderRoom = false;
};
BOOST_DESCRIBE_STRUCT(IsChipRoomInfo, (), (IsChipRoom, IsLadderRoom))

// The JSON text of an envelope, as codec::json::Marshal writes the record, appended to out.
void AppendEnvelope(std::string& out, std::string_view msg, std::string_view data);

// A client's message as the session takes it: keys match without regard to case, other keys
// are ignored, and a value that is not a string (or text that is no JSON object or null) is
// an error. When both Msg and Data come out empty ({"foo":1}, null), Data is the whole text.
std::pair<BaseMsg, Error> DecodeClientMsg(std::string_view raw);

}  // namespace tidedeck::message
