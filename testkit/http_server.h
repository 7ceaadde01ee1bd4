#pragma once
// A small HTTP/1.1 server on loopback for the fakes of the platform's HTTP peers. It runs
// on a worker thread of its own; each request is handed to an awaitable handler, so a
// fake can hold a request open (a blocking query) without stalling the others.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidedeck::testkit {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  std::string path;    // decoded, without the query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  HttpHeaders headers;
  std::string body;
  std::string server_name;  // over TLS: the name the client sent as SNI, empty for none

  // First value of a query key (present with an empty value for "?recurse").
  std::optional<std::string> Query(std::string_view key) const;
  bool HasQuery(std::string_view key) const { return Query(key).has_value(); }
  std::string_view Header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
};

using HttpHandler = std::function<boost::asio::awaitable<HttpResponse>(const HttpRequest&)>;

// Certificate and key (PEM files) of a server that speaks https.
struct HttpServerTls {
  std::string cert_file;
  std::string key_file;
};

class HttpServer {
 public:
  // Listens on host:port (port 0 picks a free one) and serves until Stop or destruction. With
  // serve_now false it only listens: connections wait in the listen queue until Serve().
  explicit HttpServer(HttpHandler handler, std::string host = "127.0.0.1", int port = 0, bool serve_now = true);
  // The same over TLS; throws when the certificate or key cannot be loaded.
  HttpServer(HttpHandler handler, HttpServerTls tls, std::string host = "127.0.0.1", int port = 0);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const;
  // "host:port"
  std::string Address() const;
  // The executor that runs the handlers (for timers of a fake).
  boost::asio::any_io_executor Executor() const;
  // Starts serving a server made with serve_now false (nothing if it serves already).
  void Serve();
  // Stops accepting and closes every connection; idempotent.
  void Stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tidedeck::testkit
