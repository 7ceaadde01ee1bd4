#pragma once
// A fake host of the platform's RPC services, built on the project's own RPC server and
// listening on loopback. Tests register a handler per service and method, read back every
// call it received, and script failures for the next calls of a method.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/rpc/server.h"

namespace tidedeck::testkit {

class FakeRpcHost {
 public:
  struct Call {
    std::string service, method;
    rpc::SerializeType serialize = rpc::SerializeType::MsgPack;
    std::string body;  // the request payload as received
    bool oneway = false;
    // The body decoded with its own codec.
    template <class T>
    T Decode() const {
      T v{};
      rpc::DecodeBody(serialize, body, v);
      return v;
    }
  };

  // Holds scripted calls until the test opens it (HoldUntil).
  class Latch {
   public:
    void Open() { open_ = true; }
    bool IsOpen() const { return open_; }
    // Calls that reached the latch so far.
    int Arrived() const { return arrived_; }
    void Arrive() { ++arrived_; }

   private:
    std::atomic<bool> open_{false};
    std::atomic<int> arrived_{0};
  };

  struct Failure {
    enum class Kind { kErrorStatus, kDropConnection, kUndecodableBody, kDelay, kHold };
    Kind kind = Kind::kErrorStatus;
    std::string error;  // kErrorStatus
    std::string body;   // kErrorStatus: body sent with the error
    std::chrono::milliseconds delay{0};  // kDelay: then the handler answers; kHold: the longest wait
    std::shared_ptr<Latch> latch;        // kHold
  };
  static Failure ErrorStatus(std::string text, std::string body = {}) {
    return {Failure::Kind::kErrorStatus, std::move(text), std::move(body), {}};
  }
  // The request is read, then the connection is closed without an answer.
  static Failure DropConnection() { return {Failure::Kind::kDropConnection, {}, {}, {}}; }
  // A normal answer whose body is no valid MessagePack.
  static Failure UndecodableBody() { return {Failure::Kind::kUndecodableBody, {}, {}, {}}; }
  static Failure Delay(std::chrono::milliseconds d) { return {Failure::Kind::kDelay, {}, {}, d, nullptr}; }
  // The call waits until the latch is open (at most limit), then the handler answers.
  static Failure HoldUntil(std::shared_ptr<Latch> latch, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return {Failure::Kind::kHold, {}, {}, limit, std::move(latch)};
  }

  // Listens on 127.0.0.1 on the port (0: a free one), served by workers of its own.
  explicit FakeRpcHost(int port = 0);
  ~FakeRpcHost();
  FakeRpcHost(const FakeRpcHost&) = delete;
  FakeRpcHost& operator=(const FakeRpcHost&) = delete;

  int Port() const;
  // "tcp@127.0.0.1:port", the form of a registry key.
  std::string Address() const;

  // A method over bytes. Registering replaces an earlier handler of the same method.
  void Handle(const std::string& service, const std::string& method, rpc::Handler handler);
  // A method over records, answered by a plain function.
  template <class Req, class Rep>
  void Handle(const std::string& service, const std::string& method, std::function<Error(const Req&, Rep&)> fn) {
    Handle(service, method,
           rpc::MakeHandler<Req, Rep>([fn = std::move(fn)](const Req& q, Rep& p) -> boost::asio::awaitable<Error> {
             co_return fn(q, p);
           }));
  }
  // A method that always answers with body.
  void Reply(const std::string& service, const std::string& method, std::string body);
  // The next `times` calls of the method fail as scripted (the method is added when missing,
  // answering an empty body).
  void Script(const std::string& service, const std::string& method, Failure failure, int times = 1);

  // Off: calls are only counted (load tests); on by default.
  void SetRecording(bool on);
  std::vector<Call> Calls() const;
  std::size_t CallCount() const;
  // Polls until at least n calls arrived or the timeout passed.
  bool WaitForCalls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Closes every open connection from the server side.
  void DropConnections();
  rpc::Server& Server();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidedeck::testkit
