#include "backend/micros/stub_table.h"

namespace tidedeck::stubtable {

namespace {

bool SameValue(const codec::Value& a, const codec::Value& b) {
  auto ia = a.GetInteger(), ib = b.GetInteger();
  return ia && ib ? *ia == *ib : a == b;  // integers in any wire width
}

}  // namespace

// The body holds the zero record's keys in order, the filled fields with their values and
// every other field as in the zero record.
void ExpectBody(const std::string& body, const Body& want) {
  codec::Value got, zero;
  ASSERT_FALSE(codec::msgpack::Decode(body, got)) << "undecodable body";
  ASSERT_FALSE(codec::msgpack::Decode(want.zero, zero));
  if (zero.IsNil()) {
    EXPECT_EQ(body, want.zero) << "a call without record sends nil";
    return;
  }
  ASSERT_EQ(got.type(), codec::Value::Type::Map);
  ASSERT_EQ(got.map().size(), zero.map().size()) << gofmt::Sprintf("%v", got);
  for (const auto& [key, value] : want.filled)
    EXPECT_NE(zero.Find(key), nullptr) << "the table fills " << key << ", which the record lacks";
  for (std::size_t i = 0; i < zero.map().size(); ++i) {
    const auto& key = zero.map()[i].key.bytes();
    EXPECT_EQ(got.map()[i].key.bytes(), key);
    const codec::Value* expected = &zero.map()[i].value;
    for (const auto& [k, v] : want.filled)
      if (k == key) expected = &v;
    EXPECT_TRUE(SameValue(got.map()[i].value, *expected))
        << key << ": sent " << gofmt::Sprintf("%v", got.map()[i].value) << ", want " << gofmt::Sprintf("%v", *expected);
  }
}

// Runs every row against the service on the harness's host: a call on the full reply, a
// failed call, and one more call after it.
void RunTable(const Service& svc, const std::vector<Row>& rows) {
  const std::string& service = svc.name;
  auto& h = testkit::ServiceHarness::Get();
  auto& host = h.Host();
  auto& pool = rpc::GetClientPool();
  h.Register(service);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    testkit::LogCapture logs;
    const std::string& reply = row.reply.empty() ? svc.reply : row.reply;
    const std::string line = !row.log.empty() ? row.log
                             : (svc.prefix_names_method ? service + "." + row.method : service) + " failed to call: ";
    host.Reply(service, row.method, reply);

    const std::size_t seen = host.CallCount();
    Error err("not set");
    // One-way frames reach the host after the call returned; count the ones that went out so
    // the row ends only once all of them arrived, and the next row reads its own.
    std::size_t sent = 0;
    auto call_stub = [&] {
      std::string result = testkit::Await(row.run(&err));
      if (!err) ++sent;
      return result;
    };
    EXPECT_EQ(call_stub(), row.ok);
    EXPECT_FALSE(err) << err.Message();
    ASSERT_TRUE(host.WaitForCalls(seen + 1));
    const auto call = host.Calls()[seen];
    EXPECT_EQ(call.service, service);
    EXPECT_EQ(call.method, row.method);
    EXPECT_EQ(call.oneway, row.oneway);
    ExpectBody(call.body, row.request);
    if (!row.before.empty()) {
      EXPECT_EQ(logs.Count(row.before), 1);
    }
    const auto client = pool.Peek(service);
    ASSERT_NE(client, nullptr);

    std::string failure_line;
    if (row.oneway) {
      // A one-way call fails only when its frame cannot go out: no server left.
      h.Unregister(service);
      EXPECT_TRUE(testkit::Eventually([&] {
        EXPECT_EQ(call_stub(), row.failed);
        return static_cast<bool>(err);
      }));
      h.Register(service);
      failure_line = line + "no server available for service " + service;
    } else {
      host.Script(service, row.method, testkit::FakeRpcHost::ErrorStatus("stub table failure", reply));
      EXPECT_EQ(testkit::Await(row.run(&err)), row.received ? row.ok : row.failed);
      EXPECT_TRUE(err);
      failure_line = line + "stub table failure";
    }
    EXPECT_EQ(logs.Count("[D]" + failure_line), 1) << logs.Text();
    EXPECT_EQ(logs.Count(" failed to call"), 1) << "one failure line";
    EXPECT_EQ(pool.Peek(service), row.keeps_client ? client : nullptr);

    // The next call works, on a new client or on the kept one.
    EXPECT_TRUE(testkit::Eventually([&] { return call_stub() == row.ok && !err; }));
    if (row.keeps_client) {
      EXPECT_EQ(pool.Peek(service), client);
    }
    if (row.oneway) {
      ASSERT_TRUE(host.WaitForCalls(seen + sent)) << "one-way frames sent: " << sent;
    }

    if (!row.oneway && (svc.lost_connection || row.received)) {
      testkit::LogCapture lost;
      host.Script(service, row.method, testkit::FakeRpcHost::DropConnection());
      EXPECT_EQ(testkit::Await(row.run(&err)), row.failed) << "nothing arrived";
      EXPECT_TRUE(err);
      EXPECT_EQ(lost.Count("[D]" + line + err.Message()), 1) << lost.Text();
      if (!row.keeps_client) {
        EXPECT_EQ(pool.Peek(service), nullptr);
      }
    }
  }
}

}  // namespace tidedeck::stubtable
