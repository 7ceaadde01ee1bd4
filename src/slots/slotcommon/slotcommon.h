#pragma once
// The common slot layer: what every in-hall slot game does around its own draw. Each game owns
// one Slotcommon, made after its first settings load:
//
//   common_ = slotcommon::NewSlotCommon(sink, 87, "ZorquinSlot", logic->TaxRate, "zorquinslot");
//   common_->SetBetLevelManager(betlevel::NewBetLevelManagerByData(logic->BetLevels, 7));
//
//   // a spin: the game charges the stake itself, draws, then settles through the layer
//   const MoneyWritten charged = co_await sink->WriteMoney(uid, 87, -bet, 0, 1, 8701, "ZorquinSlot");
//   if (!charged) { LogUnchargedStake("handleBet", charged, uid, 87, bet, 8701); ... not charged ... }
//   const MoneyWritten settled = co_await common_->WriteResult(uid, bet, win, false, false, desc, 87);
//   if (settled && freeSpins > 0) common_->AddFreeSpin(uid, freeSpins, bet, false);
//
// The layer keeps the players' stored free spins (AddFreeSpin, UseFreeSpin, PeekFreeSpin),
// reports entry to and exit from the game, settles spins (money, tax, bet record, tasks, water
// pool, slot score, return-level counters) and sends the bet levels. Return levels and newbie
// state come from the slot user manager (usermanager/usermanager.h).
//
// Threads: every operation may be called from any task. OnUserExit runs while the hall holds
// its session-map lock: it only marks state and starts tasks. No lock of the layer is held
// across a co_await, and the three maps each have their own lock; only the exit marks are
// changed under the entries' lock too (taken first), so that an entry and a late store of
// free spins never leave a mark on a player in the game.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/codec/record.h"
#include "slots/slotcommon/betlevel/betlevel.h"
#include "slots/slotcommon/clock.h"
#include "slots/slotcommon/exit_marks.h"
#include "slots/slotcommon/slot_sink.h"

namespace tidedeck::utils {
class StopSignal;
}

namespace tidedeck::slotcommon {

namespace usermanager {
class slotusermgr;
}

// Seconds between free-spin clean-ups, and seconds a departed player's free spins are kept.
inline constexpr std::int64_t DELAY_CHECK = 60;
inline constexpr std::int64_t DELAY_REMOVE = 300;
// MsgID of the message that tells a chip-room player that the full bet list is open.
inline constexpr std::int64_t Msg_Unlock_Bet = 100;

// The envelope of the layer's client messages, sent as the data of a message named after the
// game's message name.
struct slot_message {
  std::int64_t MsgID = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(slot_message, (), (MsgID, Data))

// A player's stored free spins.
struct userFreeSpin {
  std::int64_t freeSpinTime = 0;   // left
  std::int64_t lastBetAmount = 0;  // the bet they are played at
  bool fromAd = false;             // won by watching an advertisement
};

// What UseFreeSpin took, or what PeekFreeSpin would take.
struct FreeSpin {
  bool ok = false;  // a free spin is (was) there
  std::int64_t bet = 0;
  bool fromAd = false;
};

struct SlotcommonOptions {
  // The time of exits and of the clean-up's comparisons; null: the system clock.
  std::shared_ptr<const Clock> clock;
  // Period of the free-spin clean-up (tests shorten it).
  std::chrono::nanoseconds check_period = std::chrono::seconds(DELAY_CHECK);
  // The slot user manager; null: the process's one (usermanager::Get()) at each use.
  std::shared_ptr<usermanager::slotusermgr> users;
};

class Slotcommon : public std::enable_shared_from_this<Slotcommon> {
 public:
  // Use NewSlotCommon, which also starts the clean-up.
  Slotcommon(std::shared_ptr<SlotSink> sink, std::int64_t gameId, std::string gameName, std::int64_t taxRate,
             std::string gameMessage, SlotcommonOptions options);
  // Stops the clean-up.
  ~Slotcommon();
  Slotcommon(const Slotcommon&) = delete;
  Slotcommon& operator=(const Slotcommon&) = delete;

  // Adds count to the player's stored free spins; the bet and the flag replace the stored ones.
  // For a player who is not in the game (left it, or never entered) the record is marked for
  // the clean-up like a departed player's, unless a mark is there already.
  void AddFreeSpin(std::int64_t userId, std::int64_t count, std::int64_t bet, bool fromAd);
  // Takes one stored free spin, with the bet and flag it is played at; {false, 0, false} when
  // none is left. A record that reaches 0 stays.
  FreeSpin UseFreeSpin(std::int64_t userId);
  // What UseFreeSpin would give, without taking it.
  FreeSpin PeekFreeSpin(std::int64_t userId) const;
  // The stored free spins, 0 when none.
  std::int64_t GetFreeSpinTime(std::int64_t userId) const;

  // A client entered the game: the game status and friend status tasks start, and free spins
  // kept since an earlier exit stay.
  void OnUserEnter(std::int64_t userId);
  // A client left the game or the player left the hall. Only for a player who entered: the
  // status tasks and the zero money record (score type game id x 100 + 99) start as tasks; free
  // spins left, and those a spin still in flight stores later (also after the clean-up), are
  // kept DELAY_REMOVE seconds; an empty record is dropped. Calls nothing synchronously: it runs
  // under the hall's session-map lock.
  void OnUserExit(std::int64_t userId);

  // The water-pool control of the player's next spin: 1 lose, 2 win, 0 no control (also for a
  // player without a session and for any other answer).
  boost::asio::awaitable<std::int64_t> GetControlType(std::int64_t userId);

  // Settles one spin. bet is the spin's bet, also for a free spin; win is all the player is
  // credited; the game has already charged a paid spin's stake. gameId is used only for the
  // water pool. The settlement write goes through the hall; the record, task and score calls
  // and the water-pool calls run in tasks of their own. Gives what became of the settlement
  // write (true when written). A write that was refused or whose outcome is unknown is logged
  // at error level (which of the two, with the stake, win, tax and score type) and not retried;
  // the spin is then recorded as its stake alone: no win in the bet record, the water pool, the
  // win score, the task actions or the return-level counters. The game stores the free spins a
  // result won only once it was written; a jackpot share goes as jackpot::Pool::KeepShare says.
  boost::asio::awaitable<MoneyWritten> WriteResult(std::int64_t userId, std::int64_t bet, std::int64_t win,
                                                   bool isFree, bool fromAd, std::string resultDesc,
                                                   std::int64_t gameId);

  // Installs the game's bet levels (after each settings load); a reader keeps the one it took.
  void SetBetLevelManager(std::shared_ptr<const betlevel::BetLevelManager> manager);
  std::shared_ptr<const betlevel::BetLevelManager> BetLevelManager() const;
  // Sends the bet levels: the newbie list to a newbie of a chip room, else the full list.
  boost::asio::awaitable<void> SendBetLevel(std::int64_t userId);
  // Sends {"MsgID","Data"} to the player under the game's message name.
  void sendMessage(std::int64_t userId, std::int64_t msgId, std::string data);

  // One round of the free-spin clean-up: drops the free spins of players who left more than
  // DELAY_REMOVE seconds ago (the timer's work; callable from tests).
  void checkRemoveUser();

  std::int64_t GameId() const { return gameId; }
  const std::string& GameName() const { return gameName; }
  std::int64_t TaxRate() const { return taxRate; }
  const std::shared_ptr<SlotSink>& Sink() const { return slotSink; }

 private:
  friend std::shared_ptr<Slotcommon> NewSlotCommon(std::shared_ptr<SlotSink>, std::int64_t, std::string, std::int64_t,
                                                   std::string, SlotcommonOptions);
  void StartCleanUp();
  std::shared_ptr<usermanager::slotusermgr> Users() const;

  const std::int64_t gameId;
  const std::string gameName;
  const std::int64_t taxRate;
  const std::shared_ptr<SlotSink> slotSink;
  const std::string gameMessage;
  const SlotcommonOptions options_;
  const std::shared_ptr<const Clock> clock_;

  std::map<std::int64_t, userFreeSpin> userFreeSpins;
  mutable std::shared_mutex lock;
  ExitMarks removingFreespins;  // with its own lock
  std::set<std::int64_t> userlist;
  mutable std::shared_mutex lockUser;
  std::shared_ptr<const betlevel::BetLevelManager> levelMgr;
  mutable std::mutex levelMu;

  std::shared_ptr<utils::StopSignal> stop_;
};

// Makes a game's layer with empty maps and starts its free-spin clean-up at once (then every
// check_period). taxRate is in percent and stays as given.
std::shared_ptr<Slotcommon> NewSlotCommon(std::shared_ptr<SlotSink> sink, std::int64_t gameId, std::string gameName,
                                          std::int64_t taxRate, std::string gameMessage,
                                          SlotcommonOptions options = {});

// After a stake charge that was not written: the caller's release line "<where> WriteMoney
// failed,UserId[..],amount[..]" for a refusal, or, when the outcome is unknown (the charge went
// out and no answer came: it may have been taken), the error line "<where> stake charge outcome
// unknown" with user, game, stake and score type, for an operator to settle by hand.
void LogUnchargedStake(std::string_view where, const MoneyWritten& charged, std::int64_t userId, std::int64_t gameId,
                       std::int64_t stake, std::int64_t scoreType);

// The bet description of a bet record: "5000" for a paid spin, "5000|1" for a free spin won by
// an advertisement ("5000|0" otherwise).
std::string getBetDesc(std::int64_t bet, bool isFree, bool fromAd);

}  // namespace tidedeck::slotcommon
