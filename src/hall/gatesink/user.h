#pragma once
// The hall's per-connection `user`: made when the gate reports a connection, removed at its
// exit. It holds no player data: every accessor reaches the connection's UserInfo through the
// gate's session, taken once when the user is made and used while the gate still registers it
// (a getter gives 0, "" or false once the gate no longer holds the session; a setter then does
// nothing), so handlers may use them freely from any task.
//
// Request handlers (one file per request family, see dispatch.h) take the `user` and answer
// through WriteMsg under the request's name:
//   u.WriteMsg(msg, codec::json::Marshal(reply));

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/micros/notification/notification.h"
#include "base/utils/stop_signal.h"

namespace tidedeck::user {
class UserInfo;
}
namespace tidedeck::gate {
class client;
}

namespace tidedeck::gatesink {

using UserInfo = ::tidedeck::user::UserInfo;
using Notification = micros::notification::Notification;
using utils::StopSignal;

class GateSink;

class user : public std::enable_shared_from_this<user> {
 public:
  // newUser and init: a `user` of the connection index, not cleared yet.
  user(std::shared_ptr<GateSink> sink, std::int32_t userIndex);
  user(const user&) = delete;
  user& operator=(const user&) = delete;

  const std::int32_t UserIndex;

  // The connection's record in the gate, or null once the session is gone.
  std::shared_ptr<UserInfo> Info() const;
  std::int64_t getUserId() const;
  std::int64_t getPartnerId() const;
  std::int64_t getVersionCode() const;
  std::int64_t getUserGold() const;
  std::string getNickName() const;
  std::int64_t getFaceId() const;
  std::string getFaceUrl() const;
  std::int64_t getHigherUserId() const;
  void setHigherUserId(std::int64_t id) const;
  void setCurrency(std::string currency) const;
  std::int64_t getCurrencyIsModify() const;
  void setCurrencyIsModify(std::int64_t v) const;
  std::string getUTMSource() const;
  void setUTMSource(std::string source) const;
  bool isGuest() const;

  // The reply and push operation of every handler: the gate's SendMessage to this connection.
  bool WriteMsg(std::string msg, std::string data) const;
  // The client's address text.
  std::string GetIP() const;
  GateSink& Sink() const { return *sink_; }
  // The executor of the connection's tasks (the session's while it exists).
  boost::asio::any_io_executor Executor() const;

  // Dispatches one client message on the connection's session task; true when handled.
  boost::asio::awaitable<bool> onGameMessage(std::string msg, std::string data);
  // The login work, in a task of its own. A new login of the connection first stops the
  // earlier login's work and ticker.
  static boost::asio::awaitable<void> onLogined(std::shared_ptr<user> self);
  // The exit work; runs under the sink's lock, once per connection.
  void clear();
  // clear ran.
  bool Cleared() const;
  // Lets the gate's session hand this user back with each of its messages.
  void attachToSession();

  // Notifications (user_notification.cpp).
  // Filters the list, refreshes the kept items, pushes "onSimpleMatchNotification" for each
  // match item at once and "notification" with the rest.
  boost::asio::awaitable<void> onNotification(std::vector<Notification> list);
  boost::asio::awaitable<std::string> handleNotification(std::int64_t notificationId, std::string data);
  boost::asio::awaitable<std::string> notification_gold(std::string data);
  boost::asio::awaitable<std::string> notification_chip(std::string data);
  boost::asio::awaitable<std::string> notification_vitality(std::string data);
  void notification_lockCountry();
  boost::asio::awaitable<std::string> notification_coupon(std::string data);
  boost::asio::awaitable<std::string> notification_level(std::string data);
  // One ticker round: the play-time task action, then (when polling) the pending notifications.
  boost::asio::awaitable<void> getNotifications(bool positive);

 private:
  // Starts the ticker of a run: a round every period (the play time and, when polled, the
  // pending notifications) until the run stops; counted in the sink's Tickers meanwhile.
  static void selectNotification(std::shared_ptr<user> self, std::shared_ptr<StopSignal> run);
  void sendAdConfig();
  // The run of a new login (the earlier one stopped); null once cleared.
  std::shared_ptr<StopSignal> newRun();

  // The gate's session of the index while the gate registers it; null when none was found,
  // then every use asks the gate by index.
  const std::shared_ptr<gate::client> session_;
  // The session when it is still registered, else null.
  gate::client* Session() const;

  const std::shared_ptr<GateSink> sink_;
  mutable std::mutex mu_;
  std::shared_ptr<StopSignal> run_;  // the current login's work and ticker
  bool cleared_ = false;             // clear ran: no new run starts
};

}  // namespace tidedeck::gatesink
