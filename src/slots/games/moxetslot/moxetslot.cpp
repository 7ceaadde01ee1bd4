// The game's life and its spins: start, settings loads, charging, settling, the free-spin
// clean-up and the simulation.

#include "slots/games/moxetslot/moxetslot.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/codec/secrets.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/file.h"
#include "base/utils/frames.h"
#include "base/utils/periodic.h"
#include "base/utils/stop_signal.h"
#include "base/utils/task.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/manager/the_game.h"
#include "slots/slotcommon/random.h"
#include "slots/slotcommon/slot_sink.h"
#include "slots/slotcommon/tasks.h"
#include "slots/slotcommon/usermanager/usermanager.h"

namespace tidedeck::games::moxetslot {

namespace asio = boost::asio;
namespace slotcount = slotcommon::slotcount;
namespace usermanager = slotcommon::usermanager;

namespace {

constexpr std::string_view kRunColour = "\033[97;41m";
// Both types derive from the game id: an id of 7 would give 701 for the stake and 702 for writing
// it back.
constexpr std::int64_t kStakeScoreType = GAMEID * 100 + 1;
constexpr std::int64_t kSettleScoreType = GAMEID * 100 + 2;
// Tasks that draw the simulation's paid spins, and the spins a task draws before it lets the
// other work of its worker run.
constexpr std::int64_t kSimulationTasks = 4;
constexpr std::int64_t kSimulationSlice = 256;

// The version before the first good load: no symbols, lines, bet levels or tables.
Machine Unloaded() {
  // Empty settings and tables still make a whole Machine, so code that follows Current() to its
  // settings or levels works before the first load. The loaded flag is what tells this version
  // apart.
  Machine m = NewMachine(GameSettings{}, std::make_shared<const slotcount::MultipleSlotCountManager>(),
                         std::make_shared<const slotcount::MultipleSlotCountManager>(),
                         std::make_shared<const slotcount::MultipleSlotCountManager>());
  m.loaded = false;
  return m;
}

// Tasks hold the game while they run.
asio::awaitable<void> AfterLoadTask(std::shared_ptr<GameLogic> game) { co_await game->afterLoad(); }

// Started without being awaited, so it owns its arguments: the pool is shared and the rest are
// copies that outlive the handler.
asio::awaitable<void> ModifyTask(std::shared_ptr<slotcommon::jackpot::Pool> pool, std::int64_t change,
                                 std::int64_t userId, bool chips) {
  co_await pool->Modify(change, userId, std::string(kPoolDesc), chips);
}

asio::awaitable<void> SimulationTask(std::shared_ptr<GameLogic> game, std::shared_ptr<utils::StopSignal> stop,
                                     std::chrono::nanoseconds delay, SimulationArgs args) {
  const bool waited = co_await stop->Sleep(delay);
  // A stop during the delay ends the task without a simulation.
  if (!waited) co_return;
  co_await game->test(args);
}

// The simulation's paid spins, drawn by a few tasks into their places.
struct PaidSpins {
  std::shared_ptr<const Machine> machine;
  std::int64_t returnLevel = 0;
  std::int64_t bet = 0;
  std::int64_t scatterId = 0;
  std::vector<PaidSpin> spins;
  // next hands out places in spins, and done counts the tasks that have ended.
  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> done{0};
};

asio::awaitable<void> DrawPaidSpins(std::shared_ptr<PaidSpins> work) {
  // Counted also when the task ends by an exception, so the waiting simulation never hangs.
  struct Done {
    std::atomic<std::int64_t>& done;
    ~Done() { done.fetch_add(1); }
  } counted{work->done};
  const auto ex = co_await asio::this_coro::executor;
  const auto count = static_cast<std::int64_t>(work->spins.size());
  for (std::int64_t drawn = 1;; ++drawn) {
    // Each fetch_add gives an index that no other task gets, and spins has its full size before
    // the tasks start, so they write to separate elements without a lock. With 10 spins, a task
    // that gets index 10 or more stops.
    const std::int64_t i = work->next.fetch_add(1);
    if (i >= count) break;
    // The 0 stands where handleSlotResult passes the user's control type.
    const SpinOutcome out = getResult(*work->machine, work->returnLevel, work->bet, 0, work->scatterId,
                                      slotcommon::ThreadRng());
    work->spins[static_cast<std::size_t>(i)] = Summarize(out);
    if (drawn % kSimulationSlice == 0) co_await asio::post(ex, asio::use_awaitable);
  }
}

slotcommon::manager::TheGame<GameLogic>& Instance() {
  // Made on first use and shared by the whole process; the language makes this first construction
  // thread-safe.
  static slotcommon::manager::TheGame<GameLogic> g;
  return g;
}

asio::awaitable<void> OnMessage(std::int64_t userId, std::string msg, std::string data) {
  // A message that comes while no game is running is dropped. The local pointer keeps the game
  // alive until its handler has finished.
  if (auto game = Game()) co_await game->onSlotMessage(userId, std::move(msg), std::move(data));
}

}  // namespace

// The options may bring their own clock and pool; otherwise the system clock and the game's shared
// pool are used. The parameter is moved from first, so the later initialisers read options_, which
// therefore has to be declared ahead of the members built from it.
GameLogic::GameLogic(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options)
    : slotSink(std::move(sink)),
      options_(std::move(options)),
      clock_(options_.common.clock ? options_.common.clock : slotcommon::SystemClock()),
      pool_(options_.pool ? options_.pool : slotcommon::jackpot::ForGame(GAMEID)),
      normal_(std::string(kNormalTable), kTableRules, options_.root),
      bonus_(std::string(kBonusTable), kTableRules, options_.root),
      free_(std::string(kFreeTable), kTableRules, options_.root) {
  machine_.Set(Unloaded());
}

GameLogic::~GameLogic() {
  // Both signals are null when run() was never called.
  if (stop_) stop_->Stop();
  if (cleanStop_) cleanStop_->Stop();
}

void GameLogic::run() {
  log::Color(kRunColour, "slotmoxet GameLogic.run");
  slotcommon::SeedAllFromClock();
  // Has to come before NewSlotCommon, which takes its tax rate from the loaded settings.
  // slotCommon is still null during this load, so the bet levels are handed over separately below.
  LoadFiles();
  slotCommon = slotcommon::NewSlotCommon(slotSink, GAMEID, std::string(kGameName), Current()->settings->TaxRate,
                                         std::string(kGameMessage), options_.common);
  if (Current()->loaded) slotCommon->SetBetLevelManager(Current()->levels);
  // shared_from_this needs a game already owned by a shared pointer, so run() cannot be called
  // from the constructor.
  slotcommon::StartTask(AfterLoadTask(shared_from_this()), "slotmoxet GameLogic.initData");

  // The periodic rounds hold the game weakly. A strong pointer would let them keep it alive, and
  // the destructor that stops them would not run.
  std::weak_ptr<GameLogic> weak = weak_from_this();
  stop_ = std::make_shared<utils::StopSignal>(runtime::Default().Next().get_executor());
  utils::Round reload = [weak]() -> asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->initData();
  };
  utils::Every(stop_, options_.reload_period, std::move(reload), {.name = "slotmoxet GameLogic.initData"});

  cleanStop_ = std::make_shared<utils::StopSignal>(runtime::Default().Next().get_executor());
  utils::CompletionRound clean = [weak](utils::Done done) {
    if (auto self = weak.lock()) self->checkRemoveUser();
    // Called even when the game is gone, so the round still counts as finished.
    done();
  };
  utils::Every(cleanStop_, options_.check_period, std::move(clean), {.name = "slotmoxet checkRemoveUser"});
}

// Builds the next version aside and puts it in force in one step. A failure to read or decode the
// settings returns before any table is reloaded, and the version in force stays.
bool GameLogic::LoadFiles() {
  std::string text;
  if (utils::ReadFile(slotcount::SlotConfPath(options_.root, kSettingsName), text)) {
    log::Error("read slotmoxet.json failed");
    return false;
  }
  // Decoding works on a copy, so a failure partway does not touch the settings that spins are
  // using.
  GameSettings next = *Current()->settings;
  if (Error err = DecodeSettings(text, next)) {
    log::Error("Unmarshal slotmoxet.json failed err:%v", err);
    return false;
  }
  // A table that fails to load keeps its last good version.
  normal_.Reload();
  bonus_.Reload();
  free_.Reload();
  // Read out now, because next is moved from on the following line.
  const std::int64_t limit = next.MaxNoneFreeCount;
  // A spin under way holds its own pointer to the old version and finishes on it; later calls of
  // Current() see the new one.
  machine_.Set(NewMachine(std::move(next), normal_.Get(), bonus_.Get(), free_.Get()));
  if (slotCommon) slotCommon->SetBetLevelManager(Current()->levels);
  // A limit of 0 or less is not passed on.
  if (limit > 0) usermanager::SetMaxNoneFreeCount(options_.common.users, GAMEID, limit);
  return true;
}

asio::awaitable<void> GameLogic::initData() {
  // The result is not needed: after a failed load the pool is still read, and any test spin uses
  // the version in force.
  LoadFiles();
  co_await afterLoad();
}

asio::awaitable<void> GameLogic::afterLoad() {
  co_await pool_->Read(slotSink->IsChipRoom());
  if (!Current()->settings->Test.empty()) co_await testSpin();
}

// With Test grids, one spin of user 0 at bet 100 shows what the grids give. Like the
// simulation it moves no pool and no stored free spins: its record is its own.
asio::awaitable<void> GameLogic::testSpin() {
  log::Debug("slotmoxet testing");
  const auto m = Current();
  // Made just for its scatter id and never put into the store.
  const FreeSpinInfo record(0, m);
  const std::int64_t level = co_await ReturnLevel(0, 100);
  SpinOutcome out = getResult(*m, level, 100, 0, record.scatterId(), slotcommon::ThreadRng());
  if (out.result.Bonus && out.result.Bonus->JackpotLevel == JackpotLevelGrand)
    out.result.Bonus->JackpotResult += GrandShare(pool_->Amount());
  log::Debug("%s", codec::json::Marshal(out.result));
}

asio::awaitable<std::int64_t> GameLogic::ReturnLevel(std::int64_t userId, std::int64_t bet) {
  co_return co_await usermanager::GetUserReturnLevel(options_.common.users, userId, GAMEID, bet);
}

void GameLogic::userExit(std::int64_t userId) {
  if (slotCommon) slotCommon->OnUserExit(userId);
  store_.userExit(userId, clock_->Unix());
}

void GameLogic::checkRemoveUser() { store_.checkRemoveUser(clock_->Unix()); }

// Answers a bet that led to no paid result, under Msg_Bet, where played spins go out as Msg_Result
// or Msg_FreeResult. ErrCode_NotExist has no case of its own and takes the default text.
void GameLogic::replyBet(std::int64_t userId, std::int64_t amount, std::int64_t code) {
  SlotMoxet_Bet reply;
  reply.Amount = amount;
  reply.ErrCode = code;
  switch (code) {
    case ErrCode_InvalidBet:
      reply.ErrorMsg = "Invalid Bet!";
      break;
    case ErrCode_NotEnoughMoney:
      reply.ErrorMsg = "Not enough money!";
      break;
    case ErrCode_SettlementFailed:
      reply.ErrorMsg = "Settlement failed!";
      break;
    default:
      reply.ErrorMsg = "User Not Exist";
  }
  writeSlotGameMsg(userId, Msg_Bet, codec::json::Marshal(reply));
}

// Plays a pending free spin or checks, charges and plays a paid one. The refusals for amount,
// record and tables all come before WriteMoney, so they cost the player nothing.
asio::awaitable<void> GameLogic::handleSlotBet(std::int64_t userId, std::string data) {
  SlotMoxet_Bet bet;
  if (codec::json::Unmarshal(data, bet)) {
    log::Release("handleSlotBet Unmarshal data failed %v", codec::json::LoggedText(data));
    co_return;
  }
  // A pending free spin is played whatever the amount names.
  if (store_.getFreeSpinTime(userId) > 0) {
    const bool played = co_await handleFreeResult(userId);
    // False means no spin was there to take, for instance because the last one was used while the
    // return level was awaited. The message then goes on as a paid bet.
    if (played) co_return;
  }
  // One version is fixed here and handed on to the draw, so the level check, the tables and the
  // later bet level agree even when a reload comes during the charge.
  const auto m = Current();
  const std::int64_t amount = bet.Amount;
  // GetLevel gives -1 for an amount that is no bet level, so a positive amount between two levels
  // is refused too.
  if (amount <= 0 || m->levels->GetLevel(amount) == -1) {
    replyBet(userId, amount, ErrCode_InvalidBet);
    co_return;
  }
  if (!store_.Has(userId)) {
    replyBet(userId, amount, ErrCode_NotExist);
    co_return;
  }
  if (!m->TablesReady()) {
    log::Error("slotmoxet handleSlotBet: the reel tables have not loaded, the spin of user %d is refused", userId);
    replyBet(userId, amount, ErrCode_InvalidBet);
    co_return;
  }
  // The stake goes out as a negative amount and is awaited before the draw, so an uncharged bet
  // never reaches the reels.
  const slotcommon::MoneyWritten charged =
      co_await slotSink->WriteMoney(userId, GAMEID, -amount, 0, 1, kStakeScoreType, std::string(kGameName));
  if (!charged) {
    slotcommon::LogUnchargedStake("handleSlotBet", charged, userId, GAMEID, amount, kStakeScoreType);
    replyBet(userId, amount, ErrCode_NotEnoughMoney);
    co_return;
  }
  co_await handleSlotResult(userId, m, amount);
}

// Reached when the record vanishes between the check in handleSlotBet and the draw, with the stake
// already charged. The player gets the same reply whether or not the write-back succeeds; a failed
// one is left in the error log with amount, user and score type.
asio::awaitable<void> GameLogic::giveBack(std::int64_t userId, std::int64_t amount) {
  log::Debug("Not Exist User:%d", userId);
  log::Error("slotmoxet: the free-spin record of user %d is gone after the stake %d was charged; the spin is not "
             "played and the stake is written back (score type %d)",
             userId, amount, kSettleScoreType);
  const slotcommon::MoneyWritten back =
      co_await slotSink->WriteMoney(userId, GAMEID, amount, 0, 2, kSettleScoreType, std::string(kGameName));
  if (!back)
    log::Error("slotmoxet: writing back the stake %d of user %d %s (score type %d)", amount, userId, back.Why(),
               kSettleScoreType);
  replyBet(userId, amount, ErrCode_NotExist);
}

// Takes a charged stake through to the client's result: draw, pool feed, grand share, pool
// message, settlement, then free spins and the result message. Each later step relies on the
// earlier ones, so keep the order.
asio::awaitable<void> GameLogic::handleSlotResult(std::int64_t userId, std::shared_ptr<const Machine> m,
                                                  std::int64_t amount) {
  const std::int64_t control = co_await slotCommon->GetControlType(userId);
  const std::int64_t level = co_await ReturnLevel(userId, amount);
  // Looked up after the last await before the draw, since the record can go away during any of
  // them.
  const std::optional<std::int64_t> scatter = store_.ScatterOf(userId);
  if (!scatter) {
    co_await giveBack(userId, amount);
    co_return;
  }
  SpinOutcome out = getResult(*m, level, amount, control, *scatter, slotcommon::ThreadRng());
  SlotMoxet_Result& result = out.result;

  const bool chips = slotSink->IsChipRoom();
  if (out.feeds > 0) {
    // The percentage is worked out for one feed and then multiplied: at 2 percent, a stake of 1000
    // with 3 feeds puts in 3 x 20 = 60.
    const std::int64_t feed = out.feeds * (amount * kFeedPercent / 100);
    // The pool object grows at once, while the same change is passed to Modify in a task the
    // player does not wait for.
    pool_->Add(feed);
    slotcommon::StartTask(ModifyTask(pool_, feed, userId, chips), "slotmoxet jackpot feed");
  }
  // Four full boards take their share from the pool at once, so no other winner of this process
  // is paid from the same amount.
  std::int64_t share = 0;
  if (result.Bonus && result.Bonus->JackpotLevel == JackpotLevelGrand) {
    co_await pool_->Read(chips);
    share = pool_->TakeBy(GrandShare);
    log::Debug("JackpotManager grand jackpot %d", share);
    // Added before the settlement text and the client message are built, so both include the
    // share.
    result.Bonus->JackpotResult += share;
  }

  // The pool goes to the player with the draw, before the result is settled.
  if (out.feeds > 0 || result.Bonus) sendJackpotAmount(userId, pool_->Amount());

  std::int64_t win = result.WinAmount;
  // The bonus and jackpot amounts are kept apart from WinAmount and have to be added for settling:
  // 500 from the lines, 200 bonus and 1000 jackpot settle as 1700.
  if (result.Bonus) win += result.Bonus->BonusResult + result.Bonus->JackpotResult;
  const slotcommon::MoneyWritten settled =
      co_await slotCommon->WriteResult(userId, amount, win, false, false, getResultDesc(result), GAMEID);
  // KeepShare is given the settlement's outcome, and the negative change is passed to Modify just
  // when it returns true. Without a share neither is called.
  if (share > 0 && pool_->KeepShare(share, settled, userId, kGameName))
    slotcommon::StartTask(ModifyTask(pool_, -share, userId, chips), "slotmoxet grand jackpot");
  if (!settled) {
    replyBet(userId, amount, ErrCode_SettlementFailed);
    co_return;
  }
  // Free spins won by this result exist only once it was paid.
  store_.applyTriggers(userId, amount, m->levels->GetLevel(amount), out.triggers, m, clock_->Unix());
  writeSlotGameMsg(userId, Msg_Result, codec::json::Marshal(result));
}

// Returns true once a spin has been taken, even if its settlement failed, so that handleSlotBet
// does not go on to charge a stake for the same message.
asio::awaitable<bool> GameLogic::handleFreeResult(std::int64_t userId) {
  // Free spins ask for the return level at bet 0, and the simulation does the same for its
  // freeLevel.
  const std::int64_t level = co_await ReturnLevel(userId, 0);
  std::optional<FreeSpinStore::Played> played = store_.useFreeSpin(userId, level, slotcommon::ThreadRng());
  if (!played) co_return false;
  const FreeSpinResult& result = played->result;
  // The first flag is true here and false for a paid spin; the second carries over whether the run
  // came from an advertisement. The bet is the run's own, not the amount in the client's message.
  const slotcommon::MoneyWritten settled = co_await slotCommon->WriteResult(
      userId, result.BetAmount, FreeWin(result), true, played->fromAd, FreeResultDesc(result), GAMEID);
  if (!settled) {
    // The spin is used up, as a stake would be; its scatters and re-trigger are not kept.
    replyBet(userId, result.BetAmount, ErrCode_SettlementFailed);
    co_return true;
  }
  store_.keepScatters(userId, *played, Current(), clock_->Unix());
  writeSlotGameMsg(userId, Msg_FreeResult, codec::json::Marshal(result));
  co_return true;
}

void GameLogic::StartSimulation(std::vector<std::string> args) {
  if (!stop_) return;  // not started
  slotcommon::StartTask(SimulationTask(shared_from_this(), stop_, options_.simulation_delay, ParseSimulationArgs(args)),
                        "slotmoxet test");
}

// The run keeps its shared PaidSpins, a type of this file, in its frame (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN
asio::awaitable<SimulationOutcome> GameLogic::test(SimulationArgs args) {
  // Paid spins depend only on the machine, level, bet and scatter id, so several tasks can draw
  // them in any order. Replay then goes over the finished list in this task, with the pool start
  // and the free-spin record.
  log::Debug("testing moxet slot initGold[%d] betAmount[%d] maxCount[%d]", args.initGold, args.betAmount,
             args.maxCount);
  const auto m = Current();
  FreeSpinInfo record(0, m);
  const std::int64_t level = co_await ReturnLevel(0, args.betAmount);
  const std::int64_t freeLevel = co_await ReturnLevel(0, 0);
  // The simulation's pool starts from the live amount and stays in this task.
  const std::int64_t poolStart = co_await pool_->Read(slotSink->IsChipRoom());

  auto work = std::make_shared<PaidSpins>();
  work->machine = m;
  work->returnLevel = level;
  work->bet = args.betAmount;
  work->scatterId = record.scatterId();
  // A negative count becomes 0, as a cast to size_t would otherwise ask for a huge vector. With no
  // spins there are no tasks either, and the wait below ends at once.
  work->spins.resize(static_cast<std::size_t>(std::max<std::int64_t>(args.maxCount, 0)));
  // Three spins start three tasks, a thousand start four.
  const std::int64_t tasks = std::min<std::int64_t>(kSimulationTasks, static_cast<std::int64_t>(work->spins.size()));
  for (std::int64_t t = 0; t < tasks; ++t)
    utils::Go(runtime::Default().Next().get_executor(), DrawPaidSpins(work), "moxet simulation spins");
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Looks again every 5 ms without blocking the worker. A task raises done after its last write,
  // and that atomic order makes its spins visible here.
  while (work->done.load() < tasks) {
    timer.expires_after(std::chrono::milliseconds(5));
    co_await timer.async_wait(asio::use_awaitable);
  }
  log::Debug("测试结果已准备");

  const SimulationOutcome o = Replay(args, work->spins, poolStart, m->levels->GetLevel(args.betAmount),
                                     std::move(record), freeLevel, slotcommon::ThreadRng());
  log::Debug("moxetslot left[%d],win[%d],BonusCount[%d],Bonus[%d],Jackpot[%d],Free[%d]", o.left, o.win,
             o.bonusCount, o.bonusWin, o.jackpotWin, o.freeWin);
  co_return o;
}
TIDEDECK_LOCAL_FRAMES_END

std::shared_ptr<GameLogic> Run(std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options) {
  return Instance().Start(std::move(sink), std::move(options));
}

std::shared_ptr<GameLogic> Game() { return Instance().Get(); }

// The callbacks look the game up when they are called, so the entry can be made before the game
// starts; until then an exit or a simulation request does nothing.
slotcommon::manager::SlotGame SlotGameEntry() {
  slotcommon::manager::SlotGame g;
  g.gameId = GAMEID;
  g.run = [](std::shared_ptr<slotcommon::SlotSink> sink) { Run(std::move(sink)); };
  g.onMessage = [](std::int64_t userId, std::string msg, std::string data) {
    return OnMessage(userId, std::move(msg), std::move(data));
  };
  g.onUserExit = [](std::int64_t userId) {
    if (auto game = Game()) game->userExit(userId);
  };
  g.simulation = std::string(kSimulationWord);
  g.simulate = [](std::vector<std::string> args) {
    if (auto game = Game()) game->StartSimulation(std::move(args));
  };
  return g;
}

}  // namespace tidedeck::games::moxetslot
