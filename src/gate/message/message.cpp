#include "gate/message/message.h"

#include "base/codec/json.h"

namespace tidedeck::message {

void AppendEnvelope(std::string& out, std::string_view msg, std::string_view data) {
  // The record's two strings in their order; written directly, every message being one.
  out.reserve(out.size() + msg.size() + data.size() + 24);
  out += R"({"Msg":)";
  codec::json::detail::AppendString(out, msg);
  out += R"(,"Data":)";
  codec::json::detail::AppendString(out, data);
  out += '}';
}

std::pair<BaseMsg, Error> DecodeClientMsg(std::string_view raw) {
  BaseMsg msg;
  Error err = codec::json::Unmarshal(raw, msg);
  if (err) return {BaseMsg{}, err};
  if (msg.Msg.empty() && msg.Data.empty()) msg.Data.assign(raw);
  return {std::move(msg), Error()};
}

}  // namespace tidedeck::message
