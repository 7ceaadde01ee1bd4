// The line slots, games 87 and 50, on the example settings of slotconf/.
//
//   BM_LineSlotDraw/<game>/<control>  results per second of the pure draw (getResult), no money
//   BM_LineSlotGrid/<game>            the 15 cell draws alone, for what the draw spends on the grid
//   BM_LineSlotSettle/<game>/<players> spins per second through the game's message path and the
//                                      common layer's settlement, with in-process fakes

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/codec/json.h"
#include "base/utils/file.h"
#include "slot_bench.h"
#include "slots/games/zorquinslot/spin.h"
#include "slots/games/zorquinslot/zorquinslot.h"
#include "slots/slotcommon/jackpot.h"
#include "testkit/fake_slot_sink.h"

namespace tidedeck::slotbench {
namespace line_bench {

namespace zs = games::zorquinslot;
namespace slotcount = slotcommon::slotcount;

// Every id other than 50 yields kZorquinSlot, so a further game needs a branch of its own here.
const zs::Variant& VariantOf(std::int64_t gameId) { return gameId == 50 ? zs::kZumbraSlot : zs::kZorquinSlot; }

// The example settings and tables of a game, loaded as the game loads them.
zs::Machine Example(const zs::Variant& v) {
  std::string text;
  zs::GameSettings settings;
  // The || runs DecodeSettings only once the file has been read. A failure ends the whole program,
  // so no later figure is measured on half-loaded settings.
  if (utils::ReadFile(slotcount::SlotConfPath(ExampleRoot(), v.title), text) || zs::DecodeSettings(text, settings)) {
    std::fprintf(stderr, "slot_bench: the example settings of %s do not load\n", std::string(v.title).c_str());
    std::exit(1);
  }
  // TablesRules reads settings here, so this has to come before the std::move into NewMachine
  // below.
  auto tables = slotcount::LoadTables(std::string(v.tables), zs::TablesRules(settings), ExampleRoot());
  if (!tables) {
    std::fprintf(stderr, "slot_bench: the example reel tables of %s do not load\n", std::string(v.title).c_str());
    std::exit(1);
  }
  return zs::NewMachine(std::move(settings), std::move(tables));
}

// Loads the machine ahead of the timed loop, so file reading stays out of the figure. The table
// reference is reached through m.tables, which is why m stays in scope for the whole loop.
void BM_LineSlotDraw(benchmark::State& state) {
  const auto& v = VariantOf(state.range(0));
  const zs::Machine m = Example(v);
  const slotcount::SlotCountManager& table = *m.tables->GetMgr(0);
  auto& rng = slotcommon::ThreadRng();
  const std::int64_t control = state.range(1);
  std::int64_t won = 0, draws = 0;
  for (auto _ : state) {
    auto out = zs::getResult(*m.settings, *m.pays, table, 1000, false, control, rng, v.title);
    won += out.result.WinAmount;
    draws += out.draws;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  // Averages per result: 130 grids over 100 iterations give 1.3, and 95000 won over 100 iterations
  // at the bet of 1000 give a line_return of 0.95. The 1000.0 has to match the bet passed to
  // getResult.
  state.counters["grids_per_result"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
  state.counters["line_return"] = static_cast<double>(won) / (1000.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LineSlotDraw)->ArgNames({"game", "control"})->Args({87, 0})->Args({50, 0})->Args({87, 1})->Args({87, 2});

void BM_LineSlotGrid(benchmark::State& state) {
  const zs::Machine m = Example(VariantOf(state.range(0)));
  const slotcount::SlotCountManager& table = *m.tables->GetMgr(0);
  auto& rng = slotcommon::ThreadRng();
  for (auto _ : state) {
    std::int64_t cells[zs::RESULT_COUNT];
    for (int i = 0; i < zs::RESULT_COUNT; ++i) cells[i] = table.GetOneSlot(0, i, rng);
    // Nothing else reads cells, so without this the compiler could drop the draws being timed.
    benchmark::DoNotOptimize(cells);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineSlotGrid)->ArgNames({"game"})->Arg(87);

// The options are complete before they are moved into the game, and run() comes before the first
// spin. User ids start at gameId * 100000 + players * 1000, so 87 with 64 players uses 8764000 to
// 8764063 and the one-player run uses 8701000; the runs share the fakes but no user.
void BM_LineSlotSettle(benchmark::State& state) {
  SettleFakes& fakes = Fakes();
  const auto& v = VariantOf(state.range(0));
  zs::GameOptions o;
  o.root = ExampleRoot();
  o.common.users = fakes.users;
  o.pool = std::make_shared<slotcommon::jackpot::Pool>(zs::kPoolGameId);
  auto game = std::make_shared<zs::GameLogic>(v, fakes.sink, std::move(o));
  game->run();
  // The bet is marshalled first and its JSON text becomes a field of the outer message, so it is
  // encoded twice. This happens once, outside the timing, and each spin sends the same text.
  const std::string spin = codec::json::Marshal(
      zs::ZorquinSlot_Message{zs::Msg_Bet, codec::json::Marshal(zs::ZorquinSlot_Bet{1000, ""})});
  const std::string name(v.name);
  RunSettlement(
      state, fakes,
      [game, spin, name](std::int64_t userId) { return game->onZorquinSlotMessage(userId, name, spin); },
      static_cast<int>(state.range(1)), v.gameId * 100000 + state.range(1) * 1000);
}
// RunSettlement bounds its own work, so one iteration is enough. Real time is used because the
// spins run on the runtime's threads while the benchmark thread mostly sleeps.
BENCHMARK(BM_LineSlotSettle)
    ->ArgNames({"game", "players"})
    ->Args({87, 1})
    ->Args({87, 64})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace line_bench
}  // namespace tidedeck::slotbench
