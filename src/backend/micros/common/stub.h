#pragma once
// The one pattern behind every micro-service stub: take the service's pooled client, call the
// method, and on failure log "<prefix> failed to call: %v" at debug level and drop the pooled
// client (unless the stub keeps it), so the next call reconnects and rediscovers.
//
// A stub is a few lines on top:
//
//   boost::asio::awaitable<std::string> GetConfig(std::string name, Error* call_error) {
//     Request req;
//     req.Name = std::move(name);
//     Response reply;
//     if (co_await micros::Call(kService, "GetConfig", req, &reply, kService, call_error)) co_return "";
//     co_return reply.Data;
//   }
//
// A null reply pointer makes the call one-way: it completes once the frame is written.
// rpc::NoArgs{} as request sends no record (a nil body). Every stub may take a trailing
// `Error* call_error = nullptr`: callers that must tell a failed call from a reply holding
// the failure value (the configuration write-back) read it; the stub's result stays the same.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "backend/rpc/client.h"
#include "base/utils/error.h"

namespace tidedeck::micros {

enum class OnFailure { DropClient, KeepClient };

namespace detail {
// The calling thread's client of the service, or null before the service's pooled client exists.
std::shared_ptr<rpc::Client> threadClient(std::string_view service);
// The same, making the pooled client first when needed (never null: a failed discovery falls back
// to a fixed peer).
boost::asio::awaitable<std::shared_ptr<rpc::Client>> getClient(std::string_view service);
// Hands the call's outcome to the caller. On failure: logs "<prefix> failed to call: %v"
// unless the prefix is empty, and drops the pooled client unless kept.
Error Finish(std::string_view service, std::string_view prefix, Error err, OnFailure on_failure, Error* call_error);
}  // namespace detail

// Calls service.method with req, decoding the reply into *reply (null: one-way).
// Returns the call's error, nil on success. An empty prefix logs nothing (for stubs that
// write a failure line of their own; they read the returned error).
template <class Req, class Rep>
boost::asio::awaitable<Error> Call(std::string_view service, std::string method, const Req& req, Rep* reply,
                                   std::string_view prefix, Error* call_error = nullptr,
                                   OnFailure on_failure = OnFailure::DropClient) {
  std::shared_ptr<rpc::Client> client = detail::threadClient(service);
  if (!client) client = co_await detail::getClient(service);
  Error err;
  if (reply != nullptr)
    err = co_await client->Call(std::move(method), req, reply);
  else
    err = co_await client->Call(std::move(method), req, nullptr);
  co_return detail::Finish(service, prefix, std::move(err), on_failure, call_error);
}

// One-way form without a reply type: completes once the frame is written.
template <class Req>
boost::asio::awaitable<Error> Send(std::string_view service, std::string method, const Req& req,
                                   std::string_view prefix, Error* call_error = nullptr,
                                   OnFailure on_failure = OnFailure::DropClient) {
  std::shared_ptr<rpc::Client> client = detail::threadClient(service);
  if (!client) client = co_await detail::getClient(service);
  Error err = co_await client->Call(std::move(method), req, nullptr);
  co_return detail::Finish(service, prefix, std::move(err), on_failure, call_error);
}

}  // namespace tidedeck::micros
