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
    log::Error("jackpot pool %d: settlement of user %d's share %d in %s outcome unknown: the share stays out of the "
               "pool",
               gameId_, userId, share, game);
  return true;
}

asio::awaitable<std::int64_t> Pool::Modify(std::int64_t change, std::int64_t userId, std::string desc,
                                           bool isChipRoom) {
  auto turn = co_await calls_.Lock();
  // Taken out in turn: a change that comes while these are in flight finds none to send again.
  std::vector<Change> held;
  {
    std::lock_guard lk(lock_);
    held.swap(held_);
  }
  for (Change& debit : held) co_await Send(std::move(debit));
  // (g++ 12 mishandles a braced temporary inside an awaited call: the change is named first.)
  Change now{change, userId, std::move(desc), isChipRoom};
  co_return co_await Send(std::move(now));
}

asio::awaitable<std::int64_t> Pool::Send(Change change) {
  Error call_error;
  const std::int64_t answer = co_await coreservice::ModifyJackpot(change.amount, gameId_, change.userId, change.desc,
                                                                  change.isChipRoom, &call_error);
  std::lock_guard lk(lock_);
  if (!call_error) {
    unsent_ -= change.amount;
    amount_ = answer + unsent_;
    co_return amount_;
  }
  // A lost answer may hide a change the core applied.
  const std::string_view what = (call_error.Unanswered() ? MoneyWritten::Unknown() : MoneyWritten::Refused()).Why();
  if (change.amount < 0) {
    // A debit is held, to go again before the next change; it stays out of the amount.
    log::Error("jackpot pool %d: ModifyJackpot of user %d's share %d in %s %s, the pool stays at %d and the share "
               "goes again with the next change: %v",
               gameId_, change.userId, -change.amount, change.desc, what, amount_, call_error);
    held_.push_back(std::move(change));
  } else {
    // A feed is no longer waiting for an answer, and the next one puts the amount right.
    unsent_ -= change.amount;
    log::Error("jackpot pool %d: ModifyJackpot %d %s, the pool stays at %d: %v", gameId_, change.amount, what,
               amount_, call_error);
  }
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
