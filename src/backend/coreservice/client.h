#pragma once
// Client of the core service, the platform back end of most lobby features. It is the RPC
// service "Server"; every command is one method named like the command, called with the
// envelope `Request` {Msg, Data} whose Data is the command's request record as JSON text,
// and answered with {"Resp": Response}. The commands themselves are in command.h.
//
// Unlike the micro-service stubs, a failed call keeps the pooled client.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::coreservice {

inline constexpr const char* kService = "Server";

struct Request {
  std::string Msg;   // the command name, also the RPC method
  std::string Data;  // JSON text of the command's request record; empty without arguments
};
BOOST_DESCRIBE_STRUCT(Request, (), (Msg, Data))

struct Response {
  std::int64_t RetCode = 0;  // 1: success; 0 after a failed call
  std::optional<std::vector<std::string>> Action;
  std::string Data;  // JSON text or a plain word, as the command defines
};
BOOST_DESCRIBE_STRUCT(Response, (), (RetCode, Action, Data))

struct Reply {
  Response Resp;
};
BOOST_DESCRIBE_STRUCT(Reply, (), (Resp))

// Sends one command. A failed call logs "msg=%s data=%s call failed: %v" at release level
// (a recharge card's number blanked) and gives the zero Response; call_error tells it from an
// answer.
boost::asio::awaitable<Response> DoRequest(std::string msg, std::string data, Error* call_error = nullptr);

// The platform configuration service's setting `key` ("" after a failed call; call_error
// tells a failed call from an empty setting).
boost::asio::awaitable<std::string> GetPlatformConfig(std::string key, Error* call_error = nullptr);
// Stores a setting in the platform configuration service.
boost::asio::awaitable<void> SetPlatformConfig(std::string key, std::string value, Error* call_error = nullptr);

}  // namespace tidedeck::coreservice
