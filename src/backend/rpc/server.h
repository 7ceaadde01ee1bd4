#pragma once
// The RPC server: accepts connections, answers heartbeats, and serves each request in a
// task of its own on the connection's io_context. Unknown services and methods are
// answered with the framework's texts; one-way requests get nothing back.
//
//   rpc::Server server;
//   server.Register("notification_subscriber_x", "OnNotification", handler);
//   if (auto err = server.Listen("0.0.0.0", 0)) ...;
//   server.Serve();

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backend/rpc/frame.h"
#include "base/utils/error.h"

namespace tidedeck::runtime {
class Runtime;
}

namespace tidedeck::rpc {

inline constexpr std::string_view kUnknownServicePrefix = "rpcx: can't find service ";
inline constexpr std::string_view kUnknownMethodPrefix = "rpcx: can't find method ";
// "can not find codec for %d"
std::string UnknownCodecText(SerializeType t);

// What a method gives back for one request.
struct ServerResult {
  Error error;          // answered with status 1 and this text under the error key
  std::string payload;  // the reply body, sent with an error too
  bool drop_connection = false;  // end the connection and answer nothing
};

// A method over payload bytes; request.header names the body's serialisation.
using Handler = std::function<boost::asio::awaitable<ServerResult>(const Message& request)>;

struct ServerOptions {
  std::size_t max_frame = kServerMaxFrame;
  // Workers for the connections; null is runtime::Default().
  runtime::Runtime* runtime = nullptr;
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Adds or replaces a method; safe while serving.
  void Register(const std::string& service, const std::string& method, Handler handler);

  // Binds and listens on host:port (0 takes a free port).
  Error Listen(const std::string& host, int port);
  // Starts accepting; each connection stays on one worker io_context.
  void Serve();
  int Port() const;

  // Ends every open connection; the listener stays.
  void CloseConnections();
  // Stops accepting and ends every connection.
  void Close();

  // Requests served and connections accepted since start.
  std::uint64_t CallCount() const;
  std::uint64_t AcceptCount() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tidedeck::rpc
