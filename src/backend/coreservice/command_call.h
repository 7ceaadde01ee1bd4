#pragma once
// The one helper behind every command (included by the command_*.cpp files only): a command
// is a plain function that fills its record and hands the result of Call, or of one of the
// reply forms over it, back to the caller; the only coroutines are DoRequest and the forms.
//
//   asio::awaitable<Response> AgentInfo(int64_t userId) { return Call("AgentInfo", Request_base{userId}); }
//   asio::awaitable<int64_t> GetSlotScore(int64_t userId) { return Code(Call("GetSlotScore", Request_base{userId})); }

#include <string>
#include <string_view>

#include "backend/coreservice/command.h"
#include "base/codec/json.h"
#include "base/log/log.h"

namespace tidedeck::coreservice::detail {

// Sends the record as JSON text (the records hold no float that JSON cannot carry).
template <class Req>
asio::awaitable<Response> Call(std::string_view msg, const Req& req, Error* call_error = nullptr) {
  return DoRequest(std::string(msg), codec::json::Marshal(req), call_error);
}
// A command without arguments: empty Data.
inline asio::awaitable<Response> Call(std::string_view msg) { return DoRequest(std::string(msg), std::string()); }

// The reply forms.
asio::awaitable<int64_t> Code(asio::awaitable<Response> call);
asio::awaitable<bool> Success(asio::awaitable<Response> call);
asio::awaitable<string> DataOf(asio::awaitable<Response> call);
asio::awaitable<void> Discard(asio::awaitable<Response> call);

}  // namespace tidedeck::coreservice::detail
