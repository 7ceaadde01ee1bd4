#pragma once
// The contract through which the slot games reach the hall: player look-up, sending to players
// and money writes. The hall implements it (hall/gatesink/sink.h) and hands it to the slot
// manager at start-up.
//
//   if (auto info = sink.GetUserInfo(userId)) ... info->GetUserGold() ...
//   const MoneyWritten charged = co_await sink.WriteMoney(userId, 87, -bet, 0, 1, 8701, "ZorquinSlot");
//   if (!charged) ... refused, or charged.Why() ...
//
// Every operation may be called from any task, also from a task started while the hall holds
// its session-map lock (a player's exit from a game): the hall's side never takes that lock
// on the caller's stack before it has yielded once.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tidedeck::user {
class UserInfo;
}

namespace tidedeck::slotcommon {

// What became of a money write.
struct MoneyWritten {
  enum class How {
    kWritten,  // the balance moved
    kRefused,  // it did not: refused (a balance too low, no row, a failure code) or never sent
    kUnknown,  // it went out and no answer came: it may have been applied
  };
  How how = How::kRefused;

  static MoneyWritten Written() { return {How::kWritten}; }
  static MoneyWritten Refused() { return {How::kRefused}; }
  static MoneyWritten Unknown() { return {How::kUnknown}; }
  explicit operator bool() const { return how == How::kWritten; }
  // For error lines: "written", "refused" or "outcome unknown".
  std::string_view Why() const {
    switch (how) {
      case How::kWritten:
        return "written";
      case How::kUnknown:
        return "outcome unknown";
      default:
        return "refused";
    }
  }
};

class SlotSink {
 public:
  virtual ~SlotSink() = default;

  // The record of the hall's session of userId, or null when no session belongs to it.
  virtual std::shared_ptr<user::UserInfo> GetUserInfo(std::int64_t userId) = 0;
  // True in a chip room (server setting IsChipRoom above 0).
  virtual bool IsChipRoom() = 0;
  // Sends one client message to the player's connection; userId -1 sends it to every
  // connection of the hall, logged in or not. A player without a session is skipped.
  virtual void SendGameCmd(std::int64_t userId, std::string msg, std::string data) = 0;
  // Adds amount (negative: a charge) to the player's gold, or chips in a chip room. Not written
  // when the write was refused (a balance too low for a charge) or its call failed, and then
  // whether it may still have been applied; when written the player's balance notification is
  // raised.
  virtual boost::asio::awaitable<MoneyWritten> WriteMoney(std::int64_t userId, std::int64_t gameId, std::int64_t amount,
                                                  std::int64_t tax, std::int64_t status, std::int64_t scoreType,
                                                  std::string srcName) = 0;
};

}  // namespace tidedeck::slotcommon
