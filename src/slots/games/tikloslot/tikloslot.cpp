// The game's life: start, settings loads and the statistics simulation.

#include "slots/games/tikloslot/tikloslot.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

#include "backend/micros/platformconfig/platformconfig.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/file.h"
#include "base/utils/periodic.h"
#include "base/utils/stop_signal.h"
#include "slots/games/tikloslot/spin.h"
#include "slots/slotcommon/manager/the_game.h"
#include "slots/slotcommon/random.h"
#include "slots/slotcommon/tasks.h"

namespace tidedeck::games::tikloslot {

namespace asio = boost::asio;
namespace platformconfig = micros::platformconfig;

namespace {

constexpr std::string_view kColour = "\033[97;44m";
// The simulation gives its worker back this often, so the players on it are not held up.
constexpr std::int64_t kSimulationSlice = 100'000;

// Runs on the game's stop signal: a game stopped meanwhile runs no simulation.
asio::awaitable<void> SimulationTask(std::shared_ptr<GameLogic> game, std::shared_ptr<utils::StopSignal> stop,
                                     std::chrono::nanoseconds delay) {
  const bool waited = co_await stop->Sleep(delay);
  if (waited) co_await game->test();
}

}  // namespace

GameLogic::GameLogic(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options)
    : slotSink(std::move(sink)),
      options_(std::move(options)),
      stop_(std::make_shared<utils::StopSignal>(runtime::Default().Next().get_executor())) {}

GameLogic::~GameLogic() {
  if (stop_) stop_->Stop();
}

void GameLogic::run() {
  log::Color(kColour, "tikloslot GameLogic.run");
  slotcommon::SeedAllFromClock();
  std::weak_ptr<GameLogic> weak = weak_from_this();
  utils::Round round = [weak]() -> asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->initData();
  };
  utils::Every(stop_, options_.reload_period, std::move(round),
               {.name = "tikloslot GameLogic.refreshData", .first_at_once = true});
}

asio::awaitable<bool> GameLogic::readSettingsText(std::string& text) {
  Error call_error;
  std::string key = kConfigKey;
  text = co_await platformconfig::GetConfig(key, &call_error);
  GameSettings probe;
  if (!text.empty() && !DecodeSettings(text, probe)) co_return true;
  // The service had nothing, a broken value, or did not answer: the fallback file stands in.
  std::string file;
  if (utils::ReadFile(options_.fallback_file, file)) {
    log::Release("read tikloslot.json failed");
    // A broken service value is still decoded, so its error is logged once.
    co_return !text.empty();
  }
  if (DecodeSettings(file, probe)) {
    // Neither decodes: the service's value is the one reported.
    if (text.empty()) text = std::move(file);
    co_return true;
  }
  text = std::move(file);
  // The file goes back into the service only when the service answered, with nothing or with
  // a value that does not decode: after a failed call the service's value is unknown, and a
  // file that does not decode would only replace one broken value with another.
  if (!call_error) {
    std::string value = text;
    co_await platformconfig::SetConfig(std::move(key), std::move(value));
  }
  co_return true;
}

asio::awaitable<void> GameLogic::initData() {
  auto guard = co_await loadMu_.Lock();
  std::string text;
  const bool found = co_await readSettingsText(text);
  if (!found || text == lastText_) co_return;
  lastText_ = text;

  Loaded next;
  if (Error err = DecodeSettings(text, next.settings)) {
    log::Release("Unmarshal tikloslot.json failed err:%v", err);
    co_return;
  }
  if (Error err = BuildPool(next.settings, next.pool)) {
    log::Error("tikloslot settings refused, the last good ones stay: %v", err);
    co_return;
  }
  next.configText = BuildConfigText(next.settings);
  loaded_.Set(std::move(next));
}

void GameLogic::StartSimulation() {
  slotcommon::StartTask(SimulationTask(shared_from_this(), stop_, options_.simulation_delay), "tikloslot.test");
}

asio::awaitable<void> GameLogic::test() {
  const auto current = Current();
  const auto& options = current->settings.BetOptions;
  if (!options || options->empty()) co_return;
  const std::int64_t bet = options->front();
  auto& rng = slotcommon::ThreadRng();
  SimulationTotals totals;
  for (std::int64_t done = 0; done < options_.simulation_draws; done += kSimulationSlice) {
    Simulate(current->pool, bet, std::min(kSimulationSlice, options_.simulation_draws - done), rng, totals);
    auto ex = co_await asio::this_coro::executor;
    co_await asio::post(ex, asio::use_awaitable);
  }
  log::Release("tikloslot.test end winAmount = %d,betAmount = %d", totals.winAmount, totals.betAmount);
}

namespace {

slotcommon::manager::TheGame<GameLogic>& Instance() {
  static slotcommon::manager::TheGame<GameLogic> g;
  return g;
}

asio::awaitable<void> OnMessage(std::int64_t userId, std::string msg, std::string data) {
  if (auto game = Game()) co_await game->onMessage(userId, std::move(msg), std::move(data));
}

}  // namespace

std::shared_ptr<GameLogic> Run(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options) {
  return Instance().Start(std::move(sink), std::move(options));
}

std::shared_ptr<GameLogic> Game() { return Instance().Get(); }

slotcommon::manager::SlotGame SlotGameEntry() {
  slotcommon::manager::SlotGame g;
  g.gameId = GAMEID;
  g.run = [](std::shared_ptr<slotcommon::SlotSink> sink) { Run(std::move(sink)); };
  g.onMessage = [](std::int64_t userId, std::string msg, std::string data) {
    return OnMessage(userId, std::move(msg), std::move(data));
  };
  g.simulation = kGameName;
  g.simulate = [](std::vector<std::string>) {
    if (auto game = Game()) game->StartSimulation();
  };
  return g;
}

}  // namespace tidedeck::games::tikloslot
