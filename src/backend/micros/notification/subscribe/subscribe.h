#pragma once
// The notification subscriber: an RPC service of this process, registered in Consul, through
// which the notification service delivers every notification for the players connected here,
// and the loop that tells the notification service the subscriber's name every 10 s.
//
//   utils::Go(ex, subscribe::Subscribe(hall_callback, ServerPort), "notification subscription");
//
// The callback runs once per incoming notification, on the task serving that request and
// concurrently with every other task, so it must be safe for that.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backend/micros/common/service.h"
#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::notification::subscribe {

// "OnNotification": a player's user id (-1: every player) and the notification's JSON text.
struct Request {
  std::int64_t UserId = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Request, (), (UserId, Data))

struct Reply {
  std::string Data;
  std::int64_t RetCode = 0;
};
BOOST_DESCRIBE_STRUCT(Reply, (), (Data, RetCode))

using Callback = std::function<boost::asio::awaitable<void>(std::int64_t userId, std::string data)>;

class SubscribeServer {
 public:
  explicit SubscribeServer(Callback callback) : _callback(std::move(callback)) {}
  // Hands the notification to the callback; the reply stays empty.
  boost::asio::awaitable<Error> OnNotification(const Request& req, Reply& reply) const;

 private:
  Callback _callback;
};

// "notification_subscriber_<local ip>_<port>"
std::string SubscriberName(int port);

// Serves a SubscribeServer around the callback as the service `name`, registered through
// the Consul agent at consulAddr. Null when it could not start.
boost::asio::awaitable<std::shared_ptr<SideService>> Run(std::string name, std::string consulAddr, Callback callback,
                                                         RunOptions options = {});

struct SubscribeOptions {
  // Period of "Subscribe".
  std::chrono::milliseconds period{std::chrono::seconds(10)};
  RunOptions service;
  // The loop ends after the sleep in which this became true, and closes the service it
  // started (tests; the process never stops it).
  std::shared_ptr<std::atomic<bool>> stop;
};

// Names the subscriber after port (the player port), starts it in a task of its own, then
// calls the notification service's "Subscribe" with that name at once and after every
// period, whether the last call worked or not.
boost::asio::awaitable<void> Subscribe(Callback callback, int port, SubscribeOptions options = {});

}  // namespace tidedeck::micros::notification::subscribe
