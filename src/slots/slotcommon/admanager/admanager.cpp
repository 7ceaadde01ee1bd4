#include "slots/slotcommon/admanager/admanager.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "backend/transaction/shape.h"
#include "base/log/log.h"

namespace tidedeck::slotcommon::admanager {

namespace asio = boost::asio;
namespace sql = transaction::detail::sql;
using transaction::detail::Columns;
using transaction::detail::Outcome;
using transaction::detail::Recover;

// The manager and the rows of its two procedures. The coroutines below hold them in their
// frames, so they are not file-local (HACKING.md, "Unity build").
namespace admanager_detail {

class slotadmgr {
 public:
  explicit slotadmgr(bool isChipRoom) : isChipRoom_(isChipRoom) {}

  bool isChipRoom() const { return isChipRoom_; }

  std::optional<SlotConfig> Cached(std::int64_t gameId) const {
    std::shared_lock lk(lock_);
    auto it = configs_.find(gameId);
    if (it == configs_.end()) return std::nullopt;
    return it->second;
  }
  void Cache(std::int64_t gameId, SlotConfig config) {
    std::unique_lock lk(lock_);
    configs_[gameId] = config;
  }

 private:
  const bool isChipRoom_;
  mutable std::shared_mutex lock_;
  std::map<std::int64_t, SlotConfig> configs_;
};

// One row of WS_SlotUser_GetInfo; read says whether a whole row came.
struct GetInfoRow {
  std::int64_t winAmount = 0;
  std::int64_t usedAdCount = 0;
  SlotConfig config;
  bool read = false;
};

struct UseAdRow {
  std::int64_t retCode = 0;
  std::int64_t usedAdCount = 0;
};

}  // namespace admanager_detail

namespace {

using admanager_detail::GetInfoRow;
using admanager_detail::slotadmgr;
using admanager_detail::UseAdRow;

constexpr Recover kGetInfoRecover{"slotuser.getUserInfo transaction recover err %v", log::errorLevel};
constexpr Recover kUseAdRecover{"slotuser.useAd transaction recover err %v", log::errorLevel};

std::mutex g_mu;
std::shared_ptr<slotadmgr> g_mgr;

std::shared_ptr<slotadmgr> Manager() {
  std::lock_guard lk(g_mu);
  if (!g_mgr) log::Debug("slotadmgr not running, no advertisement figures");
  return g_mgr;
}

asio::awaitable<GetInfoRow> getUserInfo(std::int64_t userId, std::int64_t gameId) {
  auto st = sql::Proc("WS_SlotUser_GetInfo", {sql::Int("@UserID", userId), sql::Int("@GameId", gameId)});
  GetInfoRow row;
  transaction::detail::Reader read = [&row](const Columns& c) {
    c.Read({&row.winAmount, &row.usedAdCount, &row.config.totalAdCount, &row.config.freeSpinCount});
  };
  const Outcome outcome = co_await transaction::detail::Query(std::move(st), kGetInfoRecover, std::move(read));
  if (outcome != Outcome::kRead) co_return GetInfoRow{};
  row.read = true;
  co_return row;
}

asio::awaitable<UseAdRow> useAd(std::int64_t userId, std::int64_t gameId) {
  auto st = sql::Proc("WS_SlotUser_UseAd", {sql::Int("@UserID", userId), sql::Int("@GameID", gameId)});
  UseAdRow row;
  transaction::detail::Reader read = [&row](const Columns& c) { c.Read({&row.retCode, &row.usedAdCount}); };
  const Outcome outcome = co_await transaction::detail::Query(std::move(st), kUseAdRecover, std::move(read));
  if (outcome != Outcome::kRead) co_return UseAdRow{};
  co_return row;
}

// The game's figures from the database (user id 0), cached when a row came: a failed call
// must not leave the game without advertisements until the process ends.
asio::awaitable<SlotConfig> Refresh(std::shared_ptr<slotadmgr> mgr, std::int64_t gameId) {
  GetInfoRow row = co_await getUserInfo(0, gameId);
  if (row.read) mgr->Cache(gameId, row.config);
  co_return row.config;
}

}  // namespace

void Run(bool isChipRoom) {
  {
    std::lock_guard lk(g_mu);
    g_mgr = std::make_shared<slotadmgr>(isChipRoom);
  }
  log::Debug("slotadmgr running isChipRoom[%v]", isChipRoom);
}

asio::awaitable<SlotConfig> GetSlotConfig(std::int64_t gameId) {
  auto mgr = Manager();
  if (!mgr || mgr->isChipRoom()) co_return SlotConfig{};
  if (auto cached = mgr->Cached(gameId)) co_return *cached;
  SlotConfig config = co_await Refresh(mgr, gameId);
  co_return config;
}

asio::awaitable<SlotUserInfo> GetSlotUserInfo(std::int64_t userId, std::int64_t gameId) {
  auto mgr = Manager();
  if (!mgr) co_return SlotUserInfo{};
  GetInfoRow row = co_await getUserInfo(userId, gameId);
  if (userId == 0 && row.read) mgr->Cache(gameId, row.config);
  co_return SlotUserInfo{row.usedAdCount, row.winAmount};
}

asio::awaitable<UseAdResult> UseAd(std::int64_t userId, std::int64_t gameId) {
  auto mgr = Manager();
  if (!mgr || mgr->isChipRoom()) co_return UseAdResult{};
  UseAdRow row = co_await useAd(userId, gameId);
  if (row.retCode != 1) co_return UseAdResult{0, row.usedAdCount};
  // A counted view grants the game's spins per advertisement; figures not yet cached are read
  // now, so the view the database has counted is not answered with none.
  std::optional<SlotConfig> config = mgr->Cached(gameId);
  if (!config) {
    SlotConfig fresh = co_await Refresh(mgr, gameId);
    config = fresh;
  }
  co_return UseAdResult{config->freeSpinCount, row.usedAdCount};
}

}  // namespace tidedeck::slotcommon::admanager
