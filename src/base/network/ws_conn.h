#pragma once
// One accepted WebSocket connection and the per-connection handler contract.
//
// A connection and every coroutine that works on it run on one io_context (the
// connection's executor). WriteData, Close and Destroy may be called from any thread;
// ReadMsg must be awaited by one reader at a time.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/network/addr.h"
#include "base/utils/error.h"

namespace tidedeck::network {

class WSConn {
 public:
  virtual ~WSConn() = default;

  // The next whole incoming data message, text or binary alike. The error is set once
  // the connection has failed or closed (a larger message than the read limit ends the
  // connection with close code 1009); every later call fails as well.
  virtual boost::asio::awaitable<std::pair<std::string, Error>> ReadMsg() = 0;
  // ReadMsg with a callback: done runs on the connection's executor with the message or the
  // error. A reader that only hands messages on holds no coroutine frame while it waits.
  using ReadHandler = std::function<void(std::string data, Error err)>;
  virtual void AsyncReadMsg(ReadHandler done) = 0;

  // Queues one outgoing message and returns at once; it never waits on the socket.
  // Gives "closing" once the connection is closed for writing. A full queue drops the
  // client instead (the connection closes; no error for this call).
  virtual Error WriteData(std::string data) = 0;

  // Orderly close: what is queued still goes out, then the socket closes. Idempotent.
  virtual void Close() = 0;
  // Immediate close: the socket closes at once and queued messages are dropped. Idempotent.
  // After the peer's close frame (the read failed with "closed by the peer") both send what
  // is queued and then the reply to it: the peer is waiting for that reply.
  virtual void Destroy() = 0;

  virtual TCPAddr LocalAddr() const = 0;
  // The client address: the TCP peer, or the "X-Real-IP" text sent by a trusted proxy.
  virtual TCPAddr RemoteAddr() const = 0;

  // The io_context executor that this connection and its coroutines run on.
  virtual boost::asio::any_io_executor Executor() const = 0;
};

// The handler of one connection, made by the server's NewAgent for each WSConn.
// Run serves the connection until the session ends; it runs on the connection's
// executor. After Run has returned (also by an exception, which is logged), the server
// closes the connection, unregisters it and calls OnClose once.
class Agent {
 public:
  virtual ~Agent() = default;
  virtual boost::asio::awaitable<void> Run() = 0;
  virtual void OnClose() = 0;

  // Serving without a coroutine of its own: starts what Run does and gives true; ended is
  // then called once, on the connection's executor, where Run would have returned (with the
  // exception it would have raised). false: the server runs Run instead.
  using Ended = std::function<void(std::exception_ptr)>;
  virtual bool Start(Ended ended) {
    (void)ended;
    return false;
  }
};

using NewAgentFunc = std::function<std::shared_ptr<Agent>(std::shared_ptr<WSConn>)>;

}  // namespace tidedeck::network
