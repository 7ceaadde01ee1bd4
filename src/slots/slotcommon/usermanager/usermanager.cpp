/*
 * Picks the return level of a player's next spin from that player's past results in the game.
 * AddUser loads the lifetime counts and builds the record, GetUserReturnLevel reads it before a
 * spin, AddResult updates it afterwards, and RemoveUser has the counts saved while the record
 * waits for housekeeping to drop it. A lifetime count is held twice, in the player's entry and in
 * the count manager, and AddResult raises both. The free functions at the end forward to the
 * manager that Run installed.
 */
#include "slots/slotcommon/usermanager/usermanager.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/periodic.h"
#include "base/utils/stop_signal.h"
#include "slots/slotcommon/tasks.h"

namespace tidedeck::slotcommon::usermanager {

namespace asio = boost::asio;

namespace {

// The weak pointer keeps the timer from holding the manager alive; once the manager is gone, a
// round does nothing.
asio::awaitable<void> HousekeepingRound(std::weak_ptr<slotusermgr> weak) {
  if (auto mgr = weak.lock()) mgr->checkRemoveUser();
  co_return;
}

// mgr is taken by value so that the coroutine frame keeps the manager alive until the save ends.
asio::awaitable<void> SaveCounts(std::shared_ptr<slotusermgr> mgr, std::int64_t userId) {
  co_await mgr->Counts().onUserExit(userId);
}

}  // namespace

slotusermgr::slotusermgr(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : SystemClock()),
      whitelist(options_.whitelist_path, {.log_failure = false}),
      newbieInfo(options_.newbie_path, {.keep_absent_keys = true, .log_failure = false}),
      userTotalCountMgr(options_.is_chip_room, options_.pool) {}

slotusermgr::~slotusermgr() {
  if (stop_) stop_->Stop();
}

// A second call does nothing. This can't be done in the constructor, where weak_from_this is still
// empty and the rounds would find no manager.
void slotusermgr::Start() {
  if (stop_) return;
  stop_ = std::make_shared<utils::StopSignal>(runtime::Default().Next().get_executor());
  std::weak_ptr<slotusermgr> weak = weak_from_this();
  utils::Round round = [weak] { return HousekeepingRound(weak); };
  utils::Every(stop_, options_.check_period, std::move(round),
               {.name = "slotusermgr.checkRemoveUser", .first_at_once = true});
}

// Settings.

void slotusermgr::loadWhitelist() {
  if (Error err = whitelist.Load()) log::Release("slotusermgr.loadWhitelist failed %v", err);
}

void slotusermgr::loadNewbieInfo() {
  if (Error err = newbieInfo.Load()) log::Release("slotusermgr.loadNewbieInfo failed %v", err);
  newbie_info info = *newbieInfo.Get();
  if (info.SetCount == 0) info.SetCount = 10;
  if (info.LowestAmount == 0) info.LowestAmount = newbie_lowest_amount;
  log::Debug("slotusermgr newbieInfo %v", info);
  newbieInfo.Set(info);
}

bool slotusermgr::inWhitelist(std::int64_t userId) const {
  auto list = whitelist.Get();
  return std::find(list->begin(), list->end(), userId) != list->end();
}

// Housekeeping.

void slotusermgr::checkRemoveUser() {
  loadWhitelist();
  loadNewbieInfo();
  // At clock time 10000 the cutoff is 8200. The exit marks are taken before the manager's lock, so
  // the two locks are not nested.
  const auto dropped = removingUsers.TakeLeftBefore(clock_->Unix() - remove_interval);
  if (dropped.empty()) return;
  std::unique_lock lk(lock);
  for (auto id : dropped) userlist.erase(id);
}

// Players.

usergame slotusermgr::newGame(std::int64_t userId, std::int64_t gameId) const {
  usergame g;
  g.gameId = gameId;
  // A loaded player without spins in the game has the known count 0; counts not loaded or not
  // readable leave countKnown false.
  if (auto count = userTotalCountMgr.peekTotalCount(userId, gameId)) {
    g.totalBetCount = *count;
    g.countKnown = true;
  }
  return g;
}

std::shared_ptr<slotusermgr::slotuser> slotusermgr::findUser(std::int64_t userId) const {
  std::shared_lock lk(lock);
  auto it = userlist.find(userId);
  return it == userlist.end() ? nullptr : it->second;
}

asio::awaitable<std::shared_ptr<slotusermgr::slotuser>> slotusermgr::getUser(std::int64_t userId) {
  if (userId == 0) co_return nullptr;
  if (auto user = findUser(userId)) co_return user;
  co_await userTotalCountMgr.onUserEnter(userId);
  co_return keepUser(userId);
}

// The record is built without the manager's lock because newGame takes the count manager's. If two
// tasks build one at the same time, try_emplace keeps the first and both get it.
std::shared_ptr<slotusermgr::slotuser> slotusermgr::keepUser(std::int64_t userId) {
  if (auto user = findUser(userId)) return user;
  log::Debug("newSlotUser %d loading games", userId);
  auto user = std::make_shared<slotuser>();
  user->userId = userId;
  for (std::int64_t gameId : slot_ids) user->games.emplace(gameId, newGame(userId, gameId));
  std::unique_lock lk(lock);
  return userlist.try_emplace(userId, std::move(user)).first->second;
}

asio::awaitable<void> slotusermgr::refreshCount(const std::shared_ptr<slotuser>& user, std::int64_t gameId) {
  {
    std::shared_lock lk(user->lock);
    auto it = user->games.find(gameId);
    if (it == user->games.end() || it->second.countKnown) co_return;
  }
  auto count = co_await userTotalCountMgr.getTotalCount(user->userId, gameId);
  if (!count) co_return;
  std::unique_lock lk(user->lock);
  auto it = user->games.find(gameId);
  if (it == user->games.end() || it->second.countKnown) co_return;
  // Assigned, not added: spins made while the count was unknown also went into the count manager.
  // With 1520 stored and 3 spins this session, 3 becomes 1523.
  it->second.totalBetCount = *count;
  it->second.countKnown = true;
}

asio::awaitable<void> slotusermgr::AddUser(std::int64_t userId) {
  if (userId == 0) co_return;
  // Cleared before the wait, so that a housekeeping round during the load does not drop the record
  // for the old exit.
  removingUsers.Clear(userId);
  // The counts are loaded once, here; the record is then made from them.
  co_await userTotalCountMgr.onUserEnter(userId);
  keepUser(userId);
}

void slotusermgr::RemoveUser(std::int64_t userId) {
  if (userId == 0) return;
  // The record itself stays, so a player who returns before it is dropped goes on with the same
  // counters and level.
  removingUsers.Mark(userId, clock_->Unix());
  StartTask(SaveCounts(shared_from_this(), userId), "count_manager.onUserExit");
}

void slotusermgr::SetMaxNoneFreeCount(std::int64_t gameId, std::int64_t count) {
  std::unique_lock lk(lock);
  maxNoneFreeCount[gameId] = count;
}

asio::awaitable<std::int64_t> slotusermgr::GetUserReturnLevel(std::int64_t userId, std::int64_t gameId,
                                                              std::int64_t betAmount) {
  if (inWhitelist(userId)) co_return SlotReturnLevel_WhiteList;
  auto user = co_await getUser(userId);
  if (!user) co_return SlotReturnLevel_Low;
  co_await refreshCount(user, gameId);
  std::int64_t limit = 0;
  {
    std::shared_lock lk(lock);
    if (auto it = maxNoneFreeCount.find(gameId); it != maxNoneFreeCount.end()) limit = it->second;
  }
  const auto newbie = newbieInfo.Get();

  std::unique_lock lk(user->lock);
  auto it = user->games.find(gameId);
  if (it == user->games.end()) co_return SlotReturnLevel_Low;
  usergame& g = it->second;
  // With a limit of 50, this level applies from 50 paid spins in a row until AddResult records a
  // free one. currentLevel is left as it was.
  if (limit != 0 && g.noneFreeContinueCount >= limit) co_return SlotReturnLevel_Free;
  // Counts that could not be read count as none for now: only this session's spins.
  if (newbie->LowestAmount >= betAmount && newbie->SetCount >= g.totalBetCount) co_return SlotReturnLevel_Newbie;
  // The rate is worked out at 10, 20, 30 spins and so on; in between, the last level holds.
  // betAmount is 0 after free spins alone and would divide by zero.
  if (g.betCount < 10 || g.betAmount == 0 || g.betCount % 10 != 0) co_return g.currentLevel;
  // On stakes of 1000, wins of 790 give 79 and level High, 950 give 95 and Low, and 80 to 94 keep
  // the level. The 128-bit product keeps winAmount * 100 from overflowing; the division drops
  // fractions, so 94.9 counts as 94.
  const auto rate = static_cast<std::int64_t>(static_cast<__int128>(g.winAmount) * 100 / g.betAmount);
  if (rate >= 95) {
    g.currentLevel = SlotReturnLevel_Low;
  } else if (rate < 80) {
    g.currentLevel = SlotReturnLevel_High;
  }
  co_return g.currentLevel;
}

asio::awaitable<void> slotusermgr::AddResult(std::int64_t userId, std::int64_t gameId, std::int64_t betAmount,
                                             std::int64_t winAmount, bool isFree) {
  auto user = co_await getUser(userId);
  if (!user) co_return;
  // Made before the player's lock is taken, as it needs the count manager's. It is used only for a
  // game without an entry, such as one not in slot_ids.
  const usergame fresh = newGame(userId, gameId);
  {
    std::unique_lock lk(user->lock);
    usergame& g = user->games.try_emplace(gameId, fresh).first->second;
    // A free spin adds its win but no stake, so a winning one raises the rate.
    if (isFree) {
      ++g.freeCount;
      g.noneFreeContinueCount = 0;
    } else {
      g.betAmount += betAmount;
      ++g.noneFreeContinueCount;
    }
    g.winAmount += winAmount;
    ++g.betCount;
    ++g.totalBetCount;
  }
  co_await userTotalCountMgr.addTotalCountMulti(userId, gameId, 1);
}

asio::awaitable<bool> slotusermgr::IsNewbie(std::int64_t userId, std::int64_t gameId) {
  auto user = co_await getUser(userId);
  if (!user) {
    log::Debug("slotusermgr.isNewbieUser %d not exist", userId);
    co_return false;
  }
  co_await refreshCount(user, gameId);
  const auto newbie = newbieInfo.Get();
  std::shared_lock lk(user->lock);
  auto it = user->games.find(gameId);
  if (it == user->games.end()) co_return true;
  if (newbie->LowestAmount < 0) co_return false;
  // The limit is inclusive: with SetCount 10, a player with 10 spins is still a newbie and one
  // with 11 is not.
  co_return newbie->SetCount >= it->second.totalBetCount;
}

std::optional<usergame> slotusermgr::Game(std::int64_t userId, std::int64_t gameId) const {
  auto user = findUser(userId);
  if (!user) return std::nullopt;
  std::shared_lock lk(user->lock);
  auto it = user->games.find(gameId);
  if (it == user->games.end()) return std::nullopt;
  return it->second;
}

// The process's manager.

namespace {
std::mutex g_mu;
std::shared_ptr<slotusermgr> g_mgr;
}  // namespace

std::shared_ptr<slotusermgr> Run(Options options) {
  auto mgr = std::make_shared<slotusermgr>(std::move(options));
  {
    std::lock_guard lk(g_mu);
    g_mgr = mgr;
  }
  log::Debug("slotusermgr running");
  mgr->Start();
  return mgr;
}

// The returned copy keeps the manager alive across the caller's awaits, even if Run installs
// another.
std::shared_ptr<slotusermgr> Get() {
  std::lock_guard lk(g_mu);
  return g_mgr;
}

asio::awaitable<void> AddUser(std::int64_t userId) {
  if (auto mgr = Get()) co_await mgr->AddUser(userId);
}

void RemoveUser(std::int64_t userId) {
  if (auto mgr = Get()) mgr->RemoveUser(userId);
}

asio::awaitable<std::int64_t> GetUserReturnLevel(std::int64_t userId, std::int64_t gameId, std::int64_t betAmount) {
  return GetUserReturnLevel(nullptr, userId, gameId, betAmount);
}

// users is taken by value so that the coroutine owns its manager while it is suspended.
asio::awaitable<std::int64_t> GetUserReturnLevel(std::shared_ptr<slotusermgr> users, std::int64_t userId,
                                                 std::int64_t gameId, std::int64_t betAmount) {
  if (!users) users = Get();
  if (!users) co_return SlotReturnLevel_Low;
  co_return co_await users->GetUserReturnLevel(userId, gameId, betAmount);
}

asio::awaitable<void> AddResult(std::int64_t userId, std::int64_t gameId, std::int64_t betAmount,
                                std::int64_t winAmount, bool isFree) {
  if (auto mgr = Get()) co_await mgr->AddResult(userId, gameId, betAmount, winAmount, isFree);
}

asio::awaitable<bool> IsNewbie(std::int64_t userId, std::int64_t gameId) {
  auto mgr = Get();
  if (!mgr) co_return false;
  co_return co_await mgr->IsNewbie(userId, gameId);
}

void SetMaxNoneFreeCount(std::int64_t gameId, std::int64_t count) { SetMaxNoneFreeCount(nullptr, gameId, count); }

void SetMaxNoneFreeCount(const std::shared_ptr<slotusermgr>& users, std::int64_t gameId, std::int64_t count) {
  if (auto mgr = users ? users : Get()) mgr->SetMaxNoneFreeCount(gameId, count);
}

}  // namespace tidedeck::slotcommon::usermanager
