#pragma once
// A fake notification service on a fake RPC host: it records every "Subscribe" and delivers
// notifications to a subscriber the way the platform's service does, by finding the
// subscriber's server entry in the (fake) Consul registry and calling "OnNotification".
// The registered address is the machine's own; delivery dials 127.0.0.1 with its port.
//
//   testkit::FakeNotificationService notes;  // on the test program's ServiceHarness
//   testkit::FakeNotificationService notes(consul, host, "base/path");  // on peers of one's own
//   ASSERT_TRUE(testkit::Eventually([&] { return notes.FindSubscriber(name) != 0; }));
//   Error err = testkit::Await(notes.Deliver(name, 42, R"({"Id":1,"Data":""})"));

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/utils/error.h"
#include "testkit/fake_consul.h"
#include "testkit/fake_rpc_host.h"
#include "testkit/service_harness.h"

namespace tidedeck::rpc {
class Client;
}

namespace tidedeck::testkit {

class FakeNotificationService {
 public:
  // Serves "Subscribe" on host and registers host as the server of "notification" in
  // consul under basePath (the registry base path of the pool that calls it).
  FakeNotificationService(FakeConsul& consul, FakeRpcHost& host, std::string basePath);
  // The same on the harness's peers.
  explicit FakeNotificationService(ServiceHarness& harness = ServiceHarness::Get());

  // The names of every "Subscribe" received, in order.
  std::vector<std::string> Subscriptions() const;
  // Called with the name of every later "Subscribe", on the host's worker that serves it.
  void OnSubscribe(std::function<void(const std::string& name)> fn);

  // The port of the subscriber's server entry, 0 while it has none.
  int FindSubscriber(const std::string& name) const;

  // Calls the subscriber's "OnNotification" (one-way: no reply awaited), over the client kept
  // for the subscriber's port, as the platform's service keeps its connections.
  boost::asio::awaitable<Error> Deliver(std::string name, std::int64_t userId, std::string data, bool oneway = false);

 private:
  FakeConsul& consul_;
  std::string base_path_;
  struct State {
    std::mutex mu;
    std::vector<std::string> names;
    std::function<void(const std::string&)> on_subscribe;
    // Per subscriber name: the port its client calls and the client.
    std::map<std::string, std::pair<int, std::shared_ptr<rpc::Client>>> clients;
    ~State();
  };
  std::shared_ptr<rpc::Client> ClientFor(const std::string& name, int port);
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tidedeck::testkit
