#pragma once
// The hall's one sink: the application behind the gate (gate::GateSink), the hall's service to
// the slot games (slotcommon::SlotSink) and the receiver of every platform notification. It
// keeps the map from connection index to the hall's per-connection `user` (user.h).
//
// Start-up (the entry point):
//   auto sink = gatesink::Run();                      // the sink, its dispatch checked
//   ... slot manager start with *sink as SlotSink ...
//   gateframe::Run(sink, ...);
//   utils::Go(ex, subscribe::Subscribe(gatesink::NotificationCallback(sink), port), "subscription");
//
// Lock order: the sink's `lock` before the gate registry's and the slot layer's locks; a
// player's UserInfo lock last. Nothing is sent and no task is started while `lock` is held,
// except the exit work of a `user`, which runs under it and only starts tasks that never take it.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "gate/gate/sink.h"
#include "slots/slotcommon/slot_sink.h"

namespace tidedeck::gatesink {

class user;
class Routes;

// Period of the per-player ticker, in seconds.
inline constexpr std::int64_t SCROLL_SECOND = 10;

// Periods of the sink's per-player work; tests shorten them.
struct SinkOptions {
  // The per-player ticker.
  std::chrono::milliseconds ticker{std::chrono::seconds(SCROLL_SECOND)};
  // From a login to its task action.
  std::chrono::milliseconds login_action_delay{std::chrono::seconds(1)};
};

class GateSink final : public gate::GateSink, public slotcommon::SlotSink, public std::enable_shared_from_this<GateSink> {
 public:
  // Use Run, or make one for a test and call ctor.
  explicit GateSink(SinkOptions options = {});
  ~GateSink() override;
  // An empty session map.
  void ctor();

  // gate::GateSink.
  std::string GetCertFile() override;
  std::int64_t GetChipRoom() override;
  std::int64_t GetGameID() override;
  std::string GetGameName() override;
  std::string GetKeyFile() override;
  std::int64_t GetRobotCount() override;
  std::pair<std::int64_t, std::int64_t> GetRobotGoldLimit() override;
  std::int64_t GetRobotOnlineSec() override;
  std::string GetRoomName() override;
  std::int64_t GetServerPort() override;
  std::int64_t GetVersionID() override;
  // Also SlotSink's flag.
  bool IsChipRoom() override;
  bool IsLadderRoom() override;
  bool IsPrivateRoom() override;
  boost::asio::awaitable<bool> OnGameMessage(std::int32_t userIndex, std::int64_t userId, std::string msg,
                                             std::string data) override;
  // The same with the session's user, kept by the gate: no look-up while the user is current.
  boost::asio::awaitable<bool> OnSessionMessage(std::shared_ptr<void> object, std::int32_t userIndex,
                                                std::int64_t userId, std::string msg, std::string data) override;
  void OnPlatformConfig(std::string data) override;
  void OnUserEnter(std::int32_t userIndex) override;
  void OnUserExit(std::int32_t userIndex) override;
  void OnUserLogined(std::int32_t userIndex) override;

  // slotcommon::SlotSink.
  std::shared_ptr<::tidedeck::user::UserInfo> GetUserInfo(std::int64_t userId) override;
  void SendGameCmd(std::int64_t userId, std::string msg, std::string data) override;
  boost::asio::awaitable<slotcommon::MoneyWritten> WriteMoney(std::int64_t userId, std::int64_t gameId, std::int64_t amount,
                                          std::int64_t tax, std::int64_t status, std::int64_t scoreType,
                                          std::string srcName) override;

  // One platform notification (JSON {"Id","Data"}) for userId, or for every connection when
  // userId is -1. A single player's runs on the calling task; each connection of a broadcast
  // gets a task and a copy of its own.
  boost::asio::awaitable<void> OnNotification(std::int64_t userId, std::string data);
  // When set, every ticker round also fetches the player's pending notifications.
  void SetPollNotification(bool active) { pollNotification.store(active); }
  bool PollNotification() const { return pollNotification.load(); }

  // The `user` whose session carries userId (the first found), or null.
  std::shared_ptr<user> getUserByUserId(std::int64_t userId);
  // The `user` of a connection index, or null.
  std::shared_ptr<user> Find(std::int32_t userIndex) const;
  std::size_t Count() const;

  const SinkOptions& Options() const { return options_; }
  // Tickers running now (one at most per connection).
  std::int64_t Tickers() const { return tickers_.load(); }
  void TickerStarted() { ++tickers_; }
  void TickerEnded() { --tickers_; }

 private:
  boost::asio::awaitable<bool> Handle(std::shared_ptr<user> u, std::string msg, std::string data);
  // Every `user` of the map, taken under the lock.
  std::vector<std::shared_ptr<user>> All() const;

  const SinkOptions options_;
  std::map<std::int32_t, std::shared_ptr<user>> userlist;
  mutable std::shared_mutex lock;
  std::atomic<bool> pollNotification{false};
  std::atomic<std::int64_t> tickers_{0};
};

// Creates the process's sink with an empty session map, proves that every request name of the
// dispatch reaches its own handler (a fault ends the process), stores it as Sink() and gives it.
std::shared_ptr<GateSink> Run(SinkOptions options = {});
// The process's sink; null before Run.
std::shared_ptr<GateSink> Sink();

// The callback for the notification subscriber: OnNotification of sink.
std::function<boost::asio::awaitable<void>(std::int64_t, std::string)> NotificationCallback(
    std::shared_ptr<GateSink> sink);

}  // namespace tidedeck::gatesink
