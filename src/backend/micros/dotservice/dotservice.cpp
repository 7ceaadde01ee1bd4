/*
 * Packs a user id and a DotScope into one AddDot request and awaits the call; the returned error
 * is dropped, leaving call_error as the caller's route to it.
 */
#include "backend/micros/dotservice/dotservice.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::dotservice {

boost::asio::awaitable<void> AddDot(std::int64_t user_id, DotScope scope, Error* call_error) {
  Request_AddDot req{.UserId = user_id, .DotScope = std::move(scope)};
  Response reply;
  co_await Call(kService, "AddDot", req, &reply, kService, call_error);
}

}  // namespace tidedeck::micros::dotservice
