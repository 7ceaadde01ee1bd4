#include "slots/slotcommon/slotcommon.h"

#include <utility>
#include <vector>

#include "backend/coreservice/command.h"
#include "backend/micros/notification/notification.h"
#include "backend/micros/task/task.h"
#include "backend/micros/waterpool/waterpool.h"
#include "backend/transaction/write_money.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/user/user_info.h"
#include "base/utils/periodic.h"
#include "base/utils/stop_signal.h"
#include "slots/slotcommon/slot_sink.h"
#include "slots/slotcommon/tasks.h"
#include "slots/slotcommon/usermanager/usermanager.h"

namespace tidedeck::slotcommon {

namespace asio = boost::asio;
namespace task = micros::task;
namespace waterpool = micros::waterpool;

// A spin's bet record and task progress, on their way to the platform. WriteResult holds it in
// its frame, so it is not file-local (HACKING.md, "Unity build").
namespace slotcommon_detail {
struct SpinRecord {
  std::int64_t userId = 0;
  std::int64_t gameId = 0;
  std::string gameName;
  bool chipRoom = false;
  std::int64_t win = 0;
  std::int64_t stake = 0;
  std::int64_t tax = 0;
  std::int64_t bet = 0;
  bool isFree = false;
  bool fromAd = false;
  std::string resultDesc;
  std::int64_t returnLevel = 0;
  bool paid = false;  // the settlement was written; win and tax are 0 when it was not
};
}  // namespace slotcommon_detail

namespace {

using slotcommon_detail::SpinRecord;

// Entry and exit of a game: where the player is, for the database and for friends.
asio::awaitable<void> SetStatus(std::shared_ptr<SlotSink> sink, std::int64_t userId, std::int64_t gameId,
                                std::int64_t online, std::string gameName) {
  const bool chips = sink->IsChipRoom();
  co_await transaction::Trans_SetGameStatus(userId, gameId, online, gameName, chips);
}

asio::awaitable<void> SetFriendStatus(std::int64_t userId, std::int64_t online, std::string gameName) {
  co_await coreservice::FriendSetUserStatus(userId, online, std::move(gameName));
}

asio::awaitable<void> WriteExitRecord(std::shared_ptr<SlotSink> sink, std::int64_t userId, std::int64_t gameId,
                                      std::string gameName) {
  co_await sink->WriteMoney(userId, gameId, 0, 0, 0, gameId * 100 + 99, std::move(gameName));
}

// Task A of a settlement: the spin's bet and win go to the water pool.
asio::awaitable<void> FeedWaterPool(std::shared_ptr<SlotSink> sink, std::int64_t userId, std::int64_t bet,
                                    std::int64_t win, bool isFree, bool fromAd, std::int64_t gameId) {
  auto info = sink->GetUserInfo(userId);
  if (!info) co_return;
  if (!isFree && !fromAd && bet > 0) {
    std::vector<std::string> room;
    co_await waterpool::AddBet(info->GetUserGold(), bet, true, gameId, std::move(room));
  }
  if (win > 0) {
    std::vector<std::string> room;
    co_await waterpool::ReducePool(info->GetUserGold(), win, true, gameId, std::move(room));
  }
}

asio::awaitable<void> Action(const SpinRecord& r, std::int64_t action, std::int64_t progress) {
  task::TaskScope scope;
  scope.GameName = r.gameName;
  co_await task::DoTaskAction(r.userId, action, progress, std::move(scope));
}

// Task B of a settlement: bet record, slot or win score, and the task actions, in this order.
// An unpaid spin arrives with a win and tax of 0, so only the stake's record and actions remain.
asio::awaitable<void> RecordSpin(SpinRecord r) {
  if (r.win > 0) co_await Action(r, task::TaskAction_betWin, r.win);
  const std::string betDesc = getBetDesc(r.bet, r.isFree, r.fromAd);
  std::int64_t net = 0;
  if (r.chipRoom) {
    transaction::WriteChipBetRecordAction(r.userId, r.gameId, "", r.stake, r.win, r.tax, 2.0, betDesc, r.resultDesc,
                                          r.returnLevel, "", r.gameName);
    co_await coreservice::AddSlotScore(r.userId, r.win > r.bet ? 2 : 1);
    net = r.win;
  } else {
    transaction::WriteBetRecordAction(r.userId, r.gameId, "", r.stake, r.win, r.tax, 2.0, betDesc, r.resultDesc,
                                      r.returnLevel, "", r.gameName);
    co_await micros::notification::AddNotification(r.userId, micros::notification::Notification_Chip, "");
    net = r.isFree ? r.win : r.win - r.bet;
  }
  // An unpaid spin reports no win score: its stake alone was moved.
  if (r.paid) co_await coreservice::AddUserWinScore(r.userId, net);
  co_await Action(r, task::TaskAction_playgame, 1);
  co_await Action(r, task::TaskAction_fire, r.stake);
  if (net > 0) {
    co_await Action(r, task::TaskAction_earn, net);
    co_await Action(r, task::TaskAction_wingame, 1);
  }
}

asio::awaitable<void> CleanUpRound(std::weak_ptr<Slotcommon> weak) {
  if (auto self = weak.lock()) self->checkRemoveUser();
  co_return;
}

// Tax in whole percent of what the win exceeds the stake by, divided before it is multiplied.
std::int64_t Tax(std::int64_t taxRate, std::int64_t stake, std::int64_t win) {
  if (taxRate <= 0 || win <= stake) return 0;
  return (win - stake) / 100 * taxRate;
}

}  // namespace

void LogUnchargedStake(std::string_view where, const MoneyWritten& charged, std::int64_t userId, std::int64_t gameId,
                       std::int64_t stake, std::int64_t scoreType) {
  if (charged.how == MoneyWritten::How::kUnknown) {
    log::Error("%s stake charge outcome unknown: user %d game %d stake %d scoreType %d", where, userId, gameId, stake,
               scoreType);
    return;
  }
  log::Release("%s WriteMoney failed,UserId[%d],amount[%d]", where, userId, stake);
}

std::string getBetDesc(std::int64_t bet, bool isFree, bool fromAd) {
  if (!isFree) return gofmt::Sprintf("%d", bet);
  return gofmt::Sprintf("%d|%d", bet, fromAd ? 1 : 0);
}

Slotcommon::Slotcommon(std::shared_ptr<SlotSink> sink, std::int64_t gameId, std::string gameName, std::int64_t taxRate,
                       std::string gameMessage, SlotcommonOptions options)
    : gameId(gameId),
      gameName(std::move(gameName)),
      taxRate(taxRate),
      slotSink(std::move(sink)),
      gameMessage(std::move(gameMessage)),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : SystemClock()) {}

Slotcommon::~Slotcommon() {
  if (stop_) stop_->Stop();
}

std::shared_ptr<Slotcommon> NewSlotCommon(std::shared_ptr<SlotSink> sink, std::int64_t gameId, std::string gameName,
                                          std::int64_t taxRate, std::string gameMessage, SlotcommonOptions options) {
  auto common = std::make_shared<Slotcommon>(std::move(sink), gameId, std::move(gameName), taxRate,
                                             std::move(gameMessage), std::move(options));
  common->StartCleanUp();
  return common;
}

void Slotcommon::StartCleanUp() {
  stop_ = std::make_shared<utils::StopSignal>(runtime::Default().Next().get_executor());
  std::weak_ptr<Slotcommon> weak = weak_from_this();
  utils::Round round = [weak] { return CleanUpRound(weak); };
  utils::Every(stop_, options_.check_period, std::move(round),
               {.name = "Slotcommon.checkRemoveUser " + gameName, .first_at_once = true});
}

std::shared_ptr<usermanager::slotusermgr> Slotcommon::Users() const {
  return options_.users ? options_.users : usermanager::Get();
}

// Free spins.

void Slotcommon::AddFreeSpin(std::int64_t userId, std::int64_t count, std::int64_t bet, bool fromAd) {
  {
    std::unique_lock lk(lock);
    auto& spins = userFreeSpins[userId];
    spins.freeSpinTime += count;
    spins.lastBetAmount = bet;
    spins.fromAd = fromAd;
  }
  // Stored for a player who is not in the game (a spin settled after the exit, perhaps after
  // the clean-up took the exit's mark): the clean-up drops these too. An exit's mark keeps its
  // time. Under the entries' lock, so an entry in between never finds a mark left behind.
  std::shared_lock lk(lockUser);
  if (userlist.count(userId) == 0) removingFreespins.MarkUnlessMarked(userId, clock_->Unix());
}

FreeSpin Slotcommon::UseFreeSpin(std::int64_t userId) {
  std::unique_lock lk(lock);
  auto it = userFreeSpins.find(userId);
  if (it == userFreeSpins.end() || it->second.freeSpinTime <= 0) return {};
  --it->second.freeSpinTime;
  return {true, it->second.lastBetAmount, it->second.fromAd};
}

FreeSpin Slotcommon::PeekFreeSpin(std::int64_t userId) const {
  std::shared_lock lk(lock);
  auto it = userFreeSpins.find(userId);
  if (it == userFreeSpins.end() || it->second.freeSpinTime <= 0) return {};
  return {true, it->second.lastBetAmount, it->second.fromAd};
}

std::int64_t Slotcommon::GetFreeSpinTime(std::int64_t userId) const {
  std::shared_lock lk(lock);
  auto it = userFreeSpins.find(userId);
  return it == userFreeSpins.end() ? 0 : it->second.freeSpinTime;
}

// Entry and exit.

void Slotcommon::OnUserEnter(std::int64_t userId) {
  {
    std::unique_lock lk(lockUser);
    userlist.insert(userId);
    removingFreespins.Clear(userId);
  }
  StartTask(SetStatus(slotSink, userId, gameId, 1, gameName), "Slotcommon.OnUserEnter status");
  StartTask(SetFriendStatus(userId, 1, gameName), "Slotcommon.OnUserEnter friend status");
}

void Slotcommon::OnUserExit(std::int64_t userId) {
  {
    std::unique_lock lk(lockUser);
    if (userlist.erase(userId) == 0) return;
    // Marked also without free spins: a spin still being settled may store some after this
    // exit, and the clean-up drops them with the rest.
    removingFreespins.Mark(userId, clock_->Unix());
  }
  StartTask(SetStatus(slotSink, userId, gameId, 0, gameName), "Slotcommon.OnUserExit status");
  StartTask(SetFriendStatus(userId, 0, gameName), "Slotcommon.OnUserExit friend status");
  StartTask(WriteExitRecord(slotSink, userId, gameId, gameName), "Slotcommon.OnUserExit money record");
  {
    std::unique_lock lk(lock);
    auto it = userFreeSpins.find(userId);
    if (it != userFreeSpins.end() && it->second.freeSpinTime <= 0) userFreeSpins.erase(it);
  }
}

void Slotcommon::checkRemoveUser() {
  const auto dropped = removingFreespins.TakeLeftBefore(clock_->Unix() - DELAY_REMOVE);
  if (dropped.empty()) return;
  std::unique_lock lk(lock);
  for (auto id : dropped) userFreeSpins.erase(id);
}

// Water pool and settlement.

asio::awaitable<std::int64_t> Slotcommon::GetControlType(std::int64_t userId) {
  auto info = slotSink->GetUserInfo(userId);
  if (!info) co_return 0;
  const std::int64_t control = co_await waterpool::GetControlType(info->GetUserGold(), true, 0);
  if (control == waterpool::PoolControl_Lose || control == waterpool::PoolControl_Win) co_return control;
  co_return 0;
}

asio::awaitable<MoneyWritten> Slotcommon::WriteResult(std::int64_t userId, std::int64_t bet, std::int64_t win,
                                                      bool isFree, bool fromAd, std::string resultDesc,
                                                      std::int64_t poolGameId) {
  const std::int64_t stake = isFree ? 0 : bet;
  const std::int64_t tax = Tax(taxRate, stake, win);
  const std::int64_t kind = !isFree ? 0 : (fromAd ? 2 : 1);

  auto users = Users();
  bool wasNewbie = false;
  if (users) wasNewbie = co_await users->IsNewbie(userId, gameId);

  const std::int64_t scoreType = gameId * 100 + 2 + kind;
  const MoneyWritten written = co_await slotSink->WriteMoney(userId, gameId, win - tax, tax, 2, scoreType, gameName);
  const bool paid = static_cast<bool>(written);
  if (!paid) {
    log::Error("Slotcommon.WriteResult [%s] settlement %s: user %d game %d stake %d win %d tax %d scoreType %d",
               gameName, written.Why(), userId, gameId, stake, win, tax, scoreType);
  }
  // From here on the spin counts what reached the balance: a settlement that was not written
  // leaves the stake taken and nothing won, in the pool, the counters and the records alike.
  const std::int64_t won = paid ? win : 0;
  StartTask(FeedWaterPool(slotSink, userId, bet, won, isFree, fromAd, poolGameId), "Slotcommon.WriteResult pool");

  std::int64_t level = 0;
  if (users) {
    level = co_await users->GetUserReturnLevel(userId, gameId, stake);
    co_await users->AddResult(userId, gameId, bet, won, isFree);
  }

  SpinRecord record;
  record.userId = userId;
  record.gameId = gameId;
  record.gameName = gameName;
  record.chipRoom = slotSink->IsChipRoom();
  record.paid = paid;
  record.win = won;
  record.stake = stake;
  record.tax = paid ? tax : 0;
  record.bet = bet;
  record.isFree = isFree;
  record.fromAd = fromAd;
  record.resultDesc = std::move(resultDesc);
  record.returnLevel = level;
  const bool chipRoom = record.chipRoom;
  StartTask(RecordSpin(std::move(record)), "Slotcommon.WriteResult record");

  bool isNewbie = false;
  if (users) isNewbie = co_await users->IsNewbie(userId, gameId);
  if (isNewbie != wasNewbie) {
    co_await SendBetLevel(userId);
    if (chipRoom) sendMessage(userId, Msg_Unlock_Bet, "");
  }
  co_return written;
}

// Bet levels and messages.

void Slotcommon::SetBetLevelManager(std::shared_ptr<const betlevel::BetLevelManager> manager) {
  std::lock_guard lk(levelMu);
  levelMgr.swap(manager);
}

std::shared_ptr<const betlevel::BetLevelManager> Slotcommon::BetLevelManager() const {
  std::lock_guard lk(levelMu);
  return levelMgr;
}

asio::awaitable<void> Slotcommon::SendBetLevel(std::int64_t userId) {
  auto mgr = BetLevelManager();
  if (!mgr) {
    log::Release("Slotcommon.sendBetLevel [%s] levelMgr == nil", gameName);
    co_return;
  }
  bool newbie = false;
  if (slotSink->IsChipRoom()) {
    if (auto users = Users()) newbie = co_await users->IsNewbie(userId, gameId);
  }
  sendMessage(userId, mgr->MsgId(), codec::json::Marshal(newbie ? mgr->NewbieLevels() : mgr->Levels()));
}

void Slotcommon::sendMessage(std::int64_t userId, std::int64_t msgId, std::string data) {
  slot_message msg;
  msg.MsgID = msgId;
  msg.Data = std::move(data);
  slotSink->SendGameCmd(userId, gameMessage, codec::json::Marshal(msg));
}

}  // namespace tidedeck::slotcommon
