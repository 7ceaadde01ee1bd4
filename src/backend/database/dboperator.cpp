/*
 * Both methods turn an empty statement away before it reaches the database engine, reporting that
 * through call_error when one is given; any other text is moved into the engine call, whose answer
 * is returned as it comes.
 */
#include "backend/database/dboperator.h"

namespace tidedeck::database {

namespace {
const char* const kNotSent = "empty SQL text: not sent";
}

boost::asio::awaitable<Rows> dboperator::ExecSql(std::string sql, Error* call_error) const {
  if (sql.empty()) {
    if (call_error != nullptr) *call_error = Error(kNotSent);
    co_return Rows{};
  }
  co_return co_await micros::dbengine::ExecuteRs(std::move(sql), call_error);
}

boost::asio::awaitable<std::string> dboperator::ExecSqlJson(std::string sql, Error* call_error) const {
  if (sql.empty()) {
    if (call_error != nullptr) *call_error = Error(kNotSent);
    co_return std::string();
  }
  co_return co_await micros::dbengine::Execute(std::move(sql), call_error);
}

}  // namespace tidedeck::database
