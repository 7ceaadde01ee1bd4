/*
 * Hands an item straight to a waiting loop, else queues it for Next to drain in order.
 */
#include "gate/gate/mailbox.h"

#include <utility>

namespace tidedeck::gate {

void Mailbox::Offer(MailItem item, Taken taken) {
  if (closed_) {
    taken(false);
    return;
  }
  if (!waiting_ || !offers_.empty()) {
    offers_.push_back({std::move(item), std::move(taken)});
    return;
  }
  // Cleared first, so an Offer made inside taken queues instead of re-entering HandleItem.
  waiting_ = false;
  taken(true);
  if (loop_.HandleItem(std::move(item))) Next();
}

void Mailbox::Next() {
  for (;;) {
    if (closed_) {
      loop_.LoopEnded();
      return;
    }
    if (offers_.empty()) {
      waiting_ = true;
      return;
    }
    Offered offer = std::move(offers_.front());
    offers_.pop_front();
    offer.taken(true);
    if (!loop_.HandleItem(std::move(offer.item))) return;
  }
}

void Mailbox::Close() {
  closed_ = true;
  // Swapped out so callbacks cannot alter the list being walked; closed_ already refuses their new
  // offers.
  std::list<Offered> refused;
  refused.swap(offers_);
  for (auto& offer : refused) offer.taken(false);
  if (std::exchange(waiting_, false)) loop_.LoopEnded();
}

}  // namespace tidedeck::gate
