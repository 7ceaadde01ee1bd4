#pragma once
// Client of the database-engine service "dbengine": SQL text in, a JSON result set or rows out.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/codec/value.h"
#include "base/utils/error.h"

namespace tidedeck::micros::dbengine {

inline constexpr const char* kService = "dbengine";

using Row = std::vector<codec::Value>;
using Rows = std::vector<Row>;

struct Request {
  std::string Name;  // the SQL text
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name))

struct Response {
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data))

struct ResponseRs {
  std::optional<Rows> Data;
};
BOOST_DESCRIBE_STRUCT(ResponseRs, (), (Data))

// The result set as JSON text; "" after a failed call.
boost::asio::awaitable<std::string> Execute(std::string sql, Error* call_error = nullptr);
// The rows, each value in the wire type it arrived in; empty after a failed call.
boost::asio::awaitable<Rows> ExecuteRs(std::string sql, Error* call_error = nullptr);

}  // namespace tidedeck::micros::dbengine
