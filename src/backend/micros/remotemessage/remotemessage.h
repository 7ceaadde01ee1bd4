#pragma once
// Client of the push-message service "remotemessage".

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::remotemessage {

inline constexpr const char* kService = "remotemessage";

// DeviceType of a Request.
inline constexpr std::int64_t DeviceType_Android = 0, DeviceType_IOS = 1;

struct Request {
  std::string Name;
  std::int64_t UserId = 0;
  std::int64_t DeviceType = 0;
  std::string Token;
  std::string Title;
  std::string Content;
  std::optional<std::vector<std::int64_t>> UserIds;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId, DeviceType, Token, Title, Content, UserIds))

struct Response {
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data))

// Stores the device's push token; waits for the reply and ignores it.
boost::asio::awaitable<void> SetUserToken(std::int64_t user_id, std::int64_t device_type, std::string token,
                                          Error* call_error = nullptr);

}  // namespace tidedeck::micros::remotemessage
