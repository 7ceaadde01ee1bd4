#pragma once
// A table of service stubs, each row run against the fake RPC host: the request the stub sent
// (decoded and compared field by field, then byte for byte), its result after a working call,
// after an error status that carries a reply body and after a call that reached no server, the
// failure line, and the one-way flag.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/codec/json.h"
#include "base/codec/msgpack.h"
#include "base/utils/error.h"
#include "base/utils/gofmt.h"
#include "testkit/fake_rpc_host.h"

namespace tidedeck::micros::testing {

// A result as text: a text as it is, any other value as its JSON text, the values of a tuple
// joined by ", "; "" for none.
template <class T>
std::string Show(const T& value) {
  return codec::json::Marshal(value);
}
inline std::string Show(const std::string& text) { return text; }
template <class... T>
std::string Show(const std::tuple<T...>& values) {
  std::string out;
  std::apply([&](const auto&... v) { ((out += (out.empty() ? "" : ", ") + Show(v)), ...); }, values);
  return out;
}
template <class A, class B>
std::string Show(const std::pair<A, B>& values) {
  return Show(std::tuple<const A&, const B&>(values.first, values.second));
}

template <class T>
boost::asio::awaitable<std::string> Render(boost::asio::awaitable<T> stub) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(stub);
    co_return "";
  } else {
    auto value = co_await std::move(stub);
    co_return Show(value);
  }
}

using StubCall = std::function<boost::asio::awaitable<std::string>(Error*)>;

// The row's stub call: f(call_error) gives the stub's awaitable.
template <class F>
StubCall Run(F f) {
  return [f](Error* call_error) { return Render(f(call_error)); };
}

// The request the stub must send.
struct Sent {
  std::string fields;  // %+v of the expected record
  std::string bytes;   // its MessagePack body
  std::function<std::string(const testkit::FakeRpcHost::Call&)> decoded;  // %+v of the received body
};
template <class Req>
Sent Request(const Req& expected) {
  return {gofmt::Sprintf("%+v", expected), codec::msgpack::Encode(expected),
          [](const testkit::FakeRpcHost::Call& c) { return gofmt::Sprintf("%+v", c.Decode<Req>()); }};
}

// The body the service answers with.
template <class Rep>
std::string Reply(const Rep& reply) {
  return codec::msgpack::Encode(reply);
}

struct StubRow {
  std::string name;  // the stub's name (unique)
  std::string service;
  std::string method;
  StubCall call;
  Sent sent;
  std::string reply;   // the working answer; unused for one-way stubs
  std::string result;  // Show of the result after the working answer
  std::string failed;  // Show of the result after a call that received nothing
  std::string log;     // the debug line up to the error's text
  // After an error status with the working answer as its body: true when the stub gives the
  // reply's fields as received (the working result), false when it gives the failure value.
  bool received = false;
  bool oneway = false;
};

inline std::ostream& operator<<(std::ostream& os, const StubRow& row) { return os << row.service << "." << row.name; }

class StubTable : public ::testing::TestWithParam<StubRow> {};

inline std::string RowName(const ::testing::TestParamInfo<StubRow>& info) { return info.param.name; }

}  // namespace tidedeck::micros::testing
