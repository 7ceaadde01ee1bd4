#include "backend/micros/common/stub.h"

#include <gtest/gtest.h>

#include "backend/micros/platformconfig/platformconfig.h"
#include "backend/rpc/clientpool.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"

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

}  // namespace
}  // namespace tidedeck::micros
