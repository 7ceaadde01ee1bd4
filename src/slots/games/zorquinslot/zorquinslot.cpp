// The game's life and its spin: start, settings loads, charging and settling.

#include "slots/games/zorquinslot/zorquinslot.h"

#include <array>
#include <utility>

#include "base/codec/secrets.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/user/user_info.h"
#include "base/utils/file.h"
#include "base/utils/periodic.h"
#include "base/utils/stop_signal.h"
#include "slots/games/zorquinslot/spin.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/manager/the_game.h"
#include "slots/slotcommon/random.h"
#include "slots/slotcommon/slot_sink.h"
#include "slots/slotcommon/tasks.h"
#include "slots/slotcommon/usermanager/usermanager.h"

namespace tidedeck::games::zorquinslot {

namespace asio = boost::asio;
namespace slotcount = slotcommon::slotcount;
namespace usermanager = slotcommon::usermanager;

namespace {

// Tasks hold the game while they run.
asio::awaitable<void> ReadPoolTask(std::shared_ptr<GameLogic> game) { co_await game->readPool(); }
asio::awaitable<void> ModifyJackpotTask(std::shared_ptr<GameLogic> game, std::int64_t change, std::int64_t userId) {
  co_await game->modifyJackpot(change, userId);
}

}  // namespace

// pool_ is built from options_, so options_ must stay declared before it in the class: members are
// initialised in declaration order, not in the order of this list. The empty machine published in
// the body lets Current() be dereferenced before run() has loaded anything.
GameLogic::GameLogic(const Variant& variant, std::shared_ptr<slotcommon::SlotSink> sink, GameOptions options)
    : variant_(variant),
      slotSink(std::move(sink)),
      options_(std::move(options)),
      pool_(options_.pool ? options_.pool : slotcommon::jackpot::ForGame(kPoolGameId)) {
  // Until the first good load: no bets, no lines, no tables.
  machine_.Set(NewMachine(GameSettings{}, std::make_shared<const slotcount::MultipleSlotCountManager>()));
}

// stop_ is null when run() was never called, hence the test.
GameLogic::~GameLogic() {
  if (stop_) stop_->Stop();
}

// The game must already be owned by a shared_ptr, because shared_from_this() throws otherwise;
// this work therefore cannot move into the constructor. LoadFiles() comes before NewSlotCommon,
// which takes TaxRate from the version just published.
void GameLogic::run() {
  log::Color(variant_.colour, "%s GameLogic.run", variant_.title);
  slotcommon::SeedAllFromClock();
  LoadFiles();
  slotcommon::StartTask(ReadPoolTask(shared_from_this()), std::string(variant_.title) + " GetJackpotAmount");
  slotCommon = slotcommon::NewSlotCommon(slotSink, variant_.gameId, std::string(variant_.name),
                                         Current()->settings->TaxRate, std::string(variant_.name), options_.common);

  stop_ = std::make_shared<utils::StopSignal>(runtime::Default().Next().get_executor());
  // The timer holds the game weakly. A strong pointer here would let the timer keep its own game
  // alive, and the destructor that stops the timer would not run. During a round, self keeps the
  // game alive across the co_await.
  std::weak_ptr<GameLogic> weak = weak_from_this();
  utils::Round round = [weak]() -> asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->initData();
  };
  utils::Every(stop_, options_.reload_period, std::move(round),
               {.name = std::string(variant_.title) + " GameLogic.initData"});
}

asio::awaitable<void> GameLogic::initData() {
  LoadFiles();
  co_await readPool();
}

asio::awaitable<void> GameLogic::readPool() { co_await pool_->Read(slotSink->IsChipRoom()); }

bool GameLogic::LoadFiles() {
  const std::string file = std::string(variant_.title) + ".json";
  std::string text;
  // ReadFile, like DecodeSettings and Unmarshal below, yields a true value on failure.
  if (utils::ReadFile(slotcount::SlotConfPath(options_.root, variant_.title), text)) {
    log::Error("read %s failed", file);
    return false;
  }
  const auto current = Current();
  // Decoding works on a copy, so a file that fails halfway leaves the published version untouched
  // and running spins never see partial settings.
  GameSettings next = *current->settings;
  if (Error err = DecodeSettings(text, next)) {
    log::Error("Unmarshal %s failed err:%v", file, err);
    return false;
  }
  // The tables are loaded under the new settings' rules. If that fails, the new settings are still
  // published, paired with the previous tables; on a first load those are the constructor's empty
  // set, and bets are refused until a later load brings tables.
  auto tables = slotcount::LoadTables(std::string(variant_.tables), TablesRules(next), options_.root);
  if (!tables) tables = current->tables;  // the last good tables stay
  log::Color(variant_.colour, "%v", next.Special);
  log::Color(variant_.colour, "%v", next.FreeSpin);
  // Read before next is moved into the new machine on the following line.
  const std::int64_t limit = next.MaxNoneFreeCount;
  machine_.Set(NewMachine(std::move(next), std::move(tables)));

  // A limit of zero or less is not passed on, so the user manager keeps whatever limit it had.
  if (limit > 0) usermanager::SetMaxNoneFreeCount(options_.common.users, variant_.gameId, limit);
  return true;
}

std::int64_t GameLogic::JackPotAmount() const { return pool_->Amount(); }

void GameLogic::OnUserExit(std::int64_t userId) {
  if (slotCommon) slotCommon->OnUserExit(userId);
}

asio::awaitable<std::int64_t> GameLogic::ReturnLevel(std::int64_t userId, std::int64_t bet) {
  co_return co_await usermanager::GetUserReturnLevel(options_.common.users, userId, variant_.gameId, bet);
}

void GameLogic::refuseBet(std::int64_t userId, std::string why) {
  ZorquinSlot_Bet refusal;
  refusal.ErrorMsg = std::move(why);
  writeZorquinSlotGameMsg(userId, Msg_Bet, codec::json::Marshal(refusal));
}

// Takes a spin from message to stake: check the amount, check the tables, then use a stored free
// spin or charge the player, and only then play. Data that does not parse is logged and gets no
// answer, while the later failures are answered through refuseBet.
asio::awaitable<void> GameLogic::handleZorquinSlotBet(std::int64_t userId, std::string data) {
  ZorquinSlot_Bet bet;
  if (codec::json::Unmarshal(data, bet)) {
    log::Release("handleZorquinSlotBet Unmarshal data failed %v", codec::json::LoggedText(data));
    co_return;
  }
  // This one version is held for the whole spin and passed on to the result, so a reload during
  // the charge cannot change the limits, pay table or reels halfway.
  const auto m = Current();
  // The bet the player sent is checked before a stored free spin is taken, so a refused bet
  // never costs one.
  if (bet.Amount < m->settings->MinBet || bet.Amount > m->settings->MaxBet) {
    refuseBet(userId, "Invalid Bet!");
    co_return;
  }
  // Checked before any free spin or money is taken, since the spin could not be played without a
  // table.
  if (m->tables->mgr_list.empty()) {
    log::Error("%s.handleZorquinSlotBet no reel table loaded, spin of user %d refused", variant_.title, userId);
    refuseBet(userId, "Game is not available!");
    co_return;
  }
  std::int64_t amount = bet.Amount;
  const slotcommon::FreeSpin free = slotCommon->UseFreeSpin(userId);
  if (free.ok) {
    // A free spin plays at its stored bet, not at the amount sent: with 100 sent and a spin stored
    // at 500, the result is worked out on 500 and nothing is charged.
    amount = free.bet;
  } else {
    // For game 87 this gives 8701, for game 50 it gives 5001.
    const std::int64_t stakeType = variant_.gameId * 100 + 1;
    const slotcommon::MoneyWritten charged =
        co_await slotSink->WriteMoney(userId, variant_.gameId, -amount, 0, 1, stakeType, std::string(variant_.name));
    if (!charged) {
      slotcommon::LogUnchargedStake("handleZorquinSlotBet", charged, userId, variant_.gameId, amount, stakeType);
      refuseBet(userId, "Not enough money!");
      co_return;
    }
  }
  co_await handleZorquinSlotResult(userId, m, amount, free.ok, free.fromAd);
}

// Draws the grid, moves the pool, settles the win and only then tells the player. The stake has
// already been charged or covered by a free spin, and m is the version the bet was checked
// against.
asio::awaitable<void> GameLogic::handleZorquinSlotResult(std::int64_t userId, std::shared_ptr<const Machine> m,
                                                         std::int64_t amount, bool isFree, bool fromAd) {
  // Only paid spins ask for a control type; free spins use 0.
  const std::int64_t control = isFree ? 0 : co_await slotCommon->GetControlType(userId);
  const std::int64_t level = co_await ReturnLevel(userId, amount);
  const slotcount::SlotCountManager* table = m->tables->GetMgr(level);
  SpinOutcome out =
      getResult(*m->settings, *m->pays, *table, amount, isFree, control, slotcommon::ThreadRng(), variant_.title);
  ZorquinSlot_Result& result = out.result;

  // The share is taken from the pool now, so no other winner is paid from the same amount.
  const std::int64_t jackpot = out.jackpot ? pool_->TakeShare(out.jackpotRate) : 0;
  result.Jackpot.Amount = jackpot;
  const std::int64_t win = result.WinAmount + SpecialMoney(result) + jackpot;
  if (win <= 0) {
    // BetRate counts in ten-thousandths and the division drops the fraction: a bet of 1000 at rate
    // 50 feeds 5, while a bet of 100 gives 0 and is skipped. Losing free spins feed the pool too,
    // at their stored bet.
    const std::int64_t feed = amount * m->settings->JackPotInfo.BetRate / 10000;
    if (feed > 0) {
      pool_->Add(feed);
      // The pool object already has the feed; the task reports it separately, so the player's
      // settlement does not wait for it.
      slotcommon::StartTask(ModifyJackpotTask(shared_from_this(), feed, userId), "handleZorquinSlotResult feed");
    }
  }

  const slotcommon::MoneyWritten settled =
      co_await slotCommon->WriteResult(userId, amount, win, isFree, fromAd, getResultDesc(result), variant_.gameId);
  // The share left the pool object before settlement, so its negative change is sent on only when
  // KeepShare, given the settlement's outcome, returns true.
  if (jackpot > 0 && pool_->KeepShare(jackpot, settled, userId, variant_.name))
    slotcommon::StartTask(ModifyJackpotTask(shared_from_this(), -jackpot, userId), "handleZorquinSlotResult jackpot");
  if (!settled) {
    refuseBet(userId, "Settlement failed!");
    co_return;
  }
  // Free spins won by this result exist only once it was paid.
  if (result.FreeSpin > 0) slotCommon->AddFreeSpin(userId, result.FreeSpin, amount, false);
  writeZorquinSlotGameMsg(userId, Msg_Result, codec::json::Marshal(result));

  // The result is already paid and sent here, so missing user info costs only the jackpot
  // broadcast.
  auto info = slotSink->GetUserInfo(userId);
  if (!info) {
    log::Debug("handleZorquinSlotResult userInfo == nil");
    co_return;
  }
  if (jackpot > 0) {
    JackPot_Broadcast b;
    b.UserID = userId;
    b.Amount = jackpot;
    b.FaceID = info->GetUserFaceId();
    b.FaceUrl = info->GetUserFaceUrl();
    b.NickName = info->GetUserNickName();
    b.Vip = info->GetUserVipLevel();
    b.Sex = info->GetUserSex();
    // User id -1 addresses every connection rather than one player.
    writeZorquinSlotGameMsg(-1, Msg_Broadcast, codec::json::Marshal(b));
  }
}

asio::awaitable<void> GameLogic::modifyJackpot(std::int64_t change, std::int64_t userId) {
  co_await pool_->Modify(change, userId, std::string(variant_.name), slotSink->IsChipRoom());
  // The amount is read after the wait, so it includes changes other spins made to the pool
  // meanwhile.
  writeZorquinSlotGameMsg(userId, Msg_Jackpot, codec::json::Marshal(ZorquinSlot_Jackpot{pool_->Amount()}));
}

namespace {

// The twins' instances, 87 and 50.
slotcommon::manager::TheGame<GameLogic>& Instance(const Variant& v) {
  // Built on first use; the language makes that initialisation thread-safe.
  static std::array<slotcommon::manager::TheGame<GameLogic>, 2> games;
  return games[v.gameId == kZorquinSlot.gameId ? 0 : 1];
}

// The manager's calls, by value (the entry's callables are not coroutines).
asio::awaitable<void> OnMessage(Variant variant, std::int64_t userId, std::string msg, std::string data) {
  // The local pointer keeps the game alive until the message is handled. Messages arriving before
  // Run are dropped.
  if (auto game = Game(variant)) co_await game->onZorquinSlotMessage(userId, std::move(msg), std::move(data));
}

}  // namespace

std::shared_ptr<GameLogic> Run(const Variant& variant, std::shared_ptr<slotcommon::SlotSink> sink,
                               GameOptions options) {
  return Instance(variant).Start(variant, std::move(sink), std::move(options));
}

std::shared_ptr<GameLogic> Game(const Variant& variant) { return Instance(variant).Get(); }

// The callables copy the variant and look the game up on each call, so the entry can be built
// before the game is started.
slotcommon::manager::SlotGame SlotGameEntry(const Variant& variant) {
  slotcommon::manager::SlotGame g;
  g.gameId = variant.gameId;
  g.run = [variant](std::shared_ptr<slotcommon::SlotSink> sink) { Run(variant, std::move(sink)); };
  g.onMessage = [variant](std::int64_t userId, std::string msg, std::string data) {
    return OnMessage(variant, userId, std::move(msg), std::move(data));
  };
  g.onUserExit = [variant](std::int64_t userId) {
    if (auto game = Game(variant)) game->OnUserExit(userId);
  };
  return g;
}

}  // namespace tidedeck::games::zorquinslot
