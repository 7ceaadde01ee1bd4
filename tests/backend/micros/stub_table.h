#pragma once
// A table runner for the stubs of one service against the harness's fake host. Each row
// names the remote method, the request the stub must send (the fields it fills, every other
// field zero), the stub's result when the service answers with a reply whose every field is
// set, and its result after a failed call (an error reply that still carries that full body,
// so a stub that reads the reply after a failure shows). The runner checks the failure line
// with the service's prefix form, that the pooled client is dropped (or kept), and that the
// next call works. A table may also fail every two-way row by a lost connection, where nothing
// arrives.
//
//   stubtable::RunTable({"matches", full_reply}, {
//       Row("QuitComboMatch", Sent<ComboMatch_req>({{"UserId", 101}, {"MatchId", 202}}),
//           STUB_CALL(matches::QuitComboMatch(101, 202, e)), "true", "false"),
//   });

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/rpc/clientpool.h"
#include "base/codec/json.h"
#include "base/codec/msgpack.h"
#include "base/codec/value.h"
#include "base/utils/error.h"
#include "base/utils/gofmt.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"

namespace tidedeck::stubtable {

// The fields a stub fills, by wire name, with the values it must send.
using Fields = std::vector<std::pair<std::string, codec::Value>>;

struct Body {
  std::string zero;  // the request record with every field zero, encoded; nil for no record
  Fields filled;
};
template <class Req>
Body Sent(Fields filled) {
  return {codec::msgpack::Encode(Req{}), std::move(filled)};
}
inline Body NoRecord() { return {codec::msgpack::EncodeNil(), {}}; }
// The whole request record the stub must send, compared field by field.
template <class Req>
Body SentRecord(const Req& expected) {
  return {codec::msgpack::Encode(expected), {}};
}
// A reply body from its record.
template <class Rep>
std::string Reply(const Rep& reply) {
  return codec::msgpack::Encode(reply);
}

// A short text as MessagePack writes it (fixstr), for hand-built bodies.
inline std::string Str(std::string_view text) { return static_cast<char>(0xa0 | text.size()) + std::string(text); }

// Results as text: texts quoted, none for an absent value, pairs joined by " | ".
template <class T>
std::string Render(const T& v) {
  if constexpr (requires { v.first, v.second; }) {
    return Render(v.first) + " | " + Render(v.second);
  } else if constexpr (requires { std::tuple_size<T>::value; }) {
    return std::apply(
        [](const auto&... parts) {
          std::string out;
          ((out += (out.empty() ? "" : " | ") + Render(parts)), ...);
          return out;
        },
        v);
  } else if constexpr (requires { v.has_value(); }) {
    return v ? Render(*v) : "none";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return gofmt::Sprintf("%q", v);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return gofmt::Sprintf("%v", v);
  } else {
    return gofmt::Sprintf("%+v", v);
  }
}

template <class T>
boost::asio::awaitable<std::string> Show(boost::asio::awaitable<T> call) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(call);
    co_return "done";
  } else {
    co_return Render(co_await std::move(call));
  }
}

// Results as JSON, for records whose JSON form reaches the players (null, [] and left-out
// fields show): a text as it is, tuples joined by ", ", "" for none.
template <class T>
std::string Json(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (requires { std::tuple_size<T>::value; }) {
    std::string out;
    std::apply([&](const auto&... e) { ((out += (out.empty() ? "" : ", ") + Json(e)), ...); }, v);
    return out;
  } else {
    return codec::json::Marshal(v);
  }
}

template <class T>
boost::asio::awaitable<std::string> ShowJson(boost::asio::awaitable<T> call) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(call);
    co_return "";
  } else {
    auto v = co_await std::move(call);
    co_return Json(v);
  }
}

// Calls the stub with the row's arguments (and call_error) and renders its result.
using Run = std::function<boost::asio::awaitable<std::string>(Error* call_error)>;

// A Run that renders as JSON: JsonCall([](Error* e) { return money::GetMoney(7, e); }).
template <class F>
Run JsonCall(F f) {
  return [f](Error* e) { return ShowJson(f(e)); };
}
// A Run from a stub call that passes `e` as its call_error:
//   STUB_CALL(matches::QuitComboMatch(kUser, kMatchId, e))
#define STUB_CALL(...) [](Error* e) { return ::tidedeck::stubtable::Show(__VA_ARGS__); }

struct Row {
  Row(std::string method, Body request, Run run, std::string ok, std::string failed)
      : method(std::move(method)),
        request(std::move(request)),
        run(std::move(run)),
        ok(std::move(ok)),
        failed(std::move(failed)) {}
  Row OneWay() && { return oneway = true, std::move(*this); }
  Row KeepsClient() && { return keeps_client = true, std::move(*this); }
  Row WithReply(std::string body) && { return reply = std::move(body), std::move(*this); }
  Row LogsFirst(std::string line) && { return before = std::move(line), std::move(*this); }
  // The failure line up to the error's text, where it is not the service's prefix form.
  Row Logs(std::string line) && { return log = std::move(line), std::move(*this); }
  // A failure line whose prefix is not the service's usual form (the method alone, ...).
  Row Prefix(std::string text) && { return log = std::move(text) + " failed to call: ", std::move(*this); }
  // The stub gives the reply's fields also after a failed call: on the failed reply (which
  // carries the full body) it shows `ok`, and `failed` is its result when nothing arrived.
  Row Received() && { return received = true, std::move(*this); }

  std::string method;
  Body request;
  Run run;
  std::string ok;      // result on the full reply ("done" for stubs without result)
  std::string failed;  // result after a failed call
  std::string reply;   // the full reply body; empty: the service's
  bool oneway = false;
  bool keeps_client = false;
  std::string before;  // a line the stub logs before it calls, if any
  std::string log;     // the failure line up to the error's text; empty: the service's form
  bool received = false;
};

struct Service {
  std::string name;
  std::string reply;  // the full reply of most methods
  // The failure line's prefix: "<name>.<method>", or the name alone.
  bool prefix_names_method = true;
  // Also fail every two-way row by a connection lost after the request went out.
  bool lost_connection = false;
};

// The body holds the zero record's keys in order, the filled fields with their values and
// every other field as in the zero record.
void ExpectBody(const std::string& body, const Body& want);

// Runs every row against the service on the harness's host: a call on the full reply, a
// failed call, and one more call after it (in stub_table_fixture.cpp).
void RunTable(const Service& svc, const std::vector<Row>& rows);

}  // namespace tidedeck::stubtable
