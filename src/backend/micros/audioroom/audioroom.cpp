/*
 * Forwards one client message to the service and returns the reply's Data without testing for
 * failure.
 */
#include "backend/micros/audioroom/audioroom.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::audioroom {

boost::asio::awaitable<std::string> OnAudioRoomMsg(std::int64_t user_id, std::string msg, std::string data,
                                                   Error* call_error) {
  // RoomId and GameId stay zero, and CodecTags marks them to be omitted when empty.
  Request req{.UserId = user_id, .Msg = std::move(msg), .Data = std::move(data)};
  Response reply;
  co_await Call(kService, "OnAudioRoomMsg", req, &reply, kService, call_error);
  co_return std::move(reply.Data);
}

}  // namespace tidedeck::micros::audioroom
