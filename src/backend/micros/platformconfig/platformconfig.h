#pragma once
// Client of the platform configuration service "platformconfig".

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::platformconfig {

inline constexpr const char* kService = "platformconfig";

struct Request {
  std::string Name;
  std::string Value;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, Value))

struct Response {
  std::string Data;
  std::optional<std::vector<std::string>> List;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data, List))

// The named setting's text; "" after a failed call (call_error tells the two apart).
boost::asio::awaitable<std::string> GetConfig(std::string name, Error* call_error = nullptr);
// Stores a setting; one-way.
boost::asio::awaitable<void> SetConfig(std::string name, std::string value, Error* call_error = nullptr);

}  // namespace tidedeck::micros::platformconfig
