/*
 * Starts the complete gate against a test Redis and fake database and core services, then checks
 * each part from outside. A websocket ping shows that the gate answers, the monitor's page must
 * count that one session, and a message published in Redis must reach the application. At the end
 * the client closes and the test waits until no session is left.
 */
#include "gate/gateframe/gateframe.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "gate/gate/gate.h"
#include "testkit/fake_core.h"
#include "testkit/fake_dbengine.h"
#include "testkit/redis_server.h"
#include "testkit/test_sink.h"
#include "testkit/wait.h"
#include "testkit/ws_client.h"

namespace tidedeck::gateframe {
namespace {

// The whole start: Redis pool, gate on the sink's port, monitor on the port plus 100 and the
// platform channel's subscription.
TEST(GateframeTest, RunStartsTheGateTheMonitorAndTheChannel) {
  testkit::RedisServer redis;
  testkit::FakeDbEngine db;
  testkit::FakeCore core;
  auto sink = std::make_shared<testkit::TestSink>();
  // Both ports must be free, as the monitor takes the second one.
  const int port = testkit::FreePortPair(100);
  sink->Configure([&](testkit::TestSink::Settings& s) { s.ServerPort = port; });
  gateframe::Run(sink, redis.Address(), "", 0, "");

  testkit::WSClient c;
  testkit::WSDialOptions options;
  options.port = port;
  ASSERT_FALSE(c.Connect(options));
  auto [echo, err] = c.Exchange(R"({"Msg":"ping","Data":"1"})");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(echo, R"({"Msg":"ping","Data":"1"})");

  // -1 tells a page that was never read from a real count of 0.
  std::int64_t sessions = -1;
  EXPECT_TRUE(testkit::Eventually([&] {
    auto [reply, herr] = testkit::HTTPRequest("127.0.0.1", port + 100, "GET", "/debug/vars");
    if (herr || reply.status != 200) return false;
    sessions = boost::json::parse(reply.body).as_object().at("sessions").as_int64();
    return true;
  }));
  EXPECT_EQ(sessions, 1);

  // Redis delivers a published message only to those subscribed at that moment, so the test waits
  // for the one subscriber first.
  ASSERT_TRUE(testkit::Eventually([&] { return redis.Command({"PUBSUB", "NUMSUB", "brelt_channel"}) == "brelt_channel\n1"; }));
  redis.Command({"PUBLISH", "brelt_channel", R"({"Message":"RefreshRedisConfig","Data":"x"})"});
  EXPECT_TRUE(sink->WaitFor("OnPlatformConfig", 1));
  EXPECT_EQ(sink->Ops().back(), "OnPlatformConfig x");

  ASSERT_FALSE(c.Close());
  EXPECT_TRUE(testkit::Eventually([] { return gate::GetUserCount() == 0; }));
}

}  // namespace
}  // namespace tidedeck::gateframe
