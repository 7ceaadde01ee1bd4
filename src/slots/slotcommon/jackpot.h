#pragma once
// A jackpot pool of the core service ("GetJackpotAmount" / "ModifyJackpot"), as this process
// sees it. Every reader and winner of one pool in the process goes through its one Pool, so two
// winners are never paid from the same amount: a winner's share is taken from the amount at
// once, under the pool's lock, and the core service hears of it afterwards.
//
//   auto pool = slotcommon::jackpot::ForGame(0);      // the line slots' and the hall's pool
//   std::int64_t won = pool->TakeShare(bonusRate);     // bonusRate / 10000 of the pool, now
//   StartTask(pool->Modify(-won, userId, "zorquinslot", chips), "...");   // then the core
//   std::int64_t shown = pool->Amount();               // what a client is shown
//   std::int64_t fresh = co_await pool->Read(chips);   // the core's amount (the hall's query)
//
// The amount is the core's last answer plus the changes made here since that the core has not
// answered yet. The core calls of a pool are made one at a time, in the order they were
// started, so each answer holds every earlier change of this process and the changes still
// waiting are exactly the ones it lacks. A call that fails or gets no answer leaves the amount
// as it was (with an error line naming the pool): only an answer sets it. A debit (a share
// paid) whose call failed is held and goes again with the pool's next change, in a call of its
// own that names its winner, so no later answer brings the share back and the core's record
// says who took each share; a feed whose call failed is dropped.
//
// After a winner's settlement, KeepShare says what becomes of the share:
//
//   if (pool->KeepShare(won, settled, userId, "zorquinslot")) StartTask(pool->Modify(-won, ...), "...");

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/utils/async_mutex.h"
#include "slots/slotcommon/slot_sink.h"

namespace tidedeck::slotcommon::jackpot {

class Pool {
 public:
  explicit Pool(std::int64_t gameId) : gameId_(gameId) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::int64_t GameId() const { return gameId_; }

  // The pool as this process knows it.
  std::int64_t Amount() const;

  // A winner's share, rate in units of 1/10000 of the pool, taken from the amount at once;
  // 0 for a rate of 0 or less or a pool of 0 or less. Send it with Modify(-share, ...), or give
  // it back with Cancel(-share) when it was not paid.
  std::int64_t TakeShare(std::int64_t rate);
  // A winner's whole pool cut down to a multiple of unit, taken at once like a share; 0 for a
  // pool below unit or a unit of 0 or less.
  std::int64_t TakeRounded(std::int64_t unit);
  // Adds a feed (or any change) to the amount at once; send it with Modify(amount, ...).
  void Add(std::int64_t amount);
  // Undoes a change made here that will not be sent.
  void Cancel(std::int64_t change);
  // A winner's share worked out from the amount, share(amount), taken at once like TakeShare
  // (kept between 0 and the amount); 0 for a pool of 0 or less.
  template <class Share>
  std::int64_t TakeBy(Share&& share) {
    std::lock_guard lk(lock_);
    if (amount_ <= 0) return 0;
    const std::int64_t taken = std::clamp<std::int64_t>(share(amount_), 0, amount_);
    amount_ -= taken;
    unsent_ -= taken;
    return taken;
  }

  // After the settlement of a spin that took share from this pool: true when its debit is to be
  // sent (Modify(-share, ...)), that is when the settlement was written or its outcome is
  // unknown. An unknown outcome also writes an error line naming the share: it stays out of the
  // pool, so the same money is never paid to a second winner, and an operator can give it back
  // when the credit was not applied. A refused settlement gives the share back (Cancel): false.
  bool KeepShare(std::int64_t share, const MoneyWritten& settled, std::int64_t userId, std::string_view game);

  // Sends a change made with TakeShare or Add to the core service ("ModifyJackpot" with this
  // pool's game id); its answer, with the changes still unanswered on top, becomes the amount,
  // which is returned. The debits held from failed calls go first, each again in its own call
  // with its own winner, description and hall kind. When a call fails a debit (change below 0)
  // is held for the next change (an error line names user and share: "outcome unknown" when
  // the answer was lost, for the core may have applied it); a feed is dropped.
  boost::asio::awaitable<std::int64_t> Modify(std::int64_t change, std::int64_t userId, std::string desc,
                                              bool isChipRoom);
  // Reads the core's amount ("GetJackpotAmount"), in turn with the changes; the amount then
  // follows it as after Modify. Returns the core's answer (0 after a failed call).
  boost::asio::awaitable<std::int64_t> Read(bool isChipRoom);

 private:
  // A change on its way to the core: the amount and what the call says of it.
  struct Change {
    std::int64_t amount = 0;
    std::int64_t userId = 0;
    std::string desc;
    bool isChipRoom = false;
  };
  // One "ModifyJackpot" call, in turn; returns the amount.
  boost::asio::awaitable<std::int64_t> Send(Change change);

  const std::int64_t gameId_;
  mutable std::mutex lock_;
  std::int64_t amount_ = 0;   // the core's last answer plus unsent_
  std::int64_t unsent_ = 0;   // changes made here that the core has not answered yet
  std::vector<Change> held_;  // of those, debits whose call failed: sent again before the next change
  utils::AsyncMutex calls_;   // one core call at a time, in arrival order
};

// The process's pool of a game id, made at its first use: game id 0 is the pool of the two line
// slots and of the hall's jackpot query.
std::shared_ptr<Pool> ForGame(std::int64_t gameId);

}  // namespace tidedeck::slotcommon::jackpot
