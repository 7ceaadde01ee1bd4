#include "backend/micros/common/stub.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <vector>

#include "backend/micros/dbengine/dbengine.h"
#include "backend/micros/platformconfig/platformconfig.h"
#include "backend/rpc/clientpool.h"
#include "backend/transaction/write_money.h"
#include "base/runtime/runtime.h"
#include "testkit/await.h"
#include "testkit/fake_dbengine.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"

namespace tidedeck::micros {
namespace {

namespace pc = platformconfig;

TEST(StubTest, SuccessFailureAndCallStatus) {
  auto& h = testkit::ServiceHarness::Get();
  const std::size_t calls_before = h.Host().CallCount();  // other tests of this program share the host
  h.Register(pc::kService);
  h.Host().Handle<pc::Request, pc::Response>(pc::kService, "GetConfig", [](const pc::Request& q, pc::Response& p) {
    p.Data = "value of " + q.Name;
    return Error();
  });

  Error status;
  EXPECT_EQ(testkit::Await(pc::GetConfig("hall_config", &status)), "value of hall_config");
  EXPECT_FALSE(status);
  ASSERT_NE(rpc::GetClientPool().Peek(pc::kService), nullptr);

  // A service error: the failure value, the debug line, the status, and the pooled client dropped.
  testkit::LogCapture logs;
  h.Host().Script(pc::kService, "GetConfig", testkit::FakeRpcHost::ErrorStatus("no such key"));
  EXPECT_EQ(testkit::Await(pc::GetConfig("hall_config", &status)), "");
  EXPECT_TRUE(status);
  EXPECT_EQ(logs.Count("platformconfig failed to call: no such key"), 1u);
  EXPECT_EQ(rpc::GetClientPool().Peek(pc::kService), nullptr);

  // The next call makes a new client and succeeds; a reply holding "" is not a failed call.
  h.Host().Reply(pc::kService, "GetConfig", "\x82\xa4" "Data\xa0\xa4List\xc0");
  EXPECT_EQ(testkit::Await(pc::GetConfig("x", &status)), "");
  EXPECT_FALSE(status);

  // One-way: the frame is sent and the call returns without a reply.
  h.Host().Reply(pc::kService, "SetConfig", "");
  testkit::Await(pc::SetConfig("hall_config", "{}", &status));
  EXPECT_FALSE(status);
  ASSERT_TRUE(h.Host().WaitForCalls(calls_before + 4));
  auto calls = h.Host().Calls();
  EXPECT_TRUE(calls.back().oneway);
  EXPECT_EQ(calls.back().method, "SetConfig");
  auto req = calls.back().Decode<pc::Request>();
  EXPECT_EQ(req.Name, "hall_config");
  EXPECT_EQ(req.Value, "{}");
}

// A failed call drops its service's client, but the calls that client already sent finish on
// their connections: money writes waiting on the database engine are answered and count as
// written, whether another player's call got an error-status reply or had its own connection
// closed; the next call goes out on a new connection.
TEST(StubTest, CallsInFlightFinishWhenTheirClientIsDropped) {
  namespace db = testkit::db;
  using testkit::FakeRpcHost;
  transaction::Run();
  testkit::FakeDbEngine engine;
  auto& h = testkit::ServiceHarness::Get();
  engine.Default("Game_Money_WriteMoney", db::Rows({{db::Int(900), db::Int(1)}}));
  auto& rt = runtime::Default();
  ASSERT_GE(rt.Size(), 2u);
  struct Case {
    const char* what;
    FakeRpcHost::Failure failure;
  };
  const Case cases[] = {{"error-status reply", FakeRpcHost::ErrorStatus("busy")},
                        {"closed connection", FakeRpcHost::DropConnection()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    constexpr int kWrites = 6;
    auto latch = std::make_shared<FakeRpcHost::Latch>();
    h.Host().Script(dbengine::kService, "ExecuteRs", FakeRpcHost::HoldUntil(latch), kWrites);
    std::vector<std::future<transaction::WriteResult>> writes;
    for (int i = 0; i < kWrites; ++i)
      writes.push_back(boost::asio::co_spawn(rt.At(0).get_executor(),
                                             transaction::WriteMoneySync(7, 87, 100, 0, 1, 8701, "slot", "1.2.3.4"),
                                             boost::asio::use_future));
    ASSERT_TRUE(testkit::Eventually([&] { return latch->Arrived() == kWrites; }));
    const auto accepted = h.Host().Server().AcceptCount();

    h.Host().Script(dbengine::kService, "Execute", c.failure);
    Error failed;
    utils::BlockOn(rt.At(1).get_executor(), dbengine::Execute("update x", &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(rpc::GetClientPool().Peek(dbengine::kService), nullptr);

    latch->Open();
    for (auto& w : writes) {
      transaction::WriteResult r = w.get();
      EXPECT_TRUE(r.ok);
      EXPECT_FALSE(r.unknown);
      EXPECT_EQ(r.Balance, 900);
    }
    EXPECT_TRUE(testkit::Await(transaction::WriteMoneySync(7, 87, 100, 0, 1, 8701, "slot", "1.2.3.4")).ok);
    EXPECT_GT(h.Host().Server().AcceptCount(), accepted);
  }
}

}  // namespace
}  // namespace tidedeck::micros
