#pragma once
// The prize slot, game 63 ("tikloslot"): a bet of an allowed amount draws one prize from a
// weighted pool and is paid the prize's multiple of the bet at once. No reels, free spins,
// jackpot or water-pool control; it charges and pays through the hall's WriteMoney and writes
// its own bet record and task progress.
//
//   // games.cpp
//   games.push_back(tikloslot::SlotGameEntry());
//
// Client messages: "tikloslot_bet" {"Amount"} is answered under the same name with
// {"Amount","PrizeId","WinAmount","ErrMsg"}; "tikloslot_config" with the configuration text
// {"BetOptions","Prizes"}. Any other name is ignored.
//
// Settings: the platform configuration value "tikloslot_config", else the file
// "tideconf/tikloslot.json" when the service has nothing that decodes (stored back into the
// service only when the service answered and the file decodes), loaded at start and every
// 600 s; an unchanged text is not
// decoded again, and a text that fails, or holds no prize that can be drawn, leaves the last
// good settings in force.
//
// Threads: bets and answers run on the players' request tasks, several at a time, each on the
// one loaded version it took; loads run on a timer task. No lock is held across a co_await.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/async_mutex.h"
#include "base/utils/snapshot.h"
#include "slots/games/tikloslot/settings.h"
#include "slots/slotcommon/manager/registry.h"

namespace tidedeck::utils {
class StopSignal;
}

namespace tidedeck::slotcommon {
class SlotSink;
}

namespace tidedeck::games::tikloslot {

inline constexpr std::int64_t GAMEID = 63;
inline constexpr const char* kGameName = "tikloslot";
inline constexpr const char* kConfigKey = "tikloslot_config";
inline constexpr const char* kFallbackFile = "tideconf/tikloslot.json";
inline constexpr std::int64_t refresh_config_sec = 600;
// Draws of the statistics simulation.
inline constexpr std::int64_t kSimulationDraws = 10'000'000;

inline constexpr const char* Msg_Bet = "tikloslot_bet";
inline constexpr const char* Msg_Config = "tikloslot_config";

struct CmdBet {
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(CmdBet, (), (Amount))

struct CmdBetReturn {
  std::int64_t Amount = 0;
  std::int64_t PrizeId = 0;
  std::int64_t WinAmount = 0;
  std::string ErrMsg;
};
BOOST_DESCRIBE_STRUCT(CmdBetReturn, (), (Amount, PrizeId, WinAmount, ErrMsg))

struct GameOptions {
  std::string fallback_file = kFallbackFile;
  std::chrono::nanoseconds reload_period = std::chrono::seconds(refresh_config_sec);
  // The simulation's wait after start and its number of draws.
  std::chrono::nanoseconds simulation_delay = std::chrono::seconds(1);
  std::int64_t simulation_draws = kSimulationDraws;
};

class GameLogic : public std::enable_shared_from_this<GameLogic> {
 public:
  explicit GameLogic(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options = {});
  ~GameLogic();
  GameLogic(const GameLogic&) = delete;
  GameLogic& operator=(const GameLogic&) = delete;

  // Start: the start line, the random source seeded from the clock, the first load in a task
  // of its own and then one every reload period.
  void run();
  // One settings load.
  boost::asio::awaitable<void> initData();
  // One client message of the game.
  boost::asio::awaitable<void> onMessage(std::int64_t userId, std::string msg, std::string data);
  // Starts the statistics simulation once, after the simulation delay.
  void StartSimulation();
  // The simulation on the settings in force: nothing without bet options; moves no money.
  boost::asio::awaitable<void> test();

  // The loaded version a bet would read now.
  std::shared_ptr<const Loaded> Current() const { return loaded_.Get(); }

 private:
  boost::asio::awaitable<CmdBetReturn> doBet(std::int64_t userId, std::string data);
  // Which text the load uses: the service's when it decodes, else the fallback file's (stored
  // back when the service answered and the file decodes); false when there is none.
  boost::asio::awaitable<bool> readSettingsText(std::string& text);

  const std::shared_ptr<slotcommon::SlotSink> slotSink;
  const GameOptions options_;
  utils::Snapshot<Loaded> loaded_;
  // Held by a load from its first call to its end, so two loads never interleave.
  utils::AsyncMutex loadMu_;
  std::string lastText_;  // under loadMu_
  const std::shared_ptr<utils::StopSignal> stop_;  // ends the reloads and a pending simulation
};

// Makes the game with the hall's sink, makes it the process's game and starts it.
std::shared_ptr<GameLogic> Run(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options = {});
// The process's game; null before Run.
std::shared_ptr<GameLogic> Game();

// The slot manager's entry.
slotcommon::manager::SlotGame SlotGameEntry();

}  // namespace tidedeck::games::tikloslot
