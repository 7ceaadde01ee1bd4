#include "slots/slotcommon/jackpot.h"

#include <map>
#include <utility>

#include "backend/coreservice/command.h"
#include "base/log/log.h"

namespace tidedeck::slotcommon::jackpot {

namespace asio = boost::asio;

std::int64_t Pool::Amount() const {
  std::lock_guard lk(lock_);
  return amount_;
}

std::int64_t Pool::TakeShare(std::int64_t rate) {
  std::lock_guard lk(lock_);
  if (rate <= 0 || amount_ <= 0) return 0;
  const auto share = static_cast<std::int64_t>(static_cast<__int128>(amount_) * rate / 10000);
  amount_ -= share;
  unsent_ -= share;
  return share;
}

std::int64_t Pool::TakeRounded(std::int64_t unit) {
  std::lock_guard lk(lock_);
  if (unit <= 0 || amount_ < unit) return 0;
  const std::int64_t share = amount_ / unit * unit;
  amount_ -= share;
  unsent_ -= share;
  return share;
}

void Pool::Add(std::int64_t amount) {
  std::lock_guard lk(lock_);
  amount_ += amount;
  unsent_ += amount;
}

void Pool::Cancel(std::int64_t change) {
  std::lock_guard lk(lock_);
  amount_ -= change;
  unsent_ -= change;
}

bool Pool::KeepShare(std::int64_t share, const MoneyWritten& settled, std::int64_t userId, std::string_view game) {
  if (settled.how == MoneyWritten::How::kRefused) {
    Cancel(-share);
    return false;
  }
  if (settled.how == MoneyWritten::How::kUnknown)
    log::Error("jackpot pool %d: the share %d of user %d in %s stays out of the pool, its settlement's outcome is "
               "unknown",
               gameId_, share, userId, game);
  return true;
}

asio::awaitable<std::int64_t> Pool::Modify(std::int64_t change, std::int64_t userId, std::string desc,
                                           bool isChipRoom) {
  auto turn = co_await calls_.Lock();
  std::int64_t sent = change;
  {
    // Only calls in turn change resend_.
    std::lock_guard lk(lock_);
    sent += resend_;
  }
  Error call_error;
  const std::int64_t answer =
      co_await coreservice::ModifyJackpot(sent, gameId_, userId, std::move(desc), isChipRoom, &call_error);
  std::lock_guard lk(lock_);
  if (call_error) {
    // A debit stays waiting, for the next change to take along; a feed is no longer waiting
    // for an answer, and the next one puts the amount right.
    if (change < 0)
      resend_ += change;
    else
      unsent_ -= change;
    if (resend_ < 0)
      log::Error("jackpot pool %d: ModifyJackpot %d failed, the pool stays at %d and the debit %d goes with the next "
                 "change: %v",
                 gameId_, sent, amount_, -resend_, call_error);
    else
      log::Error("jackpot pool %d: ModifyJackpot %d failed, the pool stays at %d: %v", gameId_, sent, amount_,
                 call_error);
    co_return amount_;
  }
  resend_ = 0;
  unsent_ -= sent;
  amount_ = answer + unsent_;
  co_return amount_;
}

asio::awaitable<std::int64_t> Pool::Read(bool isChipRoom) {
  auto turn = co_await calls_.Lock();
  Error call_error;
  const std::int64_t answer = co_await coreservice::GetJackpotAmount(gameId_, isChipRoom, &call_error);
  std::lock_guard lk(lock_);
  if (call_error) {
    log::Error("jackpot pool %d: GetJackpotAmount failed, the pool stays at %d: %v", gameId_, amount_, call_error);
    co_return answer;
  }
  amount_ = answer + unsent_;
  co_return answer;
}

std::shared_ptr<Pool> ForGame(std::int64_t gameId) {
  static std::mutex mu;
  static std::map<std::int64_t, std::shared_ptr<Pool>> pools;
  std::lock_guard lk(mu);
  auto& pool = pools[gameId];
  if (!pool) pool = std::make_shared<Pool>(gameId);
  return pool;
}

}  // namespace tidedeck::slotcommon::jackpot
