#pragma once
// Client of the slots service "slotsservice": slot games played in the platform's service
// rather than in the hall.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <tuple>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::slotsservice {

inline constexpr const char* kService = "slotsservice";

struct Request {
  std::string GameName;
  std::int64_t UserId = 0;
  bool IsChip = false;
  std::int64_t Amount = 0;
  std::string Extra;
};
BOOST_DESCRIBE_STRUCT(Request, (), (GameName, UserId, IsChip, Amount, Extra))

struct Response {
  std::string Data;
  bool Success = false;
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data, Success, Amount))

// The game's settings text for the player; "" after a failed call.
boost::asio::awaitable<std::string> GetSlotsConfig(std::string gameName, std::int64_t userId,
                                                   Error* call_error = nullptr);
// One spin: the reply's Success, Amount and Data; false, 0 and "server error" after a
// failed call.
//   auto [ok, amount, data] = co_await slotsservice::Spin("fruit", uid, 100, false, "");
boost::asio::awaitable<std::tuple<bool, std::int64_t, std::string>> Spin(std::string gameName, std::int64_t userId,
                                                                         std::int64_t amount, bool isChip,
                                                                         std::string extra,
                                                                         Error* call_error = nullptr);

}  // namespace tidedeck::micros::slotsservice
