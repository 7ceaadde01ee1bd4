#pragma once
// The line slots, games 87 ("zorquinslot") and 50 ("zumbraslot"): one game with two variant
// rows. A spin draws a 3 x 5 grid from the player's reel table and pays the lines (wilds
// extend a run), a jackpot combination from the shared pool of game id 0, a multiplier symbol
// counted anywhere and free spins; the water pool may have the grid drawn again.
//
//   // games.cpp: one entry per variant
//   games.push_back(zorquinslot::SlotGameEntry(zorquinslot::kZorquinSlot));
//
// The client speaks {"MsgID","Data"} under the variant's name: 1 spin, 3 pool, 6 settings, 8
// enter, 9 exit, 11 advertisement; the game answers 1 (refusal), 2 (result), 3, 4, 5, 7
// (a jackpot, to every connection) and 10.
//
// Threads: messages come from the players' request tasks, settings loads from a timer, pool
// changes from tasks of their own. A spin reads one loaded version (settings, their pay table
// and the reel tables) whole; no lock of the game is held across a co_await.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/codec/record.h"
#include "base/utils/snapshot.h"
#include "slots/games/zorquinslot/settings.h"
#include "slots/slotcommon/manager/registry.h"
#include "slots/slotcommon/slotcommon.h"

namespace tidedeck::utils {
class StopSignal;
}

namespace tidedeck::slotcommon::jackpot {
class Pool;
}

namespace tidedeck::games::zorquinslot {

// What tells the twins apart.
struct Variant {
  std::int64_t gameId;
  std::string_view name;    // the client message, the record and money source, the common layer's name
  std::string_view title;   // "slotconf/<title>.json", its failure lines, the start and bad-bet lines
  std::string_view tables;  // the reel-table file
  std::string_view colour;  // of the debug lines
};
inline constexpr Variant kZorquinSlot{87, "zorquinslot", "ZorquinSlot", "zorquinslotcount_mul", "\033[97;42m"};
inline constexpr Variant kZumbraSlot{50, "zumbraslot", "zumbraslot", "zumbraslotcount_mul", "\033[97;44m"};

// Client message ids.
inline constexpr std::int64_t Msg_Bet = 1;
inline constexpr std::int64_t Msg_Result = 2;
inline constexpr std::int64_t Msg_Jackpot = 3;
inline constexpr std::int64_t Msg_Slots = 4;
inline constexpr std::int64_t Msg_WinShapes = 5;
inline constexpr std::int64_t Msg_GetConfig = 6;
inline constexpr std::int64_t Msg_Broadcast = 7;
inline constexpr std::int64_t Msg_Enter = 8;
inline constexpr std::int64_t Msg_Exit = 9;
inline constexpr std::int64_t Msg_FreeAdConfig = slotcommon::admanager::Msg_FreeAdConfig;
inline constexpr std::int64_t Msg_UseAd = slotcommon::admanager::Msg_UseAd;
// 100, the bet unlock of a chip room, is the common layer's (slotcommon::Msg_Unlock_Bet).

// The pool of the line slots (and of the hall's jackpot query).
inline constexpr std::int64_t kPoolGameId = 0;

// The envelope of every message: {"MsgID", "Data"}, Data JSON text or empty.
using ZorquinSlot_Message = slotcommon::slot_message;

// MsgID 1: the client sends Amount; a refusal comes back with Amount 0 and the reason.
struct ZorquinSlot_Bet {
  std::int64_t Amount = 0;
  std::string ErrorMsg;
};
BOOST_DESCRIBE_STRUCT(ZorquinSlot_Bet, (), (Amount, ErrorMsg))

struct ZorquinSlot_Jackpot {
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(ZorquinSlot_Jackpot, (), (Amount))

struct JackPot_Broadcast {
  std::int64_t UserID = 0;
  std::int64_t Amount = 0;
  std::int64_t FaceID = 0;
  std::int64_t FaceChangeIndex = 0;
  std::string FaceUrl;
  std::string NickName;
  std::int64_t Vip = 0;
  std::int64_t Sex = 0;
};
BOOST_DESCRIBE_STRUCT(JackPot_Broadcast, (), (UserID, Amount, FaceID, FaceChangeIndex, FaceUrl, NickName, Vip, Sex))

using DravokSlot_FreeAdConfig = slotcommon::admanager::FreeAdConfig;
using DravokSlot_UsedAd = slotcommon::admanager::UsedAd;

struct GameOptions {
  // The directory holding "slotconf" ("" is the working directory).
  std::string root;
  std::chrono::nanoseconds reload_period = std::chrono::seconds(300);
  // The common layer's clock, clean-up period and slot user manager (also the one the game
  // asks for return levels).
  slotcommon::SlotcommonOptions common;
  // The jackpot pool; null: the process's pool of game id 0.
  std::shared_ptr<slotcommon::jackpot::Pool> pool;
};

class GameLogic : public std::enable_shared_from_this<GameLogic> {
 public:
  GameLogic(const Variant& variant, std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options = {});
  ~GameLogic();
  GameLogic(const GameLogic&) = delete;
  GameLogic& operator=(const GameLogic&) = delete;

  // Start: the start line, the random source seeded from the clock, the first settings load,
  // the common layer (with that load's TaxRate, kept for good) and the reload timer.
  void run();
  // One settings load: the file, its reel tables, the slot user manager's limit, the pool.
  boost::asio::awaitable<void> initData();
  // One client message.
  boost::asio::awaitable<void> onZorquinSlotMessage(std::int64_t userId, std::string msg, std::string data);
  // The player left the hall (under the hall's session-map lock: marks and starts tasks only).
  void OnUserExit(std::int64_t userId);

  const Variant& variant() const { return variant_; }
  // The loaded version a spin would read now.
  std::shared_ptr<const Machine> Current() const { return machine_.Get(); }
  // The pool as the game shows it.
  std::int64_t JackPotAmount() const;
  slotcommon::Slotcommon& common() { return *slotCommon; }

  // Reads the pool from the core service.
  boost::asio::awaitable<void> readPool();
  // Sends a change already made to the pool, then the pool to the player (MsgID 3).
  boost::asio::awaitable<void> modifyJackpot(std::int64_t change, std::int64_t userId);

 private:
  // Reads the file and its tables and publishes them; false when the file was refused.
  bool LoadFiles();
  boost::asio::awaitable<void> handleZorquinSlotBet(std::int64_t userId, std::string data);
  boost::asio::awaitable<void> handleZorquinSlotResult(std::int64_t userId, std::shared_ptr<const Machine> m,
                                                       std::int64_t amount, bool isFree, bool fromAd);
  boost::asio::awaitable<void> sendConfig(std::int64_t userId);
  boost::asio::awaitable<std::int64_t> ReturnLevel(std::int64_t userId, std::int64_t bet);
  void refuseBet(std::int64_t userId, std::string why);
  void writeZorquinSlotGameMsg(std::int64_t userId, std::int64_t msgId, std::string data);

  const Variant variant_;
  const std::shared_ptr<slotcommon::SlotSink> slotSink;
  const GameOptions options_;
  const std::shared_ptr<slotcommon::jackpot::Pool> pool_;
  utils::Snapshot<Machine> machine_;
  std::shared_ptr<slotcommon::Slotcommon> slotCommon;
  std::shared_ptr<utils::StopSignal> stop_;
};

// Makes the variant's game with the hall's sink, makes it the process's game of that variant
// and starts it.
std::shared_ptr<GameLogic> Run(const Variant& variant, std::shared_ptr<slotcommon::SlotSink> sink,
                               GameOptions options = {});
// The process's game of the variant; null before Run.
std::shared_ptr<GameLogic> Game(const Variant& variant);

// The slot manager's entry of a variant.
slotcommon::manager::SlotGame SlotGameEntry(const Variant& variant);

}  // namespace tidedeck::games::zorquinslot
