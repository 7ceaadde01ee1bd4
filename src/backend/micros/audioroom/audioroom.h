#pragma once
// Client of the audio-room service "audioroom": client messages of the audio-room family passed
// through unchanged.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::audioroom {

inline constexpr const char* kService = "audioroom";

struct Request {
  std::int64_t UserId = 0;
  std::int64_t RoomId = 0;
  std::int64_t GameId = 0;
  std::string Msg;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Request, (), (UserId, RoomId, GameId, Msg, Data))
inline codec::Tags CodecTags(const Request*) {
  return codec::Tags().OmitEmpty(&Request::UserId, &Request::RoomId, &Request::GameId);
}

struct Response {
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data))

// The service's answer text; the reply's Data as received also after a failed call.
boost::asio::awaitable<std::string> OnAudioRoomMsg(std::int64_t user_id, std::string msg, std::string data,
                                                   Error* call_error = nullptr);

}  // namespace tidedeck::micros::audioroom
