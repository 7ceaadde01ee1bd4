#include "tools/devplatform/notifier.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <map>
#include <mutex>

#include "backend/micros/notification/notification.h"
#include "backend/micros/notification/subscribe/subscribe.h"
#include "backend/rpc/client.h"
#include "backend/rpc/discovery.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"

namespace tidedeck::devplatform {

namespace asio = boost::asio;
namespace notification = micros::notification;

struct Notifier::State {
  testkit::ServiceHarness& harness;
  Options options;
  mutable std::mutex mu;
  std::vector<std::string> subscribers;
  std::map<std::int64_t, std::vector<notification::Notification>> stored;

  State(testkit::ServiceHarness& h, Options o) : harness(h), options(o) {}

  // The port of the subscriber's server entry ("<base>/<name>/tcp@host:port"), 0 when none.
  int FindSubscriber(const std::string& name) const {
    const std::string dir = harness.Prefix(name) + "/";
    for (const auto& [key, value] : harness.Consul().List(dir)) {
      auto colon = key.rfind(':');
      if (key.compare(dir.size(), 4, "tcp@") != 0 || colon == std::string::npos) continue;
      int port = 0;
      auto [end, ec] = std::from_chars(key.data() + colon + 1, key.data() + key.size(), port);
      if (ec == std::errc() && end == key.data() + key.size() && port > 0 && port < 65536) return port;
    }
    return 0;
  }

  // Waits up to `wait` for the subscriber's entry, then calls its "OnNotification".
  static asio::awaitable<void> Deliver(std::shared_ptr<State> self, std::string name, std::int64_t user_id,
                                       std::string text, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int port = self->FindSubscriber(name);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (port == 0 && std::chrono::steady_clock::now() < deadline) {
      timer.expires_after(std::chrono::milliseconds(200));
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      port = self->FindSubscriber(name);
    }
    if (port == 0) {
      log::Release("devplatform: subscriber %v not in the registry, notification dropped", name);
      co_return;
    }
    rpc::Client client(name, rpc::NewFixedDiscovery({{"tcp@127.0.0.1:" + std::to_string(port), ""}}));
    notification::subscribe::Request req;
    req.UserId = user_id;
    req.Data = std::move(text);
    notification::subscribe::Reply reply;
    Error err = co_await client.Call("OnNotification", req, &reply);
    client.Close();
    if (err) log::Release("devplatform: OnNotification to %v failed: %v", name, err);
  }

  void Start(std::string name, std::int64_t user_id, std::string text, std::chrono::milliseconds wait) {
    utils::Go(runtime::Default().Next().get_executor(),
              Deliver(SharedFrom(), std::move(name), user_id, std::move(text), wait), "devplatform notification");
  }

  void PushAll(std::int64_t user_id, std::int64_t id, std::string data) {
    const std::string text = codec::json::Marshal(notification::Notification{id, std::move(data)});
    std::vector<std::string> names;
    {
      std::lock_guard lk(mu);
      names = subscribers;
    }
    for (std::string& name : names) Start(std::move(name), user_id, text, std::chrono::milliseconds(0));
  }

  std::shared_ptr<State> SharedFrom();
  std::weak_ptr<State> self;
};

std::shared_ptr<Notifier::State> Notifier::State::SharedFrom() { return self.lock(); }

Notifier::Notifier(testkit::ServiceHarness& harness, Options options)
    : state_(std::make_shared<State>(harness, options)) {
  state_->self = state_;
}

Notifier::~Notifier() = default;

void Notifier::Serve() {
  auto& h = state_->harness;
  h.Register(notification::kService);
  std::weak_ptr<State> weak = state_;
  h.Host().Handle<notification::Request, notification::Response>(
      notification::kService, "Subscribe", [weak](const notification::Request& q, notification::Response&) {
        auto state = weak.lock();
        if (!state || q.Name.empty()) return Error();
        bool first = false;
        {
          std::lock_guard lk(state->mu);
          if (std::find(state->subscribers.begin(), state->subscribers.end(), q.Name) == state->subscribers.end()) {
            state->subscribers.push_back(q.Name);
            first = true;
          }
        }
        if (first) {
          log::Release("devplatform: new subscriber %v", q.Name);
          // The first "Subscribe" may come before the subscriber is registered: wait for it.
          const std::string text = codec::json::Marshal(
              notification::Notification{kBroadcastId, "Welcome to the local platform"});
          state->Start(q.Name, -1, text, state->options.find_timeout);
        }
        return Error();
      });
  h.Host().Handle<notification::Request_AddNotification, notification::Response>(
      notification::kService, "AddNotification",
      [weak](const notification::Request_AddNotification& q, notification::Response& p) {
        auto state = weak.lock();
        if (!state) return Error();
        {
          std::lock_guard lk(state->mu);
          auto& list = state->stored[q.UserId];
          list.push_back(notification::Notification{q.NotificationId, q.Data});
          if (list.size() > 100) list.erase(list.begin());  // the newest hundred per player
        }
        state->PushAll(q.UserId, q.NotificationId, q.Data);
        p.RetCode = 1;
        return Error();
      });
  h.Host().Handle<notification::Request, notification::Response>(
      notification::kService, "GetNotifications", [weak](const notification::Request& q, notification::Response& p) {
        auto state = weak.lock();
        if (!state) return Error();
        std::vector<notification::Notification> list;
        {
          std::lock_guard lk(state->mu);
          if (auto it = state->stored.find(q.UserId); it != state->stored.end()) list = std::move(it->second);
          state->stored.erase(q.UserId);
        }
        p.Data = codec::json::Marshal(list);
        p.RetCode = 1;
        return Error();
      });
}

void Notifier::Push(std::int64_t user_id, std::int64_t id, std::string data) {
  state_->PushAll(user_id, id, std::move(data));
}

void Notifier::Welcome(std::int64_t user_id) {
  Push(user_id, kBroadcastId, "Welcome, player " + std::to_string(user_id));
}

std::vector<std::string> Notifier::Subscribers() const {
  std::lock_guard lk(state_->mu);
  return state_->subscribers;
}

}  // namespace tidedeck::devplatform
