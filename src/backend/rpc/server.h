#pragma once
// The RPC server: accepts connections, answers heartbeats, and serves each request in a
// task of its own on the connection's io_context. Unknown services and methods are
// answered with the framework's texts; one-way requests get nothing back. Accepted connections
// carry TCP keep-alive; a server may bound its open connections and the time a new one has to
// send its first frame.
//
//   rpc::Server server;
//   server.Register("notification_subscriber_x", "OnNotification", handler);
//   if (auto err = server.Listen("0.0.0.0", 0)) ...;
//   server.Serve();

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backend/rpc/body.h"
#include "backend/rpc/frame.h"
#include "base/utils/error.h"

namespace tidedeck::runtime {
class Runtime;
}

namespace tidedeck::rpc {

inline constexpr std::string_view kUnknownServicePrefix = "rpcx: can't find service ";
inline constexpr std::string_view kUnknownMethodPrefix = "rpcx: can't find method ";

// What a method gives back for one request.
struct ServerResult {
  Error error;          // answered with status 1 and this text under the error key
  std::string payload;  // the reply body, sent with an error too
  bool drop_connection = false;  // end the connection and answer nothing
};

// A method over payload bytes; request.header names the body's serialisation.
using Handler = std::function<boost::asio::awaitable<ServerResult>(const Message& request)>;

// A method over records: the request is decoded into a new Req with the request's codec,
// the reply encoded from a new Rep with the same codec, also when the method fails.
template <class Req, class Rep>
using TypedMethod = std::function<boost::asio::awaitable<Error>(const Req&, Rep&)>;

namespace detail {
template <class Req, class Rep>
boost::asio::awaitable<ServerResult> ServeTyped(std::shared_ptr<const TypedMethod<Req, Rep>> fn, const Message& m) {
  const SerializeType t = m.header.GetSerializeType();
  if (!HasCodec(t)) co_return ServerResult{Error(UnknownCodecText(t)), {}, false};
  Req req{};
  // Every body is decoded, an empty one too: it is no valid body in any codec.
  if (Error e = DecodeBody(t, m.payload, req)) co_return ServerResult{std::move(e), {}, false};
  Rep rep{};
  // (g++ 12 mishandles co_await inside a braced initialiser: keep it a statement of its own.)
  Error err = co_await (*fn)(req, rep);
  ServerResult out;
  out.error = std::move(err);
  if (Error e = EncodeBody(t, rep, out.payload); e && !out.error) out.error = std::move(e);
  co_return out;
}
}  // namespace detail

template <class Req, class Rep>
Handler MakeHandler(TypedMethod<Req, Rep> method) {
  auto fn = std::make_shared<const TypedMethod<Req, Rep>>(std::move(method));
  return [fn](const Message& m) { return detail::ServeTyped<Req, Rep>(fn, m); };
}

// The bytes that the unfinished frames of all connections of a server may hold at once.
inline constexpr std::size_t kServerMaxBuffered = std::size_t{64} << 20;
// The bytes of answers that one connection may leave unread.
inline constexpr std::size_t kServerMaxQueued = std::size_t{16} << 20;

struct ServerOptions {
  std::size_t max_frame = kServerMaxFrame;
  // A connection whose unfinished frame needs room beyond this is closed.
  std::size_t max_buffered = kServerMaxBuffered;
  // A connection whose answers wait unread beyond this many bytes is closed.
  std::size_t max_queued = kServerMaxQueued;
  // With this many connections open, a new one is closed at once (with an error line at
  // most once a minute that says how many were); 0: no bound.
  std::size_t max_connections = 0;
  // A connection that has sent no whole frame this long after its accept is closed; once a
  // frame came, a connection may stay idle for as long as it likes (TCP keep-alive finds a
  // peer that vanished). 0: no limit (a client may connect ahead of its first call).
  std::chrono::milliseconds first_frame_time{0};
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
  template <class Req, class Rep>
  void Handle(const std::string& service, const std::string& method, TypedMethod<Req, Rep> fn) {
    Register(service, method, MakeHandler<Req, Rep>(std::move(fn)));
  }

  // Binds and listens on host:port (0 takes a free port).
  Error Listen(const std::string& host, int port);
  // Starts accepting; each connection stays on one worker io_context.
  void Serve();
  int Port() const;

  // Ends every open connection; the listener stays.
  void CloseConnections();
  // Stops accepting and ends every connection.
  void Close();

  // Requests served and connections accepted since start (those closed at once past
  // max_connections are not counted).
  std::uint64_t CallCount() const;
  std::uint64_t AcceptCount() const;
  // Connections closed at once past max_connections since start.
  std::uint64_t RefusedCount() const;
  // Connections open now.
  std::size_t ConnectionCount() const;
  // Bytes the connections' read buffers hold now (an idle connection holds none).
  std::size_t BufferedBytes() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tidedeck::rpc
