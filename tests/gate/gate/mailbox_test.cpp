// The session's mailbox on its own: the order of hand-over, the one-at-a-time rule and the
// refusals at the close.

#include "gate/gate/mailbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tidedeck::gate {
namespace {

// A loop that stays busy with every message whose name starts with "slow" until Next is called.
struct Loop final : MailboxLoop {
  std::vector<std::string> handled;
  int ended = 0;
  bool HandleItem(MailItem item) override {
    const std::string name = std::get<message::BaseMsg>(item).Msg;
    handled.push_back(name);
    return name.rfind("slow", 0) != 0;
  }
  void LoopEnded() override { ++ended; }
};

struct Sender {
  std::vector<std::string> log;  // "name:taken" or "name:refused", in the order told
  Mailbox::Taken For(std::string name) {
    return [this, name](bool taken) { log.push_back(name + (taken ? ":taken" : ":refused")); };
  }
};

MailItem Msg(std::string name) { return MailItem(message::BaseMsg{std::move(name), ""}); }

TEST(MailboxTest, OneItemAtATimeInTheOrderOffered) {
  Loop loop;
  Mailbox box(loop);
  Sender s;
  // Offers before the loop is ready wait; the ready loop takes them in order and stops at the
  // first one that keeps it busy.
  box.Offer(Msg("a"), s.For("a"));
  box.Offer(Msg("slow1"), s.For("slow1"));
  box.Offer(Msg("b"), s.For("b"));
  EXPECT_TRUE(s.log.empty());
  box.Next();
  EXPECT_EQ(loop.handled, (std::vector<std::string>{"a", "slow1"}));
  EXPECT_EQ(s.log, (std::vector<std::string>{"a:taken", "slow1:taken"}));
  // Ready again: the rest, and then an offer to a waiting loop is handled at once.
  box.Next();
  box.Offer(Msg("c"), s.For("c"));
  EXPECT_EQ(loop.handled, (std::vector<std::string>{"a", "slow1", "b", "c"}));
  EXPECT_EQ(s.log.back(), "c:taken");
  EXPECT_EQ(loop.ended, 0);
}

TEST(MailboxTest, CloseRefusesWaitingAndLaterOffersAndEndsTheLoopOnce) {
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "closed while the loop is busy" : "closed while the loop waits");
    Loop loop;
    Mailbox box(loop);
    Sender s;
    box.Next();
    if (busy) {
      box.Offer(Msg("slow"), s.For("slow"));
      box.Offer(Msg("queued"), s.For("queued"));
    }
    box.Close();
    box.Offer(Msg("late"), s.For("late"));
    if (busy) {
      EXPECT_EQ(loop.ended, 0) << "the message in hand is still being handled";
      box.Next();
      EXPECT_EQ(s.log, (std::vector<std::string>{"slow:taken", "queued:refused", "late:refused"}));
    } else {
      EXPECT_EQ(s.log, (std::vector<std::string>{"late:refused"}));
    }
    EXPECT_EQ(loop.ended, 1);
    box.Close();
    EXPECT_EQ(loop.ended, 1);
  }
}

}  // namespace
}  // namespace tidedeck::gate
