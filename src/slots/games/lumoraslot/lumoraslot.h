#pragma once
// The ways slot, game 58 ("lumoraslot"): a 3 x 5 grid and a top cell above the middle reel,
// paid on 324 ways from the left; a free symbol counted anywhere pays and grants free spins; a
// fan turns when the top cell shows the wild and in every free spin, and its grand kind pays the
// core service's jackpot pool of game 58.
//
//   games.push_back(lumoraslot::SlotGameEntry());   // games.cpp
//
// The client speaks {"MsgID","Data"} under "lumoraslot": 1 spin, 3 pool, 6 settings, 8 enter,
// 9 exit, 11 advertisement; the game answers 1 (refusal), 2 (result), 3, 4, 5, 7 (a jackpot, to
// every connection), 10, 13 and 14.
//
// Threads: messages come from the players' request tasks, loads from a timer, pool changes and
// the simulation from tasks of their own. A spin reads one loaded version whole (a snapshot
// taken once); no lock of the game is held across a co_await or a call of the sink.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/snapshot.h"
#include "slots/games/lumoraslot/settings.h"
#include "slots/games/lumoraslot/spin.h"
#include "slots/slotcommon/manager/registry.h"
#include "slots/slotcommon/slotcommon.h"

namespace tidedeck::utils {
class StopSignal;
}

namespace tidedeck::slotcommon::jackpot {
class Pool;
}

namespace tidedeck::games::lumoraslot {

inline constexpr std::string_view kGameName = "lumoraslot";  // message, common layer, money source
inline constexpr std::string_view kNormalTables = "lumoraslot_normal_mul";
inline constexpr std::string_view kFreeTables = "lumoraslot_free_mul";
inline constexpr std::string_view kSimulation = "fanslot";

// Client message ids.
inline constexpr std::int64_t Msg_Bet = 1;
inline constexpr std::int64_t Msg_Result = 2;
inline constexpr std::int64_t Msg_Jackpot = 3;
inline constexpr std::int64_t Msg_Slots = 4;
inline constexpr std::int64_t Msg_BetLevel = 5;
inline constexpr std::int64_t Msg_GetConfig = 6;
inline constexpr std::int64_t Msg_Broadcast = 7;
inline constexpr std::int64_t Msg_Enter = 8;
inline constexpr std::int64_t Msg_Exit = 9;
inline constexpr std::int64_t Msg_FreeAdConfig = 10;
inline constexpr std::int64_t Msg_UseAd = 11;
inline constexpr std::int64_t Msg_FanConfig = 13;
inline constexpr std::int64_t Msg_FreeStatus = 14;

struct LumoraSlot_Message {
  std::int64_t MsgID = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(LumoraSlot_Message, (), (MsgID, Data))

// MsgID 1: the client sends Amount; a refusal comes back with Amount 0 and the reason.
struct LumoraSlot_Bet {
  std::int64_t Amount = 0;
  std::string ErrorMsg;
};
BOOST_DESCRIBE_STRUCT(LumoraSlot_Bet, (), (Amount, ErrorMsg))

struct LumoraSlot_Jackpot {
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(LumoraSlot_Jackpot, (), (Amount))

struct LumoraSlot_FreeStatus {
  bool IsFree = false;
  std::int64_t FreeCount = 0;
  std::int64_t LastBet = 0;
};
BOOST_DESCRIBE_STRUCT(LumoraSlot_FreeStatus, (), (IsFree, FreeCount, LastBet))

using LumoraSlot_FreeAdConfig = slotcommon::admanager::FreeAdConfig;
using LumoraSlot_UsedAd = slotcommon::admanager::UsedAd;

struct JackPot_Broadcast {
  std::int64_t UserID = 0;
  std::int64_t JackpotLevel = 0;
  std::int64_t Amount = 0;
  std::int64_t FaceID = 0;
  std::int64_t FaceChangeIndex = 0;
  std::string FaceUrl;
  std::string NickName;
  std::int64_t Vip = 0;
  std::int64_t Sex = 0;
};
BOOST_DESCRIBE_STRUCT(JackPot_Broadcast, (),
                      (UserID, JackpotLevel, Amount, FaceID, FaceChangeIndex, FaceUrl, NickName, Vip, Sex))

struct GameOptions {
  // The directory holding "slotconf" ("" is the working directory).
  std::string root;
  std::chrono::nanoseconds reload_period = std::chrono::seconds(300);
  // The simulation's start after a load.
  std::chrono::nanoseconds simulation_delay = std::chrono::seconds(1);
  // The common layer's clock, clean-up period and slot user manager (also the one asked for
  // return levels).
  slotcommon::SlotcommonOptions common;
  // The jackpot pool; null: the process's pool of game 58.
  std::shared_ptr<slotcommon::jackpot::Pool> pool;
};

class GameLogic : public std::enable_shared_from_this<GameLogic> {
 public:
  GameLogic(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options = {});
  ~GameLogic();
  GameLogic(const GameLogic&) = delete;
  GameLogic& operator=(const GameLogic&) = delete;

  // Start: the start line, the random source seeded from the clock, the first settings load,
  // the common layer (with that load's TaxRate, kept for good) and the reload timer.
  void run();
  // One load: the settings (the last good stay when the file fails), both reel tables (each
  // keeps its last good), the objects built from them; then the slot user manager's limit and,
  // with a simulation command line, the simulation a moment later.
  void initData();
  // One client message.
  boost::asio::awaitable<void> onMessage(std::int64_t userId, std::string msg, std::string data);
  // The player left the hall (under the hall's session-map lock: marks and starts tasks only).
  void OnUserExit(std::int64_t userId);
  // The simulation's command line (its first word "fanslot"): run 1 s after now and after every
  // later load.
  void SetSimulation(std::vector<std::string> args);

  // The loaded version a spin would read now.
  std::shared_ptr<const Machine> Current() const { return machine_.Get(); }
  slotcommon::Slotcommon& common() { return *slotCommon; }
  const std::shared_ptr<slotcommon::jackpot::Pool>& pool() const { return pool_; }

  // The simulation with these arguments, now (the timer's work).
  boost::asio::awaitable<void> test(std::vector<std::string> args);

 private:
  boost::asio::awaitable<void> onRecvBet(std::int64_t userId, std::string data);
  boost::asio::awaitable<void> handleResult(std::int64_t userId, std::shared_ptr<const Machine> m, std::int64_t amount,
                                            bool isFree, bool fromAd);
  boost::asio::awaitable<void> sendConfig(std::int64_t userId);
  boost::asio::awaitable<void> sendJackpot(std::int64_t userId);
  void sendFreeStatus(std::int64_t userId);
  boost::asio::awaitable<std::int64_t> ReturnLevel(std::int64_t userId, std::int64_t bet);
  void refuseBet(std::int64_t userId, std::string why);
  void writeGameMsg(std::int64_t userId, std::int64_t msgId, std::string data);
  void StartSimulation();

  const std::shared_ptr<slotcommon::SlotSink> slotSink;
  const GameOptions options_;
  const std::shared_ptr<slotcommon::jackpot::Pool> pool_;
  utils::Snapshot<Machine> machine_;
  std::shared_ptr<slotcommon::Slotcommon> slotCommon;
  std::shared_ptr<utils::StopSignal> stop_;
  mutable std::mutex simMu_;
  std::optional<std::vector<std::string>> simArgs_;
};

// Makes the game with the hall's sink, makes it the process's game 58 and starts it.
std::shared_ptr<GameLogic> Run(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options = {});
// The process's game 58; null before Run.
std::shared_ptr<GameLogic> Game();

// The slot manager's entry of the game.
slotcommon::manager::SlotGame SlotGameEntry();

}  // namespace tidedeck::games::lumoraslot
