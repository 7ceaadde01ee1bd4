#pragma once
// The RPC client of one service. The calls made on one io_context share one connection per
// server address, opened on that io_context, so a call is sent, answered and resumed on the
// thread that made it; frames are written one at a time per connection and replies are
// matched to calls by sequence number.
//
// A call picks a server at random from the current list (servers whose metadata says
// state=inactive are left out). A call is tried again, up to 1 + retries attempts on the
// same server, only when it failed before its request frame was completely written; once
// the frame is out, a lost connection fails the call, so no request reaches a server twice.
// An error-status reply (a service error) is never retried. Calls have no deadline.
//
// Only a connection that fails itself (a read or write error, the peer's close, a reply that
// cannot be read) ends the calls it carried; a client that is let go (Retire) leaves its
// calls to finish.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backend/rpc/body.h"
#include "backend/rpc/discovery.h"
#include "backend/rpc/frame.h"
#include "base/utils/error.h"

namespace tidedeck::rpc {

// Call figures of one service, kept across its successive clients. Each thread counts into a
// slot of its own, so calls on different workers never share a cache line; a reading sums them.
class CallFigures {
 public:
  struct alignas(64) Slot {
    std::atomic<std::int64_t> calls{0};      // calls made
    std::atomic<std::int64_t> failed{0};     // calls that gave an error
    std::atomic<std::int64_t> in_flight{0};  // calls not finished yet
  };
  // The calling thread's slot.
  Slot& Mine();
  std::int64_t Calls() const { return Sum(&Slot::calls); }
  std::int64_t Failed() const { return Sum(&Slot::failed); }
  std::int64_t InFlight() const { return Sum(&Slot::in_flight); }

 private:
  static constexpr std::size_t kSlots = 16;
  std::int64_t Sum(std::atomic<std::int64_t> Slot::*field) const {
    std::int64_t sum = 0;
    for (const Slot& s : slots_) sum += (s.*field).load(std::memory_order_relaxed);
    return sum;
  }
  Slot slots_[kSlots];
};

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(1)};
  std::chrono::seconds keepalive{60};
  int retries = 3;
  std::size_t max_frame = kClientMaxFrame;
  // Where every call is counted; null: nowhere.
  std::shared_ptr<CallFigures> figures;
};

struct CallResult {
  Error error;                 // nil on success
  bool service_error = false;  // the error came from an error-status reply
  SerializeType serialize_type = SerializeType::MsgPack;
  Metadata metadata;
  std::string payload;  // reply body, also of an error-status reply
};

// Decodes a non-empty reply body into the caller's record; an error fails the call and
// ends the connection.
using BodyDecoder = std::function<Error(SerializeType, std::string_view)>;

// Told whenever one of the client's established connections ends.
class ConnectionClosePlugin {
 public:
  virtual ~ConnectionClosePlugin() = default;
  virtual Error ClientConnectionClose(const std::string& address) = 0;
};

class Client {
 public:
  Client(std::string servicePath, std::shared_ptr<ServiceDiscovery> discovery, ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& ServicePath() const;

  // A call with a MessagePack request record (rpc::NoArgs{} sends nil). The reply is decoded
  // in place with the codec its header names, also the body of an error-status reply, so
  // callers see whatever a failed reply carried. A null reply makes the call one-way.
  //   Error err = co_await client->Call("GetConfig", req, &reply);
  //   co_await client->Call("SetConfig", req, nullptr);
  template <class Req, class Rep>
  boost::asio::awaitable<Error> Call(std::string method, const Req& req, Rep* reply) {
    std::string body;
    EncodeBody(SerializeType::MsgPack, req, body);
    BodyDecoder decode;
    if (reply) decode = [reply](SerializeType t, std::string_view b) { return DecodeBody(t, b, *reply); };
    return CallBody(std::move(method), std::move(body), std::move(decode));
  }
  template <class Req>
  boost::asio::awaitable<Error> Call(std::string method, const Req& req, std::nullptr_t) {
    std::string body;
    EncodeBody(SerializeType::MsgPack, req, body);
    return CallBody(std::move(method), std::move(body), nullptr);
  }

  // A call over payload bytes. A one-way call completes once its frame is written.
  boost::asio::awaitable<CallResult> CallBytes(std::string method, std::string payload, bool oneway,
                                               SerializeType serialize = SerializeType::MsgPack,
                                               Metadata metadata = {});

  // A MessagePack request body; without decoder the call is one-way. The decoder runs on
  // the calling task for the body of any reply, error status included.
  boost::asio::awaitable<Error> CallBody(std::string method, std::string payload, BodyDecoder decode);

  void AddPlugin(std::shared_ptr<ConnectionClosePlugin> plugin);
  void RemovePlugin(const std::shared_ptr<ConnectionClosePlugin>& plugin);

  // Closes every connection (waiting calls fail) and stops following the discovery;
  // later calls fail at once.
  void Close();
  // Lets the client go without cutting its calls: it stops following the discovery, and each
  // connection closes once no call waits on it any more (the calls already sent get their
  // answers there). A call made after this still works, on a connection that closes behind
  // it. Destroying the client retires it.
  void Retire();

  // Number of open or opening connections, one per server and calling io_context (tests).
  std::size_t ConnectionCount() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tidedeck::rpc
