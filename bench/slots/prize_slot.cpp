// The prize slot, game 63, on the example settings of tideconf/tikloslot.json.
//
//   BM_PrizeSlotDraw          results per second of the pure draw and its win (getResult,
//                             WinAmount), no money
//   BM_PrizeSlotSettle/<players>  bets per second through the game's message path: stake,
//                             draw, pay-out, bet record and task progress, with in-process fakes

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/codec/json.h"
#include "base/runtime/runtime.h"
#include "base/utils/file.h"
#include "base/utils/task.h"
#include "slot_bench.h"
#include "slots/games/tikloslot/spin.h"
#include "slots/games/tikloslot/tikloslot.h"
#include "testkit/fake_slot_sink.h"

namespace tidedeck::slotbench {
namespace prize_bench {

namespace tk = games::tikloslot;

std::string ExampleFile() { return ExampleRoot() + "/tideconf/tikloslot.json"; }

tk::Loaded Example() {
  std::string text;
  tk::Loaded l;
  if (utils::ReadFile(ExampleFile(), text) || tk::DecodeSettings(text, l.settings) ||
      tk::BuildPool(l.settings, l.pool)) {
    std::fprintf(stderr, "slot_bench: the example settings %s do not load\n", ExampleFile().c_str());
    std::exit(1);
  }
  return l;
}

void BM_PrizeSlotDraw(benchmark::State& state) {
  const tk::Loaded l = Example();
  const std::int64_t bet = l.settings.BetOptions->front();
  auto& rng = slotcommon::ThreadRng();
  std::int64_t won = 0;
  for (auto _ : state) {
    const tk::Prize& prize = tk::getResult(l.pool, rng);
    const std::int64_t win = tk::WinAmount(bet, prize.Multiple);
    won += win;
    benchmark::DoNotOptimize(win);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["return"] = static_cast<double>(won) / (static_cast<double>(bet) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PrizeSlotDraw);

void BM_PrizeSlotSettle(benchmark::State& state) {
  static SettleFakes fakes;
  tk::GameOptions o;
  o.fallback_file = ExampleFile();  // the fakes serve no configuration: the file is used
  auto game = std::make_shared<tk::GameLogic>(fakes.sink, std::move(o));
  utils::BlockOn(runtime::Default().Next().get_executor(), game->initData());
  if (game->Current()->configText.empty()) {
    state.SkipWithError("the example settings did not load");
    return;
  }
  const std::string bet = codec::json::Marshal(tk::CmdBet{1000});
  RunSettlement(
      state, fakes, [game, bet](std::int64_t userId) { return game->onMessage(userId, tk::Msg_Bet, bet); },
      static_cast<int>(state.range(0)), tk::GAMEID * 100000 + state.range(0) * 1000);
}
BENCHMARK(BM_PrizeSlotSettle)
    ->ArgNames({"players"})
    ->Arg(1)
    ->Arg(64)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace prize_bench
}  // namespace tidedeck::slotbench
