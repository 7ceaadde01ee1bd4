/*
 * Passes notifications on to the subscribers of the fake notification service and keeps a list per
 * player for later collection. Serve installs the handlers: a new subscriber is recorded and
 * greeted, an added notification is stored and then pushed to each subscriber, and a collection
 * empties the player's list. Each push runs as its own coroutine on the runtime, so callers never
 * wait for it. Those coroutines share ownership of the State and may outlast the Notifier, while
 * the handlers hold only weak references.
 */
#include "tools/devplatform/notifier.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <map>
#include <mutex>

#include "backend/micros/notification/notification.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "testkit/fake_notification.h"

namespace tidedeck::devplatform {

namespace asio = boost::asio;
namespace notification = micros::notification;

// The mutex guards subscribers and stored. The harness is held by reference and must outlive the
// State, which a running delivery can keep alive.
struct Notifier::State {
  testkit::ServiceHarness& harness;
  Options options;
  testkit::FakeNotificationService service;
  mutable std::mutex mu;
  std::vector<std::string> subscribers;  // each name once
  std::map<std::int64_t, std::vector<notification::Notification>> stored;

  State(testkit::ServiceHarness& h, Options o) : harness(h), options(o), service(h) {}

  // Waits up to `wait` for the subscriber's entry in the registry, then delivers.
  static asio::awaitable<void> Deliver(std::shared_ptr<State> self, std::string name, std::int64_t user_id,
                                       std::string text, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Looks every 200 ms: a wait of 500 ms means checks at about 0, 200, 400 and 600 ms. A wait of
    // 0 skips the polling. Delivery is tried even after the deadline, and its failure is logged.
    while (self->service.FindSubscriber(name) == 0 && std::chrono::steady_clock::now() < deadline) {
      timer.expires_after(std::chrono::milliseconds(200));
      // as_tuple hands back a timer error as a value instead of throwing it out of the coroutine.
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    Error err = co_await self->service.Deliver(name, user_id, std::move(text));
    if (err) log::Release("devplatform: notification for %v to %v failed: %v", user_id, name, err);
  }

  static void Start(std::shared_ptr<State> self, std::string name, std::int64_t user_id, std::string text,
                    std::chrono::milliseconds wait) {
    // Deliver takes its parameters by value, so the coroutine's frame owns them after this
    // function has returned; references would dangle.
    utils::Go(runtime::Default().Next().get_executor(),
              Deliver(std::move(self), std::move(name), user_id, std::move(text), wait), "devplatform notification");
  }

  static void PushAll(const std::shared_ptr<State>& self, std::int64_t user_id, std::int64_t id, std::string data) {
    const std::string text = codec::json::Marshal(notification::Notification{id, std::move(data)});
    std::vector<std::string> names;
    {
      // The names are copied so that the lock is free again before the deliveries start.
      std::lock_guard lk(self->mu);
      names = self->subscribers;
    }
    for (std::string& name : names) Start(self, std::move(name), user_id, text, std::chrono::milliseconds(0));
  }
};

Notifier::Notifier(testkit::ServiceHarness& harness, Options options)
    : state_(std::make_shared<State>(harness, options)) {}

Notifier::~Notifier() = default;

void Notifier::Serve() {
  // The State owns the service, so a handler holding a shared pointer to it would form a cycle and
  // the State would never be freed.
  std::weak_ptr<State> weak = state_;
  state_->service.OnSubscribe([weak](const std::string& name) {
    auto state = weak.lock();
    if (!state || name.empty()) return;
    {
      std::lock_guard lk(state->mu);
      // A repeated "Subscribe" under a known name ends here, so each name is listed once and
      // greeted once.
      if (std::find(state->subscribers.begin(), state->subscribers.end(), name) != state->subscribers.end()) return;
      state->subscribers.push_back(name);
    }
    log::Release("devplatform: new subscriber %v", name);
    // The first "Subscribe" may come before the subscriber is registered: the push waits for it.
    const std::string text =
        codec::json::Marshal(notification::Notification{kBroadcastId, "Welcome to the local platform"});
    State::Start(state, name, -1, text, state->options.find_timeout);
  });
  auto& host = state_->harness.Host();
  host.Handle<notification::Request_AddNotification, notification::Response>(
      notification::kService, "AddNotification",
      [weak](const notification::Request_AddNotification& q, notification::Response& p) {
        auto state = weak.lock();
        // Once the Notifier's State is gone, the call returns without an error and leaves the
        // reply's RetCode unset.
        if (!state) return Error();
        {
          std::lock_guard lk(state->mu);
          auto& list = state->stored[q.UserId];
          list.push_back(notification::Notification{q.NotificationId, q.Data});
          if (list.size() > 100) list.erase(list.begin());  // the newest hundred per player
        }
        // Called after the block above has released the mutex, because PushAll locks it again.
        State::PushAll(state, q.UserId, q.NotificationId, q.Data);
        p.RetCode = 1;
        return Error();
      });
  host.Handle<notification::Request, notification::Response>(
      notification::kService, "GetNotifications", [weak](const notification::Request& q, notification::Response& p) {
        auto state = weak.lock();
        if (!state) return Error();
        std::vector<notification::Notification> list;
        {
          std::lock_guard lk(state->mu);
          // The list is moved out and its entry erased under one lock, so a stored notification is
          // collected once; a second call gets an empty list.
          if (auto it = state->stored.find(q.UserId); it != state->stored.end()) list = std::move(it->second);
          state->stored.erase(q.UserId);
        }
        p.Data = codec::json::Marshal(list);
        p.RetCode = 1;
        return Error();
      });
}

// Nothing is stored here, unlike in AddNotification: with no subscribers at this moment the
// notification is lost.
void Notifier::Push(std::int64_t user_id, std::int64_t id, std::string data) {
  State::PushAll(state_, user_id, id, std::move(data));
}

void Notifier::Welcome(std::int64_t user_id) {
  Push(user_id, kBroadcastId, "Welcome, player " + std::to_string(user_id));
}

std::vector<std::string> Notifier::Subscribers() const {
  std::lock_guard lk(state_->mu);
  return state_->subscribers;
}

}  // namespace tidedeck::devplatform
