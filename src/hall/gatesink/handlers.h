#pragma once
// Small pieces the request handlers are made of: decode the request record (with the family's
// failure text), reply a record as JSON, and the guards.
//
//   protocol::BankInOrOut_req req;
//   if (!DecodeRequest(u, msg, data, req, kBankBadData)) co_return;   // replied and logged
//   ...
//   ReplyJson(u, msg, resp);

#include <string>

#include "base/codec/json.h"
#include "hall/gatesink/user.h"

namespace tidedeck::gatesink {

// What a handler does with a request whose Data does not decode: it logs the text made from
// format and replies it.
struct BadData {
  enum class Fill { kData, kError };
  enum class Level { kRelease, kError };
  const char* format;            // one %v
  Fill fill = Fill::kData;       // %v holds the request's Data, or the decoder's error
  Level level = Level::kRelease;
};

// The failure text of bad for the request's data and the decoder's error.
std::string BadDataText(const BadData& bad, const std::string& data, const Error& err);
// Logs the failure text at bad's level and replies it under msg.
void ReplyBadData(const user& u, const std::string& msg, const BadData& bad, const std::string& data,
                  const Error& err);

// Decodes data (JSON, keys matched without regard to case) into req. On failure it replies
// the failure text and gives false; nothing is to be called then.
template <class Req>
bool DecodeRequest(const user& u, const std::string& msg, const std::string& data, Req& req, const BadData& bad) {
  Error err = codec::json::Unmarshal(data, req);
  if (!err) return true;
  ReplyBadData(u, msg, bad, data, err);
  return false;
}

template <class Rep>
void ReplyJson(const user& u, const std::string& msg, const Rep& rep) {
  u.WriteMsg(msg, codec::json::Marshal(rep));
}

// True when the server setting SlotConfigAdmins lists userId.
bool IsSlotConfigAdmin(std::int64_t userId);

}  // namespace tidedeck::gatesink
