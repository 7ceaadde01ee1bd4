#pragma once
// A session's mailbox: the unbuffered hand-over from the session's reader and event queue to
// its loop. Used on the session's executor only.
//
// A sender offers one item and is told when the loop took it (true) or that the mailbox is
// closed (false). The loop takes one item at a time, in the order offered, and the next one
// only once it has handled the last. The reader offers its next message only after the last
// was taken, so it is never more than one message ahead. An empty mailbox holds no memory.

#include <functional>
#include <list>
#include <memory>
#include <variant>

#include "gate/message/message.h"

namespace tidedeck::event {
class IEventChan;
}

namespace tidedeck::gate {

// What the reader and the event queue hand to the session loop.
using MailItem = std::variant<message::BaseMsg, std::shared_ptr<event::IEventChan>>;

// The loop's side of a mailbox.
class MailboxLoop {
 public:
  // Handles one item. true: handled, the next may follow at once; false: the loop calls
  // Mailbox::Next itself once it is ready again, or has ended on its own.
  virtual bool HandleItem(MailItem item) = 0;
  // The mailbox is closed and the loop has nothing in hand: the loop is over.
  virtual void LoopEnded() = 0;

 protected:
  ~MailboxLoop() = default;
};

class Mailbox {
 public:
  using Taken = std::function<void(bool taken)>;

  explicit Mailbox(MailboxLoop& loop) : loop_(loop) {}
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Offers one item; taken(true) once the loop took it, taken(false) when the mailbox is or
  // gets closed first.
  void Offer(MailItem item, Taken taken);
  // The loop is ready for the next item.
  void Next();
  // Refuses every waiting and later offer; a loop that waits for an item is over.
  void Close();

 private:
  struct Offered {
    MailItem item;
    Taken taken;
  };
  MailboxLoop& loop_;
  std::list<Offered> offers_;  // waiting senders, oldest first
  bool waiting_ = false;       // the loop waits for an item
  bool closed_ = false;
};

}  // namespace tidedeck::gate
