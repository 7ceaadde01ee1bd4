// The hold-and-respin slot, game 55, on the example settings of slotconf/.
//
//   BM_MoxetDraw/<control>      results per second of the pure paid draw (getResult, bonus
//                               included), no money; the returns per bet of lines, bonus cells
//                               and board prizes, and the free spins won per result
//   BM_MoxetFreeSpin            free spins per second (four frames each) and their return per bet
//   BM_MoxetSettle/<players>    spins per second through the game's message path and the common
//                               layer's settlement, with in-process fakes

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/codec/json.h"
#include "base/utils/file.h"
#include "slot_bench.h"
#include "slots/games/moxetslot/freespin.h"
#include "slots/games/moxetslot/moxetslot.h"
#include "slots/games/moxetslot/spin.h"
#include "slots/slotcommon/jackpot.h"
#include "testkit/fake_slot_sink.h"

namespace tidedeck::slotbench {
namespace moxet_bench {

namespace mx = games::moxetslot;
namespace slotcount = slotcommon::slotcount;

// Serves both as the stake and as the divisor of the returns, so changing it keeps the ratios per
// bet consistent.
constexpr std::int64_t kBet = 1000;

// The example settings and tables, loaded as the game loads them.
std::shared_ptr<const mx::Machine> Example() {
  std::string text;
  mx::GameSettings settings;
  // A failed read skips the decoding, and either failure ends the program before a figure is
  // taken.
  if (utils::ReadFile(slotcount::SlotConfPath(ExampleRoot(), mx::kSettingsName), text) ||
      mx::DecodeSettings(text, settings)) {
    std::fprintf(stderr, "slot_bench: the example settings of game 55 do not load\n");
    std::exit(1);
  }
  // Loads one reel table by name under the shared kTableRules and exits if it is null, so
  // NewMachine below receives three loaded tables.
  auto load = [](std::string_view name) {
    auto tables = slotcount::LoadTables(std::string(name), mx::kTableRules, ExampleRoot());
    if (!tables) {
      std::fprintf(stderr, "slot_bench: the example reel table %s does not load\n", std::string(name).c_str());
      std::exit(1);
    }
    return tables;
  };
  return std::make_shared<const mx::Machine>(
      mx::NewMachine(std::move(settings), load(mx::kNormalTable), load(mx::kBonusTable), load(mx::kFreeTable)));
}

// Keeps line wins, bonus cells and board prizes in separate sums, so each return can be read on
// its own; the total return per bet is the three added up.
void BM_MoxetDraw(benchmark::State& state) {
  const auto m = Example();
  auto& rng = slotcommon::ThreadRng();
  const std::int64_t control = state.range(0);
  std::int64_t lines = 0, cells = 0, prizes = 0, bonuses = 0, freeSpins = 0, draws = 0;
  for (auto _ : state) {
    auto out = mx::getResult(*m, 0, kBet, control, m->scatterId, rng);
    lines += out.result.WinAmount;
    // Bonus is tested before it is dereferenced, as a result may come without one.
    if (out.result.Bonus) {
      ++bonuses;
      cells += out.result.Bonus->BonusResult;
      prizes += out.result.Bonus->JackpotResult;
    }
    // Only the last trigger counts, and not if it was taken back. The empty() test must stay first
    // because back() on an empty container is undefined. An inner of 4 and an outer of 3 add 12
    // free spins.
    if (!out.triggers.empty() && !out.triggers.back().takenBack)
      freeSpins += out.triggers.back().inner * out.triggers.back().outer;
    draws += out.draws;
    benchmark::DoNotOptimize(out);
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["grids_per_result"] = static_cast<double>(draws) / n;
  state.counters["line_return"] = static_cast<double>(lines) / (kBet * n);
  state.counters["bonus_return"] = static_cast<double>(cells) / (kBet * n);
  state.counters["prize_return"] = static_cast<double>(prizes) / (kBet * n);
  // A rate per thousand results: 12 bonuses in 4000 iterations give 3.
  state.counters["bonus_per_1000"] = static_cast<double>(bonuses) * 1000 / n;
  state.counters["free_spins_won"] = static_cast<double>(freeSpins) / n;
}
BENCHMARK(BM_MoxetDraw)->ArgNames({"control"})->Arg(0)->Arg(1)->Arg(2);

// The info object outlives the single iteration, so a run of free spins carries on from one
// iteration to the next. The cost of starting a run is therefore spread over the spins in it.
void BM_MoxetFreeSpin(benchmark::State& state) {
  mx::FreeSpinInfo info(0, Example());
  auto& rng = slotcommon::ThreadRng();
  std::int64_t won = 0;
  for (auto _ : state) {
    // Checked ahead of each spin, so useFreeSpin is not called with LeftCount at zero or below.
    if (info.LeftCount <= 0) info.startRun(kBet, 0, 3, 16);
    auto spin = info.useFreeSpin(0, rng);
    won += mx::FreeWin(*spin);
    benchmark::DoNotOptimize(spin);
  }
  state.SetItemsProcessed(state.iterations());
  // The average win of one free spin in units of the bet: 50000 won over 100 spins is 0.5.
  state.counters["free_return"] = static_cast<double>(won) / (kBet * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MoxetFreeSpin);

// Follows a fixed order: fill the options, move them into the game, run it, enter the players,
// then spin.
void BM_MoxetSettle(benchmark::State& state) {
  SettleFakes& fakes = Fakes();
  mx::GameOptions o;
  o.root = ExampleRoot();
  o.common.users = fakes.users;
  o.pool = std::make_shared<slotcommon::jackpot::Pool>(mx::GAMEID);
  auto game = std::make_shared<mx::GameLogic>(fakes.sink, std::move(o));
  game->run();
  const auto players = static_cast<int>(state.range(0));
  // With game id 55, 64 players use 5564000 to 5564063 and a single player uses 5501000, so the
  // two runs on the shared fakes do not meet on a user.
  const std::int64_t first = mx::GAMEID * 100000 + players * 1000;
  // Each player is entered in the game's store with the current machine before any spin. The ids
  // have to be the same ones RunSettlement derives from first, which is why both use that
  // variable.
  for (int p = 0; p < players; ++p) game->store().Enter(first + p, game->Current());
  const std::string spin =
      codec::json::Marshal(mx::Slot_Message{mx::Msg_Bet, codec::json::Marshal(mx::SlotMoxet_Bet{kBet, "", 0})});
  RunSettlement(
      state, fakes, [game, spin](std::int64_t userId) { return game->onSlotMessage(userId, "moxetslot", spin); },
      players, first);
}
// One iteration suffices because RunSettlement limits spins and time itself. Wall time is the
// useful measure, as the work happens on other threads than the benchmark's.
BENCHMARK(BM_MoxetSettle)
    ->ArgNames({"players"})
    ->Arg(1)
    ->Arg(64)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace moxet_bench
}  // namespace tidedeck::slotbench
