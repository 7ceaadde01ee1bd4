#pragma once
// Client of the tracking-point service "dotservice".

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::dotservice {

inline constexpr const char* kService = "dotservice";

// Action of a DotScope.
inline constexpr std::int64_t Action_Invalid = 0, Action_Click = 1, Action_Complete = 2, Action_Awarded = 3;

struct DotScope {
  std::string Scene;
  std::int64_t Action = 0;
  std::string Extra;
  std::string IpAddress;
};
BOOST_DESCRIBE_STRUCT(DotScope, (), (Scene, Action, Extra, IpAddress))
inline codec::Tags CodecTags(const DotScope*) { return codec::Tags().OmitEmptyAll(); }

struct Request_AddDot {
  std::int64_t UserId = 0;
  codec::Embed<::tidedeck::micros::dotservice::DotScope> DotScope;
};
BOOST_DESCRIBE_STRUCT(Request_AddDot, (), (UserId, DotScope))

struct Response {
  std::int64_t RetCode = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Response, (), (RetCode, Data))

// Records a tracking point; waits for the reply and ignores it.
boost::asio::awaitable<void> AddDot(std::int64_t user_id, DotScope scope, Error* call_error = nullptr);

}  // namespace tidedeck::micros::dotservice
