/*
 * Forwards one client message to the service, setting UserId, Msg and Data of a much wider
 * Request; the other members keep their defaults, and the error is not tested.
 */
#include "backend/micros/guess/guess.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::guess {

boost::asio::awaitable<std::string> OnGuessMsg(std::int64_t user_id, std::string msg, std::string data,
                                               Error* call_error) {
  Request req{.UserId = user_id, .Msg = std::move(msg), .Data = std::move(data)};
  Response reply;
  co_await Call(kService, "OnGuessMsg", req, &reply, "OnGuessMsg", call_error);
  co_return std::move(reply.Data);
}

}  // namespace tidedeck::micros::guess
