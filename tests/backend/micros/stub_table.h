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

inline bool SameValue(const codec::Value& a, const codec::Value& b) {
  auto ia = a.GetInteger(), ib = b.GetInteger();
  return ia && ib ? *ia == *ib : a == b;  // integers in any wire width
}

// The body holds the zero record's keys in order, the filled fields with their values and
// every other field as in the zero record.
inline void ExpectBody(const std::string& body, const Body& want) {
  codec::Value got, zero;
  ASSERT_FALSE(codec::msgpack::Decode(body, got)) << "undecodable body";
  ASSERT_FALSE(codec::msgpack::Decode(want.zero, zero));
  if (zero.IsNil()) {
    EXPECT_EQ(body, want.zero) << "a call without record sends nil";
    return;
  }
  ASSERT_EQ(got.type(), codec::Value::Type::Map);
  ASSERT_EQ(got.map().size(), zero.map().size()) << gofmt::Sprintf("%v", got);
  for (const auto& [key, value] : want.filled)
    EXPECT_NE(zero.Find(key), nullptr) << "the table fills " << key << ", which the record lacks";
  for (std::size_t i = 0; i < zero.map().size(); ++i) {
    const auto& key = zero.map()[i].key.bytes();
    EXPECT_EQ(got.map()[i].key.bytes(), key);
    const codec::Value* expected = &zero.map()[i].value;
    for (const auto& [k, v] : want.filled)
      if (k == key) expected = &v;
    EXPECT_TRUE(SameValue(got.map()[i].value, *expected))
        << key << ": sent " << gofmt::Sprintf("%v", got.map()[i].value) << ", want " << gofmt::Sprintf("%v", *expected);
  }
}

// Runs every row against the service on the harness's host: a call on the full reply, a
// failed call, and one more call after it.
inline void RunTable(const Service& svc, const std::vector<Row>& rows) {
  const std::string& service = svc.name;
  auto& h = testkit::ServiceHarness::Get();
  auto& host = h.Host();
  auto& pool = rpc::GetClientPool();
  h.Register(service);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    testkit::LogCapture logs;
    const std::string& reply = row.reply.empty() ? svc.reply : row.reply;
    const std::string line = !row.log.empty() ? row.log
                             : (svc.prefix_names_method ? service + "." + row.method : service) + " failed to call: ";
    host.Reply(service, row.method, reply);

    const std::size_t seen = host.CallCount();
    Error err("not set");
    // One-way frames reach the host after the call returned; count the ones that went out so
    // the row ends only once all of them arrived, and the next row reads its own.
    std::size_t sent = 0;
    auto call_stub = [&] {
      std::string result = testkit::Await(row.run(&err));
      if (!err) ++sent;
      return result;
    };
    EXPECT_EQ(call_stub(), row.ok);
    EXPECT_FALSE(err) << err.Message();
    ASSERT_TRUE(host.WaitForCalls(seen + 1));
    const auto call = host.Calls()[seen];
    EXPECT_EQ(call.service, service);
    EXPECT_EQ(call.method, row.method);
    EXPECT_EQ(call.oneway, row.oneway);
    ExpectBody(call.body, row.request);
    if (!row.before.empty()) {
      EXPECT_EQ(logs.Count(row.before), 1);
    }
    const auto client = pool.Peek(service);
    ASSERT_NE(client, nullptr);

    std::string failure_line;
    if (row.oneway) {
      // A one-way call fails only when its frame cannot go out: no server left.
      h.Unregister(service);
      EXPECT_TRUE(testkit::Eventually([&] {
        EXPECT_EQ(call_stub(), row.failed);
        return static_cast<bool>(err);
      }));
      h.Register(service);
      failure_line = line + "no server available for service " + service;
    } else {
      host.Script(service, row.method, testkit::FakeRpcHost::ErrorStatus("stub table failure", reply));
      EXPECT_EQ(testkit::Await(row.run(&err)), row.received ? row.ok : row.failed);
      EXPECT_TRUE(err);
      failure_line = line + "stub table failure";
    }
    EXPECT_EQ(logs.Count("[D]" + failure_line), 1) << logs.Text();
    EXPECT_EQ(logs.Count(" failed to call"), 1) << "one failure line";
    EXPECT_EQ(pool.Peek(service), row.keeps_client ? client : nullptr);

    // The next call works, on a new client or on the kept one.
    EXPECT_TRUE(testkit::Eventually([&] { return call_stub() == row.ok && !err; }));
    if (row.keeps_client) {
      EXPECT_EQ(pool.Peek(service), client);
    }
    if (row.oneway) {
      ASSERT_TRUE(host.WaitForCalls(seen + sent)) << "one-way frames sent: " << sent;
    }

    if (!row.oneway && (svc.lost_connection || row.received)) {
      testkit::LogCapture lost;
      host.Script(service, row.method, testkit::FakeRpcHost::DropConnection());
      EXPECT_EQ(testkit::Await(row.run(&err)), row.failed) << "nothing arrived";
      EXPECT_TRUE(err);
      EXPECT_EQ(lost.Count("[D]" + line + err.Message()), 1) << lost.Text();
      if (!row.keeps_client) {
        EXPECT_EQ(pool.Peek(service), nullptr);
      }
    }
  }
}

}  // namespace tidedeck::stubtable
