#pragma once
// A small HTTP/1.1 server without routes of its own: every request goes to one handler, each
// request is written to the log as one line, and a handler that throws answers 500 without
// ending the connection's neighbours or the process.
//
//   http::Server server([](const http::ServerRequest&) { return http::ServerReply{404, "404 page not found"}; });
//   if (Error err = server.Listen(":19090")) ...;   // bind failure: "listen tcp :19090: bind: ..."
//   server.Serve();                                   // on the calling thread, until Stop()

#include <functional>
#include <memory>
#include <string>

#include "base/utils/error.h"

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
};

using ServerHandler = std::function<ServerReply(const ServerRequest&)>;

class Server {
 public:
  explicit Server(ServerHandler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on addr (":port" for every address, or "host:port"; port 0: a free one).
  Error Listen(const std::string& addr);
  // The bound port; 0 before Listen.
  int Port() const;
  // Serves the connections on the calling thread until Stop.
  void Serve();
  // Ends Serve; safe from any thread.
  void Stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tidedeck::http
