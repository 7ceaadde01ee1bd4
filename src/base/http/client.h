#pragma once
// A small awaitable HTTP/1.1 client: one request per connection, a connect time-out and
// an optional deadline for the whole exchange; plain http or https. Over https the server's
// certificate must chain to the system's trusted authorities (plus ClientOptions::ca_file) and
// name the host; the host name goes out as SNI.
//
//   auto [client, err] = http::Client::New("localhost:8500");
//   auto [resp, err2] = co_await client.Do({.method = "GET", .target = "/v1/kv/a?recurse"});
//
//   auto [client, target, err] = http::Client::ForUrl("https://sms.example/send?x=1");
//   auto [resp, err2] = co_await client.Do({.method = "POST", .target = target, .body = json});

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/utils/error.h"

namespace tidedeck::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string target = "/";  // path and query, already encoded
  Headers headers;
  std::string body;
  // Deadline of this exchange; 0 takes the client's.
  std::chrono::milliseconds timeout{0};
};

struct Response {
  int status = 0;       // set once the head arrived, also when the body then failed
  std::string reason;   // the status line's text, "OK"
  Headers headers;
  std::string body;
  // The first value of a header, the name matched without regard to case; empty when absent.
  std::string_view Header(std::string_view name) const;
};

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(5)};
  // Deadline of each exchange, connect included; 0 means none.
  std::chrono::milliseconds timeout{0};
  std::size_t body_limit = std::size_t{8} << 20;
  // A PEM file of further authorities that https trusts beside the system's (tests).
  std::string ca_file;
};

class Client {
 public:
  // base: "host:port", "http://host:port" or "https://host[:port]", optionally with a path
  // prefix that every request target is appended to.
  static std::pair<Client, Error> New(std::string_view base, ClientOptions options = {});
  // A client for the scheme, host and port of a full address, and the address's target (path
  // and query, "/" when it has none) for its requests.
  static std::tuple<Client, std::string, Error> ForUrl(std::string_view url, ClientOptions options = {});

  Client();
  ~Client();
  Client(const Client&);
  Client& operator=(const Client&);

  // Runs on the calling coroutine's executor. A transport failure, a certificate that does not
  // verify or a time-out gives an error; any HTTP status is a response. A failure after the
  // head arrived leaves the response's status set.
  boost::asio::awaitable<std::pair<Response, Error>> Do(Request request) const;

  // "host:port" of the peer.
  const std::string& HostPort() const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

// Percent-encodes a path segment or query value (unreserved characters stay).
std::string EscapeComponent(std::string_view s, bool keep_slash = false);

}  // namespace tidedeck::http
