/*
 * Plays the notification service for a test: it enters itself in the Consul registry, notes who
 * subscribes, and calls subscribers back. Deliver looks up the subscriber's port in the registry,
 * takes a kept client for that port and sends the call. The subscription handler shares the State,
 * not the object, so it can still run after the object is gone. The FakeConsul is held by
 * reference and must outlive this object.
 */
#include "testkit/fake_notification.h"

#include <charconv>

#include "backend/micros/notification/notification.h"
#include "backend/micros/notification/subscribe/subscribe.h"
#include "backend/rpc/client.h"
#include "backend/rpc/discovery.h"

namespace tidedeck::testkit {

namespace notification = micros::notification;

FakeNotificationService::FakeNotificationService(ServiceHarness& harness)
    : FakeNotificationService(harness.Consul(), harness.Host(), harness.BasePath()) {}

FakeNotificationService::FakeNotificationService(FakeConsul& consul, FakeRpcHost& host, std::string basePath)
    : consul_(consul), base_path_(std::move(basePath)) {
  const std::string dir = rpc::ServicePrefix(base_path_, notification::kService);
  // The parent key holds the service name, and each server is a child key named by its address.
  // FindSubscriber relies on the same layout.
  consul_.Put(dir, notification::kService);
  consul_.Put(dir + "/" + host.Address(), "");
  host.Handle<notification::Request, notification::Response>(
      notification::kService, "Subscribe",
      [state = state_](const notification::Request& req, notification::Response&) {
        std::function<void(const std::string&)> hook;
        {
          std::lock_guard lk(state->mu);
          state->names.push_back(req.Name);
          // Copied under the lock and called after it, so the hook may itself call Subscriptions,
          // which already includes this name.
          hook = state->on_subscribe;
        }
        if (hook) hook(req.Name);
        return Error();
      });
}

void FakeNotificationService::OnSubscribe(std::function<void(const std::string& name)> fn) {
  std::lock_guard lk(state_->mu);
  state_->on_subscribe = std::move(fn);
}

std::vector<std::string> FakeNotificationService::Subscriptions() const {
  std::lock_guard lk(state_->mu);
  return state_->names;
}

int FakeNotificationService::FindSubscriber(const std::string& name) const {
  const std::string dir = rpc::ServicePrefix(base_path_, name) + "/";
  for (const auto& [key, value] : consul_.List(dir)) {
    auto colon = key.rfind(':');
    if (key.compare(dir.size(), 4, "tcp@") != 0 || colon == std::string::npos) continue;
    // Stays 0 when the text after the last colon is no number, and the entry is then passed over.
    int port = 0;
    std::from_chars(key.data() + colon + 1, key.data() + key.size(), port);
    if (port > 0) return port;
  }
  return 0;
}

// Takes its strings by value because the coroutine can outlive the caller's arguments.
boost::asio::awaitable<Error> FakeNotificationService::Deliver(std::string name, std::int64_t userId,
                                                               std::string data, bool oneway) {
  // Looked up for each delivery, so a subscriber that registered again on another port is found.
  const int port = FindSubscriber(name);
  if (port == 0) co_return Error("no subscriber " + name + " in the registry");
  auto client = ClientFor(name, port);
  notification::subscribe::Request req;
  req.UserId = userId;
  req.Data = std::move(data);
  notification::subscribe::Reply reply;
  Error err;
  if (oneway)
    err = co_await client->Call("OnNotification", req, nullptr);
  else
    err = co_await client->Call("OnNotification", req, &reply);
  co_return err;
}

std::shared_ptr<rpc::Client> FakeNotificationService::ClientFor(const std::string& name, int port) {
  std::shared_ptr<rpc::Client> stale;
  std::shared_ptr<rpc::Client> client;
  {
    std::lock_guard lk(state_->mu);
    // A new name starts as port 0 with no client, which leads into the branch below.
    auto& [known, kept] = state_->clients[name];
    if (!kept || known != port) {
      // Moved out so that Close runs without the lock. If the port goes from 5001 to 5002, the
      // 5001 client is closed and later deliveries share the new one.
      stale = std::move(kept);
      kept = std::make_shared<rpc::Client>(name,
                                           rpc::NewFixedDiscovery({{"tcp@127.0.0.1:" + std::to_string(port), ""}}));
      known = port;
    }
    client = kept;
  }
  // A subscriber that moved to another port: calls still in flight on the old one fail, as on a
  // subscriber that went away.
  if (stale) stale->Close();
  return client;
}

// Runs when the last holder, object or handler, lets go, so no lock is needed. It is defined here
// because the header only forward-declares rpc::Client.
FakeNotificationService::State::~State() {
  for (auto& [name, entry] : clients) entry.second->Close();
}

}  // namespace tidedeck::testkit
