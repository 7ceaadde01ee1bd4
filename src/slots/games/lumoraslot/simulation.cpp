// The statistics simulation "fanslot".

#include "slots/games/lumoraslot/simulation.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <utility>

#include "backend/coreservice/command.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/frames.h"
#include "base/utils/task.h"
#include "base/utils/timecost.h"
#include "slots/games/lumoraslot/lumoraslot.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/random.h"
#include "slots/slotcommon/slot_sink.h"

namespace tidedeck::games::lumoraslot {

namespace asio = boost::asio;
namespace slotcount = slotcommon::slotcount;

namespace {

// Go's strconv.Atoi: an optional sign and decimal digits that fit 64 bits.
std::optional<std::int64_t> Atoi(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Results drawn by the workers between two yields of their thread.
constexpr std::int64_t kSpinsPerTurn = 1000;
// Workers of one run.
constexpr std::size_t kMaxWorkers = 4;

// What the workers of one run share: the version and tables drawn from, the run's own pool and
// the results by index (paid ones first).
struct Draws {
  std::shared_ptr<const Machine> machine;
  const slotcount::SlotCountManager* normal = nullptr;
  const slotcount::SlotCountManager* free = nullptr;
  std::int64_t bet = 0;
  std::int64_t paid = 0;
  slotcommon::jackpot::Pool pool{GAMEID};  // never sent to the core service
  std::vector<SimResult> results;
  std::atomic<std::int64_t> next{0};

  SimResult Draw(std::int64_t i) {
    const bool isFree = i >= paid;
    SpinOutcome out = getResult(*machine, isFree ? free : normal, bet, isFree, slotcommon::ThreadRng());
    if (out.feed > 0) pool.Add(out.feed);
    if (out.jackpot) out.result.JackpotAmount = pool.TakeRounded(100);
    return SimResult{out.result.WinAmount, out.result.JackpotAmount, out.result.FreeSpin};
  }
};

asio::awaitable<void> DrawWorker(std::shared_ptr<Draws> d) {
  const auto total = static_cast<std::int64_t>(d->results.size());
  for (;;) {
    for (std::int64_t n = 0; n < kSpinsPerTurn; ++n) {
      const std::int64_t i = d->next.fetch_add(1);
      if (i >= total) co_return;
      d->results[static_cast<std::size_t>(i)] = d->Draw(i);
    }
    // Other work of this thread (players' messages) gets its turn.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
}

// Draws every result on a few workers and waits for all of them.
asio::awaitable<void> DrawAll(std::shared_ptr<Draws> d) {
  auto& rt = runtime::Default();
  const std::size_t workers = std::max<std::size_t>(1, std::min(kMaxWorkers, rt.Size()));
  auto ex = co_await asio::this_coro::executor;
  // The workers count themselves out on this executor; the last one wakes the wait.
  auto latch = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
  auto left = std::make_shared<std::size_t>(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    asio::co_spawn(rt.Next(), DrawWorker(d), [ex, left, latch](std::exception_ptr e) {
      if (e) utils::LogTaskFault("lumoraslot GameLogic.test draw", e);
      asio::post(ex, [left, latch] {
        if (--*left == 0) latch->cancel();
      });
    });
  }
  while (*left > 0) {
    boost::system::error_code ec;
    co_await latch->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

std::optional<SimulationArgs> ParseSimulationArgs(const std::vector<std::string>& args,
                                                  const slotcommon::betlevel::BetLevelManager& levels) {
  if (args.size() < 4) return std::nullopt;
  const auto n = Atoi(args[1]);
  const auto& list = levels.Levels();  // highest first: the lowest is the last
  if (!n || *n < 0 || *n >= static_cast<std::int64_t>(list.size())) return std::nullopt;
  SimulationArgs out;
  out.bet = list[list.size() - 1 - static_cast<std::size_t>(*n)].Bet;
  out.amount = Atoi(args[2]).value_or(0) * out.bet;
  out.spins = Atoi(args[3]).value_or(0);
  return out;
}

double ReplayTotals::ReturnRate() const {
  if (totalBet == 0) return 0;
  return static_cast<double>(totalWin - tax) / static_cast<double>(totalBet);
}

ReplayTotals Replay(const std::vector<SimResult>& paid, const std::vector<SimResult>& free, std::int64_t bet,
                    std::int64_t amount, std::int64_t taxRate) {
  ReplayTotals t;
  t.amount = amount;
  std::size_t nextPaid = 0;
  std::size_t nextFree = 0;
  std::int64_t pending = 0;
  for (;;) {
    if (t.amount < bet && pending <= 0) {
      t.broke = true;
      break;
    }
    const SimResult* r = nullptr;
    std::int64_t stake = 0;
    if (pending > 0) {
      if (nextFree >= free.size()) break;
      r = &free[nextFree++];
      --pending;
    } else {
      if (nextPaid >= paid.size()) break;
      r = &paid[nextPaid++];
      stake = bet;
    }
    const std::int64_t win = r->WinAmount + r->JackpotAmount;
    if (win > stake) t.tax += (win - stake) / 100 * taxRate;
    // A free spin costs the bankroll nothing and is no stake of the return rate.
    t.amount += win - stake;
    t.totalBet += stake;
    t.totalWin += win;
    t.net += win - stake;
    pending += r->FreeSpin;
    ++t.steps;
  }
  return t;
}

// The run keeps its shared Draws, a type of this file, in its frame (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN
asio::awaitable<void> GameLogic::test(std::vector<std::string> args) {
  const auto m = Current();
  const auto parsed = ParseSimulationArgs(args, *m->levels);
  if (!parsed) co_return;
  auto cost = utils::TimeCost("GameLogic.test");
  log::Debug("lumora.GameLogic test");
  std::int64_t spins = std::max<std::int64_t>(parsed->spins, 0);
  if (spins > kMaxSimulatedSpins) {
    log::Release("lumora.GameLogic test: %d spins asked, %d drawn", spins, kMaxSimulatedSpins);
    spins = kMaxSimulatedSpins;
  }
  log::Debug("开始测试 带入金额[%d] 最多测试次数[%d] 测试底注[%d]", parsed->amount, spins, parsed->bet);

  // The run's own pool starts from the live amount; nothing of the run reaches the core service.
  const std::int64_t live = co_await coreservice::GetJackpotAmount(GAMEID, slotSink->IsChipRoom());
  const std::int64_t level = co_await ReturnLevel(0, parsed->bet);
  auto d = std::make_shared<Draws>();
  d->machine = m;
  d->normal = m->normal->GetMgr(level);
  d->free = m->free->GetMgr(level);
  if (d->normal == nullptr || d->free == nullptr) {
    log::Release("GameLogic.getResult 服务器配置有问题");
    co_return;
  }
  d->bet = parsed->bet;
  d->paid = spins;
  d->pool.Add(live);
  d->results.resize(static_cast<std::size_t>(spins * 4));
  co_await DrawAll(d);
  log::Debug("测试结果已准备");

  const std::vector<SimResult> paid(d->results.begin(), d->results.begin() + spins);
  const std::vector<SimResult> free(d->results.begin() + spins, d->results.end());
  const ReplayTotals t = Replay(paid, free, parsed->bet, parsed->amount, m->settings->TaxRate);
  if (t.broke) log::Debug("break %d < %d", t.amount, parsed->bet);
  log::Debug("转数[%d] 底注[%d] 奖池[%d],剩余[%d],输赢[%d] 税[%d] 返还率[%.4f] 概率分布%v", t.steps, parsed->bet, 0,
            t.amount, t.net, t.tax, t.ReturnRate(), "");
  log::Debug("lumora.GameLogic test end");
}
TIDEDECK_LOCAL_FRAMES_END

}  // namespace tidedeck::games::lumoraslot
