// The game's life and its spin: start, settings loads, charging and settling.

#include "slots/games/lumoraslot/lumoraslot.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "base/codec/secrets.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/user/user_info.h"
#include "base/utils/file.h"
#include "base/utils/periodic.h"
#include "base/utils/stop_signal.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/manager/the_game.h"
#include "slots/slotcommon/random.h"
#include "slots/slotcommon/settings.h"
#include "slots/slotcommon/slot_sink.h"
#include "slots/slotcommon/tasks.h"
#include "slots/slotcommon/usermanager/usermanager.h"

namespace tidedeck::games::lumoraslot {

namespace asio = boost::asio;
namespace slotcount = slotcommon::slotcount;
namespace usermanager = slotcommon::usermanager;

namespace {

constexpr std::string_view kRunColour = "\033[90;43m";

// Tasks hold the game while they run.
asio::awaitable<void> ModifyJackpotTask(std::shared_ptr<slotcommon::jackpot::Pool> pool, std::int64_t change,
                                        std::int64_t userId, bool chips) {
  // The text is the same for both directions: handleResult sends a spin's feed as a positive
  // change and a won jackpot as a negative one.
  co_await pool->Modify(change, userId, "lumoraslot bet", chips);
}

// Everything is taken by value because the coroutine outlives its caller. The shared pointer keeps
// the game alive through the wait and the whole run of test.
asio::awaitable<void> SimulateLater(std::shared_ptr<GameLogic> game, std::vector<std::string> args,
                                    std::chrono::nanoseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  co_await game->test(std::move(args));
}

}  // namespace

// The pool is chosen from options_, not from the parameter, which has been moved from by then.
// This relies on options_ being declared before pool_ in the class.
GameLogic::GameLogic(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options)
    : slotSink(std::move(sink)),
      options_(std::move(options)),
      pool_(options_.pool ? options_.pool : slotcommon::jackpot::ForGame(GAMEID)) {}

// stop_ is null when run was never called.
GameLogic::~GameLogic() {
  if (stop_) stop_->Stop();
}

// Order matters: the common layer takes its TaxRate from the settings that initData has just
// loaded. The object must already be owned by a shared_ptr, or the weak pointer taken for the
// timer would be empty.
void GameLogic::run() {
  log::Color(kRunColour, "lumora GameLogic.run");
  slotcommon::SeedAllFromClock();
  initData();
  slotCommon = slotcommon::NewSlotCommon(slotSink, GAMEID, std::string(kGameName), Current()->settings->TaxRate,
                                         std::string(kGameName), options_.common);
  // The first initData ran while slotCommon was still null and skipped this hand-over, so it is
  // made here.
  slotCommon->SetBetLevelManager(Current()->levels);

  stop_ = std::make_shared<utils::StopSignal>(runtime::Default().Next().get_executor());
  // The timer holds only a weak reference; an owning one would keep the destructor, which stops
  // the timer, from running.
  std::weak_ptr<GameLogic> weak = weak_from_this();
  utils::CompletionRound round = [weak](utils::Done done) {
    if (auto self = weak.lock()) self->initData();
    done();
  };
  utils::Every(stop_, options_.reload_period, std::move(round), {.name = "lumoraslot GameLogic.initData"});
}

// Builds a complete new Machine beside the current one and publishes it in one step. Whatever
// fails to load is carried over from the current version, so a bad file never leaves a
// half-updated game.
void GameLogic::initData() {
  const auto current = Current();
  std::string text;
  if (utils::ReadFile(slotcount::SlotConfPath(options_.root, "lumoraslot"), text))
    log::Release("read lumoraslot.json failed");
  auto settings = current->settings;
  // Decoding works on a copy, so a refused file cannot damage the settings that running spins are
  // reading.
  GameSettings next = *current->settings;
  if (Error err = slotcommon::DecodeOnto(text, next, CheckSettings))
    log::Error("Unmarshal lumoraslot.json failed err:%v", err);
  else
    settings = std::make_shared<const GameSettings>(std::move(next));

  // Each reel table keeps its last good load when its file is refused.
  const slotcount::TableRules rules = TableRulesFor(*settings);
  // The rules come from the settings chosen above, so new tables are checked against the settings
  // they will be used with.
  auto normal = slotcount::LoadTables(std::string(kNormalTables), rules, options_.root);
  auto free = slotcount::LoadTables(std::string(kFreeTables), rules, options_.root);
  Machine m = BuildMachine(settings, normal ? normal : current->normal, free ? free : current->free);
  // Copied out before the move below empties m.
  const auto levels = m.levels;
  machine_.Set(std::move(m));
  if (slotCommon) slotCommon->SetBetLevelManager(levels);

  // Zero or less leaves the user manager's limit as it was last set.
  if (settings->MaxNoneFreeCount > 0)
    usermanager::SetMaxNoneFreeCount(options_.common.users, GAMEID, settings->MaxNoneFreeCount);
  StartSimulation();
}

void GameLogic::SetSimulation(std::vector<std::string> args) {
  {
    // The lock ends with this block because StartSimulation takes the same non-recursive mutex and
    // would deadlock.
    std::lock_guard lk(simMu_);
    simArgs_ = std::move(args);
  }
  StartSimulation();
}

void GameLogic::StartSimulation() {
  std::optional<std::vector<std::string>> args;
  {
    std::lock_guard lk(simMu_);
    // The task gets its own copy, so simArgs_ stays in place for the next load.
    args = simArgs_;
  }
  if (!args || args->empty()) return;
  slotcommon::StartTask(SimulateLater(shared_from_this(), std::move(*args), options_.simulation_delay),
                        "lumoraslot GameLogic.test");
}

void GameLogic::OnUserExit(std::int64_t userId) {
  if (slotCommon) slotCommon->OnUserExit(userId);
}

asio::awaitable<std::int64_t> GameLogic::ReturnLevel(std::int64_t userId, std::int64_t bet) {
  co_return co_await usermanager::GetUserReturnLevel(options_.common.users, userId, GAMEID, bet);
}

void GameLogic::refuseBet(std::int64_t userId, std::string why) {
  LumoraSlot_Bet refusal;
  refusal.ErrorMsg = std::move(why);
  writeGameMsg(userId, Msg_Bet, codec::json::Marshal(refusal));
}

// Checks the bet, takes a free spin or charges the stake, then hands over to handleResult. Text
// that cannot be decoded is logged and gets no reply.
asio::awaitable<void> GameLogic::onRecvBet(std::int64_t userId, std::string data) {
  LumoraSlot_Bet bet;
  if (codec::json::Unmarshal(data, bet)) {
    log::Release("onRecvBet Unmarshal data failed %v", codec::json::LoggedText(data));
    co_return;
  }
  // This one version is used to the end of the spin, so the table check below still holds at the
  // draw even if a reload happens while the charge is awaited.
  const auto m = Current();
  // The bet the player sent is checked before a stored free spin is taken, so a refused bet
  // never costs one.
  if (m->levels->GetLevelAndBase(bet.Amount).second <= 0) {
    refuseBet(userId, "Invalid Bet!");
    co_return;
  }
  // A spin without reel tables could not be drawn: refused before anything is charged or taken.
  if (m->normal->mgr_list.empty() || m->free->mgr_list.empty()) {
    log::Error("lumoraslot.onRecvBet no reel table loaded, spin of user %d refused", userId);
    refuseBet(userId, "Game is not available!");
    co_return;
  }
  std::int64_t amount = bet.Amount;
  const slotcommon::FreeSpin free = slotCommon->UseFreeSpin(userId);
  if (free.ok) {
    log::Debug("GameLogic.onRecvBet using free spin");
    // A free spin plays at its stored bet: if the player sends 500 and the stored bet is 200, the
    // spin runs at 200 and nothing is charged.
    amount = free.bet;
  } else {
    // For game 58 this gives 58 * 100 + 1 = 5801.
    const std::int64_t stakeType = GAMEID * 100 + 1;
    const slotcommon::MoneyWritten charged =
        co_await slotSink->WriteMoney(userId, GAMEID, -amount, 0, 1, stakeType, std::string(kGameName));
    if (!charged) {
      slotcommon::LogUnchargedStake("onRecvBet", charged, userId, GAMEID, amount, stakeType);
      refuseBet(userId, "Not enough money!");
      co_return;
    }
  }
  co_await handleResult(userId, m, amount, free.ok, free.fromAd);
}

// Draws, moves the pool, settles, and only then stores free spins and reports the result. The
// stake has already been charged or the free spin used.
asio::awaitable<void> GameLogic::handleResult(std::int64_t userId, std::shared_ptr<const Machine> m,
                                              std::int64_t amount, bool isFree, bool fromAd) {
  const bool chips = slotSink->IsChipRoom();
  const std::int64_t level = co_await ReturnLevel(userId, amount);
  const auto& tables = isFree ? m->free : m->normal;
  SpinOutcome out = getResult(*m, tables->GetMgr(level), amount, isFree, slotcommon::ThreadRng());
  LumoraSlot_Result& result = out.result;

  if (isFree) result.RemainFreeTime = slotCommon->GetFreeSpinTime(userId);
  if (out.feed > 0) {
    // The local pool grows at once, while the core's copy is changed by a separate task the spin
    // does not wait for.
    pool_->Add(out.feed);
    slotcommon::StartTask(ModifyJackpotTask(pool_, out.feed, userId, chips), "lumoraslot addJackpot");
  }
  if (out.jackpot) {
    // The pool as the core holds it now; the share is taken from it at once, so no other winner
    // of this process is paid from the same amount.
    co_await pool_->Read(chips);
    result.JackpotLevel = JackpotLevelGrand;
    result.JackpotAmount = pool_->TakeRounded(100);
  }

  const std::int64_t jackpot = result.JackpotAmount;
  // The pool goes to the player with the draw, before the result is settled.
  if (out.feed > 0 || jackpot > 0) co_await sendJackpot(userId);
  // Win and jackpot are settled as one sum: a win of 3000 with a jackpot of 50000 is written as
  // 53000.
  const slotcommon::MoneyWritten settled = co_await slotCommon->WriteResult(
      userId, amount, result.WinAmount + jackpot, isFree, fromAd, getResultDesc(result), GAMEID);
  // Runs before the failure return below, so KeepShare also learns of a failed settlement. The
  // core's pool is reduced only when it returns true.
  if (jackpot > 0 && pool_->KeepShare(jackpot, settled, userId, kGameName))
    slotcommon::StartTask(ModifyJackpotTask(pool_, -jackpot, userId, chips), "lumoraslot checkJackpot");
  if (!settled) {
    refuseBet(userId, "Settlement failed!");
    co_return;
  }
  // Free spins won by this result exist only once it was paid.
  if (result.FreeSpin > 0) {
    // Stored with this spin's amount, so free spins won during a free spin keep the same bet. The
    // remaining count is then read again, as the earlier value is out of date.
    slotCommon->AddFreeSpin(userId, result.FreeSpin, amount, false);
    result.RemainFreeTime = slotCommon->GetFreeSpinTime(userId);
  }
  writeGameMsg(userId, Msg_Result, codec::json::Marshal(result));

  if (jackpot <= 0) co_return;
  auto info = slotSink->GetUserInfo(userId);
  // The winner is already paid and has the result; only the broadcast is dropped.
  if (!info) {
    log::Debug("handleResult userInfo == nil");
    co_return;
  }
  JackPot_Broadcast b;
  b.UserID = userId;
  b.JackpotLevel = result.JackpotLevel;
  b.Amount = jackpot;
  b.FaceID = info->GetUserFaceId();
  b.FaceUrl = info->GetUserFaceUrl();
  b.NickName = info->GetUserNickName();
  b.Vip = info->GetUserVipLevel();
  b.Sex = info->GetUserSex();
  // User id -1 addresses every connection.
  writeGameMsg(-1, Msg_Broadcast, codec::json::Marshal(b));
}

namespace {

slotcommon::manager::TheGame<GameLogic>& Instance() {
  // Created on first use; the language makes this initialisation thread-safe.
  static slotcommon::manager::TheGame<GameLogic> g;
  return g;
}

// The manager's calls, by value (the entry's callables are not coroutines).
asio::awaitable<void> OnMessage(std::int64_t userId, std::string msg, std::string data) {
  // The local pointer keeps the game alive until the message is handled. Before Run there is no
  // game and the message is dropped.
  if (auto game = Game()) co_await game->onMessage(userId, std::move(msg), std::move(data));
}

}  // namespace

std::shared_ptr<GameLogic> Run(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options) {
  return Instance().Start(std::move(sink), std::move(options));
}

std::shared_ptr<GameLogic> Game() { return Instance().Get(); }

// The callables look the game up at each call, so the entry can be built before Run.
slotcommon::manager::SlotGame SlotGameEntry() {
  slotcommon::manager::SlotGame g;
  g.gameId = GAMEID;
  g.run = [](std::shared_ptr<slotcommon::SlotSink> sink) { Run(std::move(sink)); };
  g.onMessage = [](std::int64_t userId, std::string msg, std::string data) {
    return OnMessage(userId, std::move(msg), std::move(data));
  };
  g.onUserExit = [](std::int64_t userId) {
    if (auto game = Game()) game->OnUserExit(userId);
  };
  g.simulation = std::string(kSimulation);
  g.simulate = [](std::vector<std::string> args) {
    // A command line that arrives before Run is not kept for later.
    if (auto game = Game()) game->SetSimulation(std::move(args));
  };
  return g;
}

}  // namespace tidedeck::games::lumoraslot
