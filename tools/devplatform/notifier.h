#pragma once
// The fake notification service "notification": it keeps the names sent with "Subscribe",
// stores the notifications raised with "AddNotification" (read back by "GetNotifications")
// and delivers each one to every subscriber by calling its "OnNotification", found through
// the Consul registry like the platform's service does. The address in the registry is the
// subscriber host's own; delivery dials 127.0.0.1 with the registered port.
//
// Pushes of its own: a broadcast to every player (user id -1) when a subscriber name is seen
// for the first time, and a welcome to each player who comes online (see Ledger::Enter).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testkit/service_harness.h"

namespace tidedeck::devplatform {

class Notifier {
 public:
  struct Options {
    // How long a first push waits for its subscriber to appear in the registry.
    std::chrono::milliseconds find_timeout{std::chrono::seconds(30)};
  };

  Notifier(testkit::ServiceHarness& harness, Options options);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Registers "notification" and serves its methods.
  void Serve();

  // Sends {"Id":id,"Data":data} for the user (-1: every player) to every subscriber, in a task.
  void Push(std::int64_t user_id, std::int64_t id, std::string data);
  // The welcome of a player who just came online.
  void Welcome(std::int64_t user_id);

  // The subscriber names seen so far, in order of first "Subscribe".
  std::vector<std::string> Subscribers() const;

  // The ids of the pushes of its own.
  static constexpr std::int64_t kBroadcastId = 16;  // Notification_Broadcast

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tidedeck::devplatform
