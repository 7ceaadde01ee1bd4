#pragma once
// A small HTTP/1.1 server without routes of its own: every request goes to one handler, each
// request is written to the log as one line (unless switched off), and a handler that throws
// answers 500 without ending the connection's neighbours or the process.
//
//   http::Server server([](const http::ServerRequest&) { return http::ServerReply{404, "404 page not found"}; });
//   if (Error err = server.Listen(":19090")) ...;   // bind failure: "listen tcp :19090: bind: ..."
//   server.Serve();                                   // on the calling thread, until Stop()
//
// With ServerOptions::runtime set it serves on those workers instead (each connection on the
// next one): Start() returns at once, and Stop() or the destructor ends the accepting.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/utils/error.h"

namespace tidedeck::runtime {
class Runtime;
}

namespace tidedeck::http {

struct ServerRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string remote;  // the peer's IP address
};

struct ServerReply {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
  // Further header fields, sent as given.
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, this file is sent as the body instead (a HEAD request gets its length only); a
  // file that cannot be opened is answered 404 "404 page not found\n".
  std::string file;
};

using ServerHandler = std::function<ServerReply(const ServerRequest&)>;

struct ServerOptions {
  bool log_requests = true;  // the "[HTTP] ..." line per request
  std::size_t header_limit = 16 * 1024;
  std::size_t body_limit = 64 * 1024;
  std::chrono::seconds write_timeout{30};
  // Serve on these workers (Start) rather than on the calling thread (Serve).
  runtime::Runtime* runtime = nullptr;
};

class Server {
 public:
  explicit Server(ServerHandler handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on addr (":port" for every address, or "host:port"; port 0: a free one).
  Error Listen(const std::string& addr);
  // The bound port; 0 before Listen.
  int Port() const;
  // Serves the connections on the calling thread until Stop.
  void Serve();
  // Serves on the options' runtime and returns at once.
  void Start();
  // Ends Serve, or the accepting of a started server; safe from any thread.
  void Stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tidedeck::http
