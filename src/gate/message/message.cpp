#include "gate/message/message.h"

#include "base/codec/json.h"

namespace tidedeck::message {

std::pair<BaseMsg, Error> DecodeClientMsg(std::string_view raw) {
  BaseMsg msg;
  Error err = codec::json::Unmarshal(raw, msg);
  if (err) return {BaseMsg{}, err};
  if (msg.Msg.empty() && msg.Data.empty()) msg.Data.assign(raw);
  return {std::move(msg), Error()};
}

}  // namespace tidedeck::message
