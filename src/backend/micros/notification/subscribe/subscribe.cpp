#include "backend/micros/notification/subscribe/subscribe.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

#include "backend/micros/notification/notification.h"
#include "backend/rpc/clientpool.h"
#include "backend/rpc/server.h"
#include "base/monitor/monitor.h"
#include "base/runtime/memory.h"
#include "base/utils/gofmt.h"
#include "base/utils/periodic.h"
#include "base/utils/task.h"

namespace tidedeck::micros::notification::subscribe {

namespace asio = boost::asio;

namespace {

// The service that the subscription loop started, handed over when its start completes.
class Started {
 public:
  void Set(std::shared_ptr<SideService> service) {
    {
      std::lock_guard lk(mu_);
      if (!closed_) {
        service_ = std::move(service);
        return;
      }
    }
    if (service) service->Close();
  }
  void Close() {
    std::shared_ptr<SideService> service;
    {
      std::lock_guard lk(mu_);
      closed_ = true;
      service = std::move(service_);
    }
    if (service) service->Close();
  }

 private:
  std::mutex mu_;
  std::shared_ptr<SideService> service_;
  bool closed_ = false;
};

asio::awaitable<void> StartService(std::shared_ptr<Started> started, std::string name, Callback callback,
                                   RunOptions options) {
  auto service = co_await Run(std::move(name), rpc::ConsulAddr(), std::move(callback), std::move(options));
  if (service) {
    // The requests the subscriber has received, on the monitor page.
    monitor::SetGauge("subscriber.calls_received", [server = std::weak_ptr<rpc::Server>(service->server)] {
      auto s = server.lock();
      return s ? static_cast<std::int64_t>(s->CallCount()) : std::int64_t{0};
    });
  }
  started->Set(std::move(service));
}

// One "Subscribe", or the end of the rounds once the stop flag is set. A failed call is logged
// ("Subscribe failed to call") and drops the notification client.
asio::awaitable<void> SubscribeRound(std::string name, std::shared_ptr<std::atomic<bool>> stop,
                                     std::weak_ptr<utils::StopSignal> signal) {
  if (stop && stop->load()) {
    if (auto s = signal.lock()) s->Stop();
    co_return;
  }
  co_await notification::Subscribe(std::move(name));
  // The process's one round every few seconds for its whole life also hands the heap that a
  // burst of sessions freed back to the system.
  runtime::ReturnFreeMemoryAside();
}

}  // namespace

asio::awaitable<Error> SubscribeServer::OnNotification(const Request& req, Reply&) const {
  co_await _callback(req.UserId, req.Data);
  co_return Error();
}

std::string SubscriberName(int port) { return gofmt::Sprintf("notification_subscriber_%s_%d", getLocalIp(), port); }

asio::awaitable<std::shared_ptr<SideService>> Run(std::string name, std::string consulAddr, Callback callback,
                                                  RunOptions options) {
  auto receiver = std::make_shared<const SubscribeServer>(std::move(callback));
  Receiver methods = [receiver](rpc::Server& server, const std::string& service) {
    server.Handle<Request, Reply>(service, "OnNotification", [receiver](const Request& req, Reply& reply) {
      return receiver->OnNotification(req, reply);
    });
  };
  co_return co_await run(std::move(name), std::move(methods), std::move(consulAddr), std::move(options));
}

namespace {

// Subscribe's work, in a coroutine of this file: its frame holds the file's own types (the
// started service, the initiation), which the frame of a function of the header must not
// (HACKING.md, "Unity build").
asio::awaitable<void> SubscribeLoop(Callback callback, int port, SubscribeOptions options) {
  const std::string name = SubscriberName(port);
  auto ex = co_await asio::this_coro::executor;
  auto started = std::make_shared<Started>();
  utils::Go(ex, StartService(started, name, std::move(callback), options.service), "notification subscriber");
  auto signal = std::make_shared<utils::StopSignal>(ex);
  utils::Round round = [name, stop = options.stop, weak = std::weak_ptr<utils::StopSignal>(signal)] {
    return SubscribeRound(name, stop, weak);
  };
  // Waits for the rounds' end. A named initiation: g++ 12 destroys a capturing temporary in an
  // awaited expression twice.
  auto rounds = [signal, period = options.period, round = std::move(round)](auto handler) mutable {
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    utils::Every(std::move(signal), period, std::move(round),
                 {.name = "notification subscription", .first_at_once = true, .ended = [h] { std::move(*h)(); }});
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(rounds), asio::use_awaitable);
  started->Close();
}

}  // namespace

asio::awaitable<void> Subscribe(Callback callback, int port, SubscribeOptions options) {
  return SubscribeLoop(std::move(callback), port, std::move(options));
}

}  // namespace tidedeck::micros::notification::subscribe
