/*
 * Reports one player event to the userlabel service through Send, with no reply to read.
 */
#include "backend/micros/userlabel/userlabel.h"

#include "backend/micros/common/stub.h"
#include "base/log/log.h"

namespace tidedeck::micros::userlabel {

boost::asio::awaitable<void> TriggerEvent(std::int64_t user_id, std::int64_t type_id, Scope scope,
                                          Error* call_error) {
  // The record lives in the coroutine frame, so it stays valid while Send is awaited.
  Request_TriggerEvent req{.UserId = user_id, .TypeId = type_id, .Scope = std::move(scope)};
  // The client is dropped before the line is written.
  if (Error err = co_await Send(kService, "TriggerEvent", req, "", call_error))
    log::Debug("userLabel failed to call: %v", err);
}

}  // namespace tidedeck::micros::userlabel
