// The ways slot, game 58, on the example settings of slotconf/.
//
//   BM_WaysSlotDraw/<free>       results per second of the pure draw (getResult), no money; free 1
//                                draws from the free spins' table, where a fan turns every spin
//   BM_WaysSlotWays              the 324 ways of drawn grids alone
//   BM_WaysSlotSettle/<players>  spins per second through the game's message path and the common
//                                layer's settlement, with in-process fakes

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/codec/json.h"
#include "base/utils/file.h"
#include "slot_bench.h"
#include "slots/games/lumoraslot/lumoraslot.h"
#include "slots/games/lumoraslot/spin.h"
#include "slots/slotcommon/jackpot.h"
#include "testkit/fake_slot_sink.h"

namespace tidedeck::slotbench {
namespace ways_bench {

namespace ls = games::lumoraslot;
namespace slotcount = slotcommon::slotcount;

// Measures the lumoraslot game at three depths. The draw and ways benchmarks each build a machine
// from the example files before their timed loop, then call the game's functions directly with the
// thread's random generator. The settlement benchmark instead builds the whole game logic on the
// shared fakes and feeds it one ready-made bet message through RunSettlement. The draw and
// settlement runs stake this bet, and the draw also divides by it to report the return.
constexpr std::int64_t kBet = 1000;

// The example settings and tables, loaded as the game loads them.
ls::Machine Example() {
  std::string text;
  ls::GameSettings settings;
  // Each call yields a truthy value on failure, so the chain stops at the first one: nothing is
  // parsed from an unread file and no unparsed settings are checked.
  if (utils::ReadFile(slotcount::SlotConfPath(ExampleRoot(), "lumoraslot"), text) ||
      codec::json::Unmarshal(text, settings) || ls::CheckSettings(settings)) {
    std::fprintf(stderr, "slot_bench: the example settings of lumoraslot do not load\n");
    std::exit(1);
  }
  // The rules must be taken here, because settings is moved into the machine at the end.
  const auto rules = ls::TableRulesFor(settings);
  auto normal = slotcount::LoadTables(std::string(ls::kNormalTables), rules, ExampleRoot());
  auto free = slotcount::LoadTables(std::string(ls::kFreeTables), rules, ExampleRoot());
  if (!normal || !free) {
    std::fprintf(stderr, "slot_bench: the example reel tables of lumoraslot do not load\n");
    std::exit(1);
  }
  return ls::BuildMachine(std::make_shared<const ls::GameSettings>(std::move(settings)), std::move(normal),
                          std::move(free));
}

void BM_WaysSlotDraw(benchmark::State& state) {
  const ls::Machine m = Example();
  const bool isFree = state.range(0) != 0;
  // A raw pointer reached through m, so m has to stay in scope for the whole loop.
  const slotcount::SlotCountManager* table = (isFree ? m.free : m.normal)->GetMgr(0);
  auto& rng = slotcommon::ThreadRng();
  std::int64_t won = 0, fans = 0;
  for (auto _ : state) {
    ls::SpinOutcome out = ls::getResult(m, table, kBet, isFree, rng);
    won += out.result.WinAmount;
    fans += out.result.Fan.FanID >= 0 ? 1 : 0;
    benchmark::DoNotOptimize(out);
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  // Total win over total stake: 1900000 won in 2000 results is 1900000 / (1000 * 2000) = 0.95.
  // Free draws are divided by the same bet.
  state.counters["return"] = static_cast<double>(won) / (static_cast<double>(kBet) * n);
  state.counters["fans_per_result"] = static_cast<double>(fans) / n;
}
BENCHMARK(BM_WaysSlotDraw)->ArgNames({"free"})->Arg(0)->Arg(1);

void BM_WaysSlotWays(benchmark::State& state) {
  const ls::Machine m = Example();
  const slotcount::SlotCountManager& table = *m.normal->GetMgr(0);
  auto& rng = slotcommon::ThreadRng();
  std::vector<std::vector<std::int64_t>> grids;
  // Drawn ahead so that the timed loop holds no drawing; the index wraps, so iteration 1024 reads
  // grid 0 again.
  for (int i = 0; i < 1024; ++i) grids.push_back(table.Get16Slots(0, false, m.freeSpin.SlotID, rng));
  std::size_t i = 0;
  for (auto _ : state) {
    auto ways = ls::getResults(m.slots, grids[i++ % grids.size()]);
    benchmark::DoNotOptimize(ways);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaysSlotWays);

void BM_WaysSlotSettle(benchmark::State& state) {
  SettleFakes& fakes = Fakes();
  ls::GameOptions o;
  o.root = ExampleRoot();
  o.common.users = fakes.users;
  o.pool = std::make_shared<slotcommon::jackpot::Pool>(ls::GAMEID);
  auto game = std::make_shared<ls::GameLogic>(fakes.sink, std::move(o));
  game->run();
  // The bet is marshalled twice: its JSON text becomes a string field of the outer message.
  const std::string spin =
      codec::json::Marshal(ls::LumoraSlot_Message{ls::Msg_Bet, codec::json::Marshal(ls::LumoraSlot_Bet{kBet, ""})});
  // The callable holds the game and the message by value, which keeps both alive while it exists.
  // For game 58 the last argument is 5801000 with 1 player and 5864000 with 64, so the two runs do
  // not share a number.
  RunSettlement(
      state, fakes, [game, spin](std::int64_t userId) { return game->onMessage(userId, "lumoraslot", spin); },
      static_cast<int>(state.range(0)), ls::GAMEID * 100000 + state.range(0) * 1000);
}
BENCHMARK(BM_WaysSlotSettle)
    ->ArgNames({"players"})
    ->Arg(1)
    ->Arg(64)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace ways_bench
}  // namespace tidedeck::slotbench
