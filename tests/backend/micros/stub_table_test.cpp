#include "stub_table.h"

#include "backend/rpc/clientpool.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"

namespace tidedeck::micros::testing {
namespace {

using testkit::FakeRpcHost;

// A call of the service outside the stubs: its error tells whether the pooled client's
// discovery lists a server.
boost::asio::awaitable<Error> Probe(std::string service) {
  auto client = co_await rpc::GetClientPool().GetClient(service, rpc::ConsulAddr());
  auto result = co_await client->CallBytes("Probe", codec::msgpack::EncodeNil(), false);
  co_return result.error;
}

// Waits until the service's discovery has caught up with its registration.
bool WaitForServers(const std::string& service, bool registered) {
  return testkit::Eventually([&] {
    bool none = testkit::Await(Probe(service)).Message().starts_with("no server available");
    return none != registered;
  });
}

// Runs the stub while the failure is in place; checks the result, the call status, the one
// debug line and that the client was dropped.
void ExpectFailure(const StubRow& row, const std::string& result) {
  testkit::LogCapture logs;
  Error status;
  EXPECT_EQ(testkit::Await(row.call(&status)), result);
  ASSERT_TRUE(status);
  EXPECT_EQ(logs.Count("[D]" + row.log + status.Message()), 1) << logs.Text();
  EXPECT_EQ(logs.Count("failed to call"), 1) << "one failure line";
  EXPECT_EQ(rpc::GetClientPool().Peek(row.service), nullptr) << "the failed client is dropped";
}

TEST_P(StubTable, CallsTheMethodAndGivesTheFixedResults) {
  const StubRow& row = GetParam();
  auto& h = testkit::ServiceHarness::Get();
  h.Register(row.service);
  h.Host().Reply(row.service, row.method, row.oneway ? std::string() : row.reply);

  // A working call: the request as the service decodes it, the frame kind, the result.
  const std::size_t before = h.Host().CallCount();
  Error status;
  EXPECT_EQ(testkit::Await(row.call(&status)), row.result);
  EXPECT_FALSE(status) << status.Message();
  ASSERT_TRUE(h.Host().WaitForCalls(before + 1));
  const auto call = h.Host().Calls().at(before);
  EXPECT_EQ(call.service, row.service);
  EXPECT_EQ(call.method, row.method);
  EXPECT_EQ(call.oneway, row.oneway);
  EXPECT_EQ(row.sent.decoded(call), row.sent.fields);
  EXPECT_EQ(call.body, row.sent.bytes) << "every field of the request, in order";

  if (!row.oneway) {
    // A service error whose body holds the working answer.
    h.Host().Script(row.service, row.method, FakeRpcHost::ErrorStatus("refused", row.reply));
    ExpectFailure(row, row.received ? row.result : row.failed);
    // The connection lost after the request went out: nothing arrives.
    h.Host().Script(row.service, row.method, FakeRpcHost::DropConnection());
    ExpectFailure(row, row.failed);
  } else {
    // A one-way frame fails only when it cannot be sent: no server.
    h.Unregister(row.service);
    ASSERT_TRUE(WaitForServers(row.service, false));
    ExpectFailure(row, row.failed);
    h.Register(row.service);
    ASSERT_TRUE(WaitForServers(row.service, true));
  }
}

}  // namespace
}  // namespace tidedeck::micros::testing
