// A jackpot pool as the process sees it, against the fake core service holding the real pool.

#include "slots/slotcommon/jackpot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "backend/coreservice/client.h"
#include "backend/coreservice/records.h"
#include "backend/rpc/body.h"
#include "base/codec/json.h"
#include "slots/slotcommon/tasks.h"
#include "testkit/await.h"
#include "testkit/fake_core.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"

namespace tidedeck::slotcommon::jackpot {
namespace {

namespace asio = boost::asio;
using testkit::Await;

// The core's pool: a change is made when its call arrives and answered a little later, later
// for earlier calls, so calls made side by side are answered out of order. It notes how many
// calls were ever in flight at once.
class CorePool {
 public:
  explicit CorePool(std::int64_t start) : amount_(start) {
    auto& host = testkit::ServiceHarness::Get().Host();
    for (const char* cmd : {"GetJackpotAmount", "ModifyJackpot"})
      host.Handle(coreservice::kService, cmd, [this](const rpc::Message& m) { return Answer(m); });
  }
  // Hands the two commands back to a fake core of their own (the host serves the whole program).
  ~CorePool() { testkit::FakeCore restore; }
  std::int64_t amount() {
    std::lock_guard lk(mu_);
    return amount_;
  }
  int most_in_flight() const { return most_; }

 private:
  asio::awaitable<rpc::ServerResult> Answer(const rpc::Message& m) {
    const auto type = m.header.GetSerializeType();
    coreservice::Request req;
    EXPECT_FALSE(rpc::DecodeBody(type, m.payload, req));
    coreservice::JackPotModify_req q;
    codec::json::Unmarshal(req.Data, q);
    EXPECT_EQ(q.GameId, 7);
    const int now = ++in_flight_;
    most_ = std::max(most_.load(), now);
    coreservice::Reply reply;
    int delay = 0;
    {
      std::lock_guard lk(mu_);
      reply.Resp.RetCode = amount_ += q.Amount;
      delay = 5 - calls_++ % 5;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(delay));
    co_await timer.async_wait(asio::use_awaitable);
    --in_flight_;
    rpc::ServerResult out;
    EXPECT_FALSE(rpc::EncodeBody(type, reply, out.payload));
    co_return out;
  }

  testkit::FakeCore core_;  // the other commands
  std::mutex mu_;
  std::int64_t amount_;
  int calls_ = 0;
  std::atomic<int> in_flight_{0};
  std::atomic<int> most_{0};
};

// Winners on many threads at once: each share comes from what the one before left, so the
// shares are the pool's own sequence and nothing is paid twice.
TEST(JackpotPoolTest, WinnersAtOnceArePaidFromOneAmountEach) {
  CorePool core(2'000'000);
  Pool pool(7);
  EXPECT_EQ(Await(pool.Read(false)), 2'000'000);
  EXPECT_EQ(pool.TakeShare(100), 20'000);
  EXPECT_EQ(pool.TakeShare(100), 19'800) << "the second winner's share comes from what the first left";
  pool.Cancel(-19'800);
  EXPECT_EQ(pool.Amount(), 1'980'000) << "a share given back is in the pool again";
  EXPECT_EQ(Await(pool.Read(false)), 2'000'000);
  EXPECT_EQ(pool.Amount(), 1'980'000) << "a read keeps the share the core has not heard of";

  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::vector<std::int64_t>> shares(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&pool, &mine = shares[t]] {
      for (int i = 0; i < kEach; ++i) mine.push_back(pool.TakeShare(100));
    });
  for (auto& t : threads) t.join();

  std::vector<std::int64_t> all;
  for (const auto& s : shares) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.rbegin(), all.rend());
  std::vector<std::int64_t> expected;
  std::int64_t left = 1'980'000;
  for (int i = 0; i < kThreads * kEach; ++i) {
    expected.push_back(left / 100);
    left -= left / 100;
  }
  EXPECT_EQ(all, expected);
  EXPECT_EQ(pool.Amount(), left);
  EXPECT_EQ(Pool(7).TakeShare(100), 0) << "an empty pool pays nothing";
  EXPECT_EQ(pool.TakeShare(0), 0);
}

// Changes sent side by side reach the core one at a time, and every answer keeps the changes
// made here that it does not hold yet: in the end this process shows the core's amount.
TEST(JackpotPoolTest, CoreAnswersKeepTheChangesNotYetAnswered) {
  CorePool core(1'000'000);
  auto pool = std::make_shared<Pool>(7);
  Await(pool->Read(false));
  std::atomic<int> done{0};
  constexpr int kChanges = 40;
  for (int i = 0; i < kChanges; ++i) {
    std::int64_t change = 0;
    if (i % 4 == 0) {
      change = -pool->TakeShare(50);
    } else {
      change = 100 + i;
      pool->Add(change);
    }
    StartTask(
        [](std::shared_ptr<Pool> p, std::int64_t c, std::atomic<int>& n) -> boost::asio::awaitable<void> {
          co_await p->Modify(c, 1, "zorquinslot", false);
          ++n;
        }(pool, change, done),
        "jackpot test change");
    if (i == kChanges / 2) Await(pool->Read(false));  // in turn with the changes before it
  }
  ASSERT_TRUE(testkit::Eventually([&] { return done.load() == kChanges; }, std::chrono::seconds(20)));
  EXPECT_EQ(pool->Amount(), core.amount());
  EXPECT_EQ(core.most_in_flight(), 1);
}

// Only an answer sets the pool: a read or a change whose call fails, or whose answer is lost,
// leaves the amount as it was. A feed that failed is not counted again by the next answer; a
// debit (a share paid) that failed stays out of the pool and goes with the next change.
TEST(JackpotPoolTest, FailedCallsLeaveThePoolAndKeepTheDebits) {
  testkit::FakeCore core;
  core.Answer("GetJackpotAmount", {.RetCode = 500'000, .Data = ""});
  Pool pool(7);
  EXPECT_EQ(Await(pool.Read(false)), 500'000);
  EXPECT_EQ(pool.TakeShare(100), 5'000);

  core.Fail("GetJackpotAmount");
  EXPECT_EQ(Await(pool.Read(false)), 0) << "the failed call's value";
  EXPECT_EQ(pool.Amount(), 495'000);

  core.DropConnection("ModifyJackpot");
  EXPECT_EQ(Await(pool.Modify(-5'000, 1, "zorquinslot", false)), 495'000);
  EXPECT_EQ(pool.Amount(), 495'000);
  core.Fail("ModifyJackpot", 2);  // the held debit's call and the feed's
  pool.Add(300);
  EXPECT_EQ(Await(pool.Modify(300, 1, "zorquinslot", false)), 495'300);

  EXPECT_EQ(Await(pool.Read(false)), 500'000);
  EXPECT_EQ(pool.Amount(), 495'000) << "the core's amount without the lost feed and without the share";

  core.Answer("ModifyJackpot", {.RetCode = 495'100, .Data = ""});
  pool.Add(100);
  EXPECT_EQ(Await(pool.Modify(100, 1, "zorquinslot", false)), 495'100);
  std::vector<std::int64_t> sent;
  for (const auto& c : core.Calls("ModifyJackpot")) sent.push_back(c.Decode<coreservice::JackPotModify_req>().Amount);
  EXPECT_EQ(sent, (std::vector<std::int64_t>{-5'000, -5'000, 300, -5'000, 100}))
      << "the held debit goes before each change, in a call of its own";
  EXPECT_EQ(Await(pool.Read(false)), 500'000);
  EXPECT_EQ(pool.Amount(), 500'000) << "sent: the core's answer alone";
}

// A held debit is its winner's own call: sent again before the pool's next change with its own
// user, description and hall kind, never folded into the next winner's amount, and once per
// retry however many changes come while it is in flight. The line of a failed debit names user
// and share, and says "outcome unknown" when the answer was lost.
TEST(JackpotPoolTest, AHeldDebitGoesAgainInItsOwnCall) {
  testkit::FakeCore core;
  std::atomic<std::int64_t> held_by_core{1'000'000};
  core.Answer("GetJackpotAmount", [&](const testkit::FakeCore::Call&) {
    return coreservice::Response{.RetCode = held_by_core.load(), .Data = ""};
  });
  core.Answer("ModifyJackpot", [&](const testkit::FakeCore::Call& c) {
    return coreservice::Response{.RetCode = held_by_core += c.Decode<coreservice::JackPotModify_req>().Amount,
                                 .Data = ""};
  });
  auto pool = std::make_shared<Pool>(7);
  Await(pool->Read(false));
  testkit::LogCapture logs;

  const std::int64_t first = pool->TakeShare(100);
  ASSERT_EQ(first, 10'000);
  core.DropConnection("ModifyJackpot");
  Await(pool->Modify(-first, 5012, "zorquinslot", true));
  EXPECT_EQ(logs.Count("[E]jackpot pool 7: ModifyJackpot of user 5012's share 10000 in zorquinslot outcome unknown, "
                       "the pool stays at 990000 and the share goes again with the next change"),
            1)
      << logs.Text();

  // The held debit is refused once more; the next winner's share goes through on its own.
  const std::int64_t second = pool->TakeShare(100);
  core.Fail("ModifyJackpot");
  Await(pool->Modify(-second, 5013, "zumbraslot", false));
  EXPECT_EQ(logs.Count("[E]jackpot pool 7: ModifyJackpot of user 5012's share 10000 in zorquinslot refused"), 1)
      << logs.Text();

  // Three changes at once: the held debit goes once, before them.
  std::atomic<int> done{0};
  for (std::int64_t feed : {30, 40, 50}) {
    pool->Add(feed);
    StartTask(
        [](std::shared_ptr<Pool> p, std::int64_t c, std::atomic<int>& n) -> boost::asio::awaitable<void> {
          co_await p->Modify(c, 5000 + c, "feed", false);
          ++n;
        }(pool, feed, done),
        "jackpot test feed");
  }
  ASSERT_TRUE(testkit::Eventually([&] { return done.load() == 3; }));

  struct Sent {
    std::int64_t amount, userId;
    std::string desc;
    bool chips;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> sent;
  for (const auto& c : core.Calls("ModifyJackpot")) {
    auto q = c.Decode<coreservice::JackPotModify_req>();
    sent.push_back({q.Amount, q.UserId, q.Desc, q.IsChipRoom});
  }
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[0], (Sent{-10'000, 5012, "zorquinslot", true})) << "lost";
  EXPECT_EQ(sent[1], (Sent{-10'000, 5012, "zorquinslot", true})) << "refused";
  EXPECT_EQ(sent[2], (Sent{-9'900, 5013, "zumbraslot", false}));
  EXPECT_EQ(sent[3], (Sent{-10'000, 5012, "zorquinslot", true})) << "written";
  std::vector<std::int64_t> feeds;
  for (std::size_t i = 4; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].userId, 5000 + sent[i].amount);
    feeds.push_back(sent[i].amount);
  }
  std::sort(feeds.begin(), feeds.end());
  EXPECT_EQ(feeds, (std::vector<std::int64_t>{30, 40, 50}));
  EXPECT_EQ(held_by_core.load(), 1'000'000 - 10'000 - 9'900 + 120);
  EXPECT_EQ(pool->Amount(), held_by_core.load());
}

}  // namespace
}  // namespace tidedeck::slotcommon::jackpot
