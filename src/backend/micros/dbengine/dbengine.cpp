/*
 * Sends SQL text to the database service through Call, carried in Request::Name, and unpacks the
 * reply as text or as rows.
 */
#include "backend/micros/dbengine/dbengine.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::dbengine {

boost::asio::awaitable<std::string> Execute(std::string sql, Error* call_error) {
  Request req;
  req.Name = std::move(sql);
  Response reply;
  if (co_await Call(kService, "Execute", req, &reply, kService, call_error)) co_return "";
  co_return reply.Data;
}

boost::asio::awaitable<Rows> ExecuteRs(std::string sql, Error* call_error) {
  Request req;
  req.Name = std::move(sql);
  ResponseRs reply;
  if (co_await Call(kService, "ExecuteRs", req, &reply, kService, call_error)) co_return Rows{};
  // A reply without Data becomes an empty Rows, the same value a failed call gives.
  co_return reply.Data.value_or(Rows{});
}

}  // namespace tidedeck::micros::dbengine
