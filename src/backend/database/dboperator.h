#pragma once
// The process-wide database operator: hands SQL text to the database-engine service and gives
// its answer. Started once by transaction::Run(); every stored-procedure call goes through it.
//
//   auto rows = co_await database::CenterDB->ExecSql(st.GenSql());

#include <boost/asio/awaitable.hpp>
#include <string>

#include "backend/micros/dbengine/dbengine.h"
#include "base/utils/error.h"

namespace tidedeck::database {

using Row = micros::dbengine::Row;
using Rows = micros::dbengine::Rows;

class dboperator {
 public:
  // The result rows, each value in the wire type it arrived in; empty after a failed call.
  boost::asio::awaitable<Rows> ExecSql(std::string sql, Error* call_error = nullptr) const;
  // The result set as JSON text (a list of objects keyed by column name); "" after a failed call.
  boost::asio::awaitable<std::string> ExecSqlJson(std::string sql, Error* call_error = nullptr) const;
};
// An empty text (a statement that GenSql refused) is not sent: the result is that of a failed
// call, and call_error says so.

// Set once at start-up (transaction::Run), read afterwards.
inline dboperator* CenterDB = nullptr;

}  // namespace tidedeck::database
