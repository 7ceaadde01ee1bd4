#pragma once
// The hold-and-respin slot, game 55 ("moxetslot"; records and money source "tessulslot"). A
// paid spin pays fixed lines on a 3 x 5 grid; bonus symbols carry multiples, and enough of them
// start a bonus of respins on four boards whose full boards pay fixed prizes, the fourth adding
// a share of the game's jackpot pool, which every spin showing a bonus symbol feeds. Three
// scatters win free spins, kept in the game's own store (store.h) and played four frames at a
// time (freespin.h). The water pool may have a paid spin drawn again.
//
//   // games.cpp
//   games.push_back(moxetslot::SlotGameEntry());
//
// The client speaks {"MsgID","Data"} under "moxetslot": 1 spin, 6 settings, 8 enter, 9 exit,
// 11 advertisement; the game answers 1 (refusal), 2 (result), 3 (pool, to user ids above 10
// only), 4, 5, 6 (bet levels), 10 and 20 (free spin).
//
// Threads: messages come from the players' request tasks, settings loads, the free-spin
// clean-up and the simulation from tasks of their own. A spin reads one loaded version whole;
// the store's lock is held only inside the store, never across a co_await, a send or a call.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/snapshot.h"
#include "slots/games/moxetslot/settings.h"
#include "slots/games/moxetslot/simulation.h"
#include "slots/games/moxetslot/spin.h"
#include "slots/games/moxetslot/store.h"
#include "slots/slotcommon/admanager/ad_flow.h"
#include "slots/slotcommon/manager/registry.h"
#include "slots/slotcommon/slotcommon.h"

namespace tidedeck::utils {
class StopSignal;
}

namespace tidedeck::slotcommon::jackpot {
class Pool;
}

namespace tidedeck::games::moxetslot {

inline constexpr std::string_view kGameMessage = "moxetslot";
inline constexpr std::string_view kGameName = "tessulslot";
inline constexpr std::string_view kSettingsName = "slotmoxet";  // "slotconf/slotmoxet.json"
// The description of the game's jackpot pool changes.
inline constexpr std::string_view kPoolDesc = "vrak bet";
// Pool amounts go only to players above this user id.
inline constexpr std::int64_t kJackpotMinUserId = 10;

// Client message ids.
inline constexpr std::int64_t Msg_Bet = 1;
inline constexpr std::int64_t Msg_Result = 2;
inline constexpr std::int64_t Msg_Jackpot = 3;
inline constexpr std::int64_t Msg_Slots = 4;
inline constexpr std::int64_t Msg_WinShapes = 5;
inline constexpr std::int64_t Msg_GetConfig = 6;
inline constexpr std::int64_t Msg_Enter = 8;
inline constexpr std::int64_t Msg_Exit = 9;
inline constexpr std::int64_t Msg_FreeAdConfig = 10;
inline constexpr std::int64_t Msg_UseAd = 11;
inline constexpr std::int64_t Msg_FreeResult = 20;

// Answer codes of SlotMoxet_Bet.
inline constexpr std::int64_t ErrCode_InvalidBet = 1;
inline constexpr std::int64_t ErrCode_NotEnoughMoney = 2;
inline constexpr std::int64_t ErrCode_NotExist = 3;
// The spin was drawn but its settlement was not written: nothing of it was paid.
inline constexpr std::int64_t ErrCode_SettlementFailed = 4;

struct Slot_Message {
  std::int64_t MsgID = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Slot_Message, (), (MsgID, Data))

// MsgID 1: the client sends Amount; a refusal comes back with the requested amount, the text
// and the code.
struct SlotMoxet_Bet {
  std::int64_t Amount = 0;
  std::string ErrorMsg;
  std::int64_t ErrCode = 0;
};
BOOST_DESCRIBE_STRUCT(SlotMoxet_Bet, (), (Amount, ErrorMsg, ErrCode))

struct SlotMoxet_Jackpot {
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(SlotMoxet_Jackpot, (), (Amount))

using SlotMoxet_FreeAdConfig = slotcommon::admanager::FreeAdConfig;
using SlotMoxet_UsedAd = slotcommon::admanager::UsedAd;

struct GameOptions {
  // The directory holding "slotconf" ("" is the working directory).
  std::string root;
  std::chrono::nanoseconds reload_period = std::chrono::seconds(300);
  // The free-spin clean-up's period (its clock is common.clock).
  std::chrono::nanoseconds check_period = std::chrono::seconds(60);
  // How long after start the simulation runs.
  std::chrono::nanoseconds simulation_delay = std::chrono::seconds(1);
  // The common layer's clock, clean-up period and slot user manager (also the one the game
  // asks for return levels).
  slotcommon::SlotcommonOptions common;
  // The jackpot pool; null: the process's pool of game id 55.
  std::shared_ptr<slotcommon::jackpot::Pool> pool;
};

class GameLogic : public std::enable_shared_from_this<GameLogic> {
 public:
  GameLogic(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options = {});
  ~GameLogic();
  GameLogic(const GameLogic&) = delete;
  GameLogic& operator=(const GameLogic&) = delete;

  // Start: the start line, the random source seeded from the clock, the first settings load,
  // the common layer (with that load's TaxRate, kept for good), the reload timer and the
  // free-spin clean-up.
  void run();
  // One settings load (the file and its reel tables), then afterLoad.
  boost::asio::awaitable<void> initData();
  // What follows a load: the pool read and, with Test grids, the test spin.
  boost::asio::awaitable<void> afterLoad();
  // One client message.
  boost::asio::awaitable<void> onSlotMessage(std::int64_t userId, std::string msg, std::string data);
  // The player left the game or the hall (under the hall's session-map lock: marks state and
  // starts tasks only).
  void userExit(std::int64_t userId);
  // The simulation, once (run after simulation_delay by StartSimulation).
  boost::asio::awaitable<SimulationOutcome> test(SimulationArgs args);
  // Starts the simulation's task: it waits simulation_delay, then runs test.
  void StartSimulation(std::vector<std::string> args);

  // The loaded version a spin would read now.
  std::shared_ptr<const Machine> Current() const { return machine_.Get(); }
  slotcommon::Slotcommon& common() { return *slotCommon; }
  FreeSpinStore& store() { return store_; }
  // One round of the free-spin clean-up (the timer's work).
  void checkRemoveUser();

 private:
  // Reads the file and its tables and publishes them; false when the file was refused.
  bool LoadFiles();
  boost::asio::awaitable<void> handleSlotBet(std::int64_t userId, std::string data);
  boost::asio::awaitable<void> handleSlotResult(std::int64_t userId, std::shared_ptr<const Machine> m,
                                                std::int64_t amount);
  // Plays a pending free spin; false when none was left after all.
  boost::asio::awaitable<bool> handleFreeResult(std::int64_t userId);
  // The stake of a spin whose free-spin record is gone goes back (settlement score type).
  boost::asio::awaitable<void> giveBack(std::int64_t userId, std::int64_t amount);
  boost::asio::awaitable<void> sendConfig(std::int64_t userId, bool entering);
  // MsgID 3 with the core's amount, or with the amount given; only to user ids above 10.
  boost::asio::awaitable<void> sendJackpot(std::int64_t userId);
  void sendJackpotAmount(std::int64_t userId, std::int64_t amount);
  boost::asio::awaitable<void> sendFreeAdConfig(std::int64_t userId);
  boost::asio::awaitable<void> onRecvUseAd(std::int64_t userId);
  boost::asio::awaitable<std::int64_t> ReturnLevel(std::int64_t userId, std::int64_t bet);
  boost::asio::awaitable<void> testSpin();
  void replyBet(std::int64_t userId, std::int64_t amount, std::int64_t code);
  void writeSlotGameMsg(std::int64_t userId, std::int64_t msgId, std::string data);

  const std::shared_ptr<slotcommon::SlotSink> slotSink;
  const GameOptions options_;
  const std::shared_ptr<const slotcommon::Clock> clock_;
  const std::shared_ptr<slotcommon::jackpot::Pool> pool_;
  slotcommon::slotcount::ReelTables normal_;
  slotcommon::slotcount::ReelTables bonus_;
  slotcommon::slotcount::ReelTables free_;
  utils::Snapshot<Machine> machine_;
  FreeSpinStore store_;
  std::shared_ptr<slotcommon::Slotcommon> slotCommon;
  std::shared_ptr<utils::StopSignal> stop_;       // the reloads and the simulation's wait
  std::shared_ptr<utils::StopSignal> cleanStop_;  // the free-spin clean-up
};

// Makes the game with the hall's sink, makes it the process's game 55 and starts it.
std::shared_ptr<GameLogic> Run(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options = {});
// The process's game 55; null before Run.
std::shared_ptr<GameLogic> Game();

// The slot manager's entry.
slotcommon::manager::SlotGame SlotGameEntry();

}  // namespace tidedeck::games::moxetslot
