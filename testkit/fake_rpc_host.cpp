/*
 * Runs a real RPC server on loopback and leads its registered methods into one dispatch coroutine.
 * Handle, Reply and Script only change tables under a mutex and register the method; Dispatch
 * reads the tables when a call comes in, so a change holds from the next call on. The call log and
 * the counter sit under the same mutex, since test threads read them while the server is
 * answering.
 */
#include "testkit/fake_rpc_host.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <thread>

#include "base/runtime/runtime.h"

namespace tidedeck::testkit {

namespace asio = boost::asio;

struct FakeRpcHost::Impl {
  // Declared before server, which keeps a pointer to it, so that it is destroyed after the server.
  runtime::Runtime rt{2};
  // A platform service answers whatever its callers leave unread for a while.
  rpc::Server server{rpc::ServerOptions{.max_queued = std::size_t{256} << 20, .runtime = &rt}};
  mutable std::mutex mu;
  std::vector<Call> calls;
  // Grows with recording off too: 3 recorded and 2 unrecorded calls give a CallCount of 5 but 3
  // entries in Calls.
  std::size_t count = 0;
  bool recording = true;
  std::map<std::pair<std::string, std::string>, rpc::Handler> handlers;
  std::map<std::pair<std::string, std::string>, std::deque<Failure>> scripts;

  // Every method of the fake goes through here: record, then a scripted failure or the handler.
  void Install(const std::string& service, const std::string& method) {
    // The closure keeps the key and not the handler, so Handle and Script can each register the
    // same method without undoing the other's table entry.
    server.Register(service, method, [this, key = std::make_pair(service, method)](const rpc::Message& req) {
      return Dispatch(key, req);
    });
  }

  // The key is taken by value so that the coroutine frame owns it; req is a reference and has to
  // live until the coroutine ends.
  asio::awaitable<rpc::ServerResult> Dispatch(std::pair<std::string, std::string> key, const rpc::Message& req) {
    std::optional<Failure> failure;
    rpc::Handler handler;
    {
      std::lock_guard lk(mu);
      ++count;
      if (recording)
        calls.push_back(Call{req.service_path, req.service_method, req.header.GetSerializeType(), req.payload,
                             req.header.IsOneway()});
      // A call uses up at most one scripted failure, oldest first. Failure and handler are copied
      // out so that mu is free during the waits below and while the handler runs.
      if (auto it = scripts.find(key); it != scripts.end() && !it->second.empty()) {
        failure = it->second.front();
        it->second.pop_front();
      }
      if (auto it = handlers.find(key); it != handlers.end()) handler = it->second;
    }
    if (failure) {
      switch (failure->kind) {
        case Failure::Kind::kErrorStatus:
          co_return rpc::ServerResult{Error(failure->error), failure->body, false};
        case Failure::Kind::kDropConnection:
          co_return rpc::ServerResult{Error{}, {}, true};
        case Failure::Kind::kUndecodableBody:
          // 0xc1 is the one lead byte that MessagePack leaves unused, so a decoder fails on the
          // first byte.
          co_return rpc::ServerResult{Error{}, std::string("\xc1\xc1\xc1", 3), false};
        case Failure::Kind::kDelay: {
          asio::steady_timer timer(co_await asio::this_coro::executor);
          timer.expires_after(failure->delay);
          // as_tuple returns a timer error as a value instead of throwing, so the call goes on to
          // the handler either way.
          co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
          break;
        }
        case Failure::Kind::kHold: {
          // Arriving before the wait lets a test watch Arrived() to learn that the call is held,
          // and only then open the latch.
          failure->latch->Arrive();
          asio::steady_timer timer(co_await asio::this_coro::executor);
          const auto until = std::chrono::steady_clock::now() + failure->delay;
          while (!failure->latch->IsOpen() && std::chrono::steady_clock::now() < until) {
            timer.expires_after(std::chrono::milliseconds(5));
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
          }
          break;
        }
      }
    }
    if (!handler) co_return rpc::ServerResult{};
    // The local copy of handler keeps the captures of a coroutine lambda, such as the body in
    // Reply, alive until it finishes, even when Handle replaces the table entry meanwhile.
    co_return co_await handler(req);
  }
};

FakeRpcHost::FakeRpcHost(int port) : impl_(std::make_unique<Impl>()) {
  if (auto err = impl_->server.Listen("127.0.0.1", port)) throw std::runtime_error(err.Message());
  impl_->server.Serve();
}

FakeRpcHost::~FakeRpcHost() {
  // The server works on rt, so it is closed before the runtime is stopped.
  impl_->server.Close();
  impl_->rt.Stop();
}

int FakeRpcHost::Port() const { return impl_->server.Port(); }
std::string FakeRpcHost::Address() const { return "tcp@127.0.0.1:" + std::to_string(Port()); }

void FakeRpcHost::Handle(const std::string& service, const std::string& method, rpc::Handler handler) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->handlers[{service, method}] = std::move(handler);
  }
  impl_->Install(service, method);
}

void FakeRpcHost::Reply(const std::string& service, const std::string& method, std::string body) {
  Handle(service, method, [body = std::move(body)](const rpc::Message&) -> asio::awaitable<rpc::ServerResult> {
    co_return rpc::ServerResult{Error{}, body, false};
  });
}

void FakeRpcHost::Script(const std::string& service, const std::string& method, Failure failure, int times) {
  {
    std::lock_guard lk(impl_->mu);
    auto& q = impl_->scripts[{service, method}];
    // The entries are copies, but copies of a hold share one latch: with times at 3, a single Open
    // releases all three calls.
    for (int i = 0; i < times; ++i) q.push_back(failure);
  }
  impl_->Install(service, method);
}

std::vector<FakeRpcHost::Call> FakeRpcHost::Calls() const {
  std::lock_guard lk(impl_->mu);
  return impl_->calls;
}

std::size_t FakeRpcHost::CallCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->count;
}

void FakeRpcHost::SetRecording(bool on) {
  std::lock_guard lk(impl_->mu);
  impl_->recording = on;
}

bool FakeRpcHost::WaitForCalls(std::size_t n, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A call is counted on arrival, so true does not mean that it has been answered.
  while (CallCount() < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FakeRpcHost::DropConnections() { impl_->server.CloseConnections(); }
rpc::Server& FakeRpcHost::Server() { return impl_->server; }

}  // namespace tidedeck::testkit
