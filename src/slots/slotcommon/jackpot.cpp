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

asio::awaitable<std::int64_t> Pool::Modify(std::int64_t change, std::int64_t userId, std::string desc,
                                           bool isChipRoom) {
  auto turn = co_await calls_.Lock();
  Error call_error;
  const std::int64_t answer =
      co_await coreservice::ModifyJackpot(change, gameId_, userId, std::move(desc), isChipRoom, &call_error);
  std::lock_guard lk(lock_);
  // Answered or not, the change is no longer waiting for an answer; an answer that never came
  // leaves the amount as it is, and the next one puts it right.
  unsent_ -= change;
  if (call_error) {
    log::Error("jackpot pool %d: ModifyJackpot %d failed, the pool stays at %d: %v", gameId_, change, amount_,
               call_error);
    co_return amount_;
  }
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
