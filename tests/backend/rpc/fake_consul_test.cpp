#include "testkit/fake_consul.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <future>
#include <thread>

#include "base/http/client.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "testkit/wait.h"

namespace tidedeck::testkit {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using testkit::Eventually;

class FakeConsulTest : public ::testing::Test {
 protected:
  http::Response Do(std::string method, std::string target, std::string body = {}) {
    auto [c, err] = http::Client::New(consul_.Address());
    auto [resp, derr] = utils::BlockOn(rt_.At(0).get_executor(),
                                       c.Do({.method = std::move(method), .target = std::move(target), .body = std::move(body)}));
    EXPECT_FALSE(derr) << derr.Message();
    return resp;
  }
  std::string NewSession(const std::string& ttl, const std::string& behavior, const std::string& lock_delay = "15s") {
    auto resp = Do("PUT", "/v1/session/create",
                   R"({"TTL":")" + ttl + R"(","Behavior":")" + behavior + R"(","LockDelay":")" + lock_delay + R"("})");
    EXPECT_EQ(resp.status, 200) << resp.body;
    return std::string(json::parse(resp.body).at("ID").as_string());
  }

  runtime::Runtime rt_{2};
  // Session times a twentieth of Consul's: a loaded machine still takes a few requests well
  // within a 10 s session's lapse (1 s here).
  FakeConsul consul_{FakeConsul::Options{.ttl_scale = 0.05}};
};

TEST_F(FakeConsulTest, KeyValueListing) {
  consul_.Put("base/money", "money");
  consul_.Put("base/money/tcp@1.2.3.4:6000", "");
  consul_.Put("base/money/tcp@1.2.3.5:6001", "state=inactive");
  consul_.Put("base/moneybags/tcp@9.9.9.9:1", "x");
  auto resp = Do("GET", "/v1/kv/base/money/?recurse=");
  ASSERT_EQ(resp.status, 200);
  auto list = json::parse(resp.body).as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at("Key").as_string(), "base/money/tcp@1.2.3.4:6000");
  EXPECT_TRUE(list[0].at("Value").is_null());
  EXPECT_EQ(list[1].at("Value").as_string(), "c3RhdGU9aW5hY3RpdmU=");
  EXPECT_FALSE(resp.Header("X-Consul-Index").empty());

  auto missing = Do("GET", "/v1/kv/base/none?recurse");
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.Header("X-Consul-Index").empty());

  EXPECT_EQ(Do("PUT", "/v1/kv/base/x?flags=7", "v1").body, "true");
  EXPECT_EQ(consul_.Get("base/x"), "v1");
  EXPECT_EQ(Do("DELETE", "/v1/kv/base/money?recurse").body, "true");
  EXPECT_TRUE(consul_.List("base/money").empty());
  EXPECT_EQ(consul_.List("base/").size(), 1u);
}

TEST_F(FakeConsulTest, BlockingQueryWakesOnChangeOrAfterItsWait) {
  consul_.Put("svc/a/tcp@h:1", "");
  auto first = Do("GET", "/v1/kv/svc/a?recurse");
  std::string index(first.Header("X-Consul-Index"));

  auto start = std::chrono::steady_clock::now();
  auto timed_out = Do("GET", "/v1/kv/svc/a?recurse&index=" + index + "&wait=200ms");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  EXPECT_EQ(timed_out.Header("X-Consul-Index"), index);

  // A change elsewhere does not wake the query; one under its prefix does.
  auto waiting = std::async(std::launch::async, [&] { return Do("GET", "/v1/kv/svc/a?recurse&index=" + index + "&wait=10s"); });
  ASSERT_TRUE(Eventually([&] { return consul_.WaitingQueries() == 1; }));
  consul_.Put("other/key", "x");
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  consul_.Put("svc/a/tcp@h:2", "");
  auto changed = waiting.get();
  EXPECT_NE(changed.Header("X-Consul-Index"), index);
  EXPECT_EQ(json::parse(changed.body).as_array().size(), 2u);

  // A deletion wakes it too, and the prefix may end up empty.
  index = std::string(changed.Header("X-Consul-Index"));
  waiting = std::async(std::launch::async, [&] { return Do("GET", "/v1/kv/svc/a?recurse&index=" + index + "&wait=10s"); });
  ASSERT_TRUE(Eventually([&] { return consul_.WaitingQueries() == 1; }));
  consul_.Delete("svc/a", true);
  EXPECT_EQ(waiting.get().status, 404);

  // An index past the agent's holds the query for its whole wait, even through changes that
  // stay below it; a restored snapshot answers it at once, with the lower index.
  consul_.Put("svc/a/tcp@h:3", "");
  const std::string ahead = std::to_string(std::stoull(std::string(Do("GET", "/v1/kv/svc/a?recurse").Header("X-Consul-Index"))) + 10);
  waiting = std::async(std::launch::async, [&] { return Do("GET", "/v1/kv/svc/a?recurse&index=" + ahead + "&wait=10s"); });
  ASSERT_TRUE(Eventually([&] { return consul_.WaitingQueries() == 1; }));
  consul_.Put("svc/a/tcp@h:4", "");
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  consul_.Restore({{"svc/a/tcp@h:9", ""}});
  auto restored = waiting.get();
  EXPECT_EQ(restored.Header("X-Consul-Index"), "2");
  EXPECT_EQ(json::parse(restored.body).as_array().size(), 1u);
  EXPECT_EQ(consul_.List("svc/").size(), 1u);
}

TEST_F(FakeConsulTest, SessionsHoldKeysForTheirTtl) {
  EXPECT_EQ(Do("PUT", "/v1/session/create", R"({"TTL":"5s"})").status, 400);  // below Consul's minimum

  const std::string s1 = NewSession("30s", "delete", "60s");  // lapses 3 s unrenewed; 3 s lock delay
  const std::string s2 = NewSession("10s", "delete");
  EXPECT_EQ(Do("PUT", "/v1/kv/reg/node?acquire=" + s1, "meta").body, "true");
  EXPECT_EQ(consul_.SessionOf("reg/node"), s1);
  EXPECT_EQ(Do("PUT", "/v1/kv/reg/node?acquire=" + s2, "other").body, "false");
  EXPECT_EQ(Do("PUT", "/v1/kv/reg/node?acquire=" + s1, "meta2").body, "true");  // the holder rewrites
  EXPECT_EQ(consul_.Get("reg/node"), "meta2");
  EXPECT_EQ(Do("PUT", "/v1/kv/reg/node?acquire=nosuch", "x").status, 500);

  // Renewing keeps it; once renewals stop, the key goes with the session.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Do("PUT", "/v1/session/renew/" + s1).status, 200);
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_EQ(consul_.Get("reg/node"), "meta2");
  EXPECT_TRUE(Eventually([&] { return !consul_.Get("reg/node"); }, 10s));
  EXPECT_EQ(Do("PUT", "/v1/session/renew/" + s1).status, 404);

  // The lock delay of the lapsed session keeps others from taking the key at once.
  const std::string s4 = NewSession("100s", "delete");
  EXPECT_EQ(Do("PUT", "/v1/kv/reg/node?acquire=" + s4, "late").body, "false");
  std::this_thread::sleep_for(3050ms);
  EXPECT_EQ(Do("PUT", "/v1/session/renew/" + s2).status, 404);  // s2 lapsed meanwhile as well
  const std::string s3 = NewSession("10s", "release", "0s");
  EXPECT_EQ(Do("PUT", "/v1/kv/reg/node?acquire=" + s3, "third").body, "true");

  // Destroying a "release" session keeps its keys, unheld.
  EXPECT_EQ(Do("PUT", "/v1/session/destroy/" + s3).body, "true");
  EXPECT_EQ(consul_.Get("reg/node"), "third");
  EXPECT_EQ(consul_.SessionOf("reg/node"), "");
}

TEST_F(FakeConsulTest, AgentServiceRegistration) {
  auto resp = Do("PUT", "/v1/agent/service/register",
                 R"({"ID":"sub_10.0.0.1_6001","Name":"sub","Address":"10.0.0.1","Port":6001,)"
                 R"("Check":{"TCP":"10.0.0.1:6001","Interval":"5s","Timeout":"10s","DeregisterCriticalServiceAfter":"30s"}})");
  EXPECT_EQ(resp.status, 200);
  auto services = consul_.Services();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].id, "sub_10.0.0.1_6001");
  EXPECT_EQ(services[0].port, 6001);
  EXPECT_EQ(services[0].check_tcp, "10.0.0.1:6001");
  EXPECT_EQ(services[0].check_deregister, "30s");
  EXPECT_EQ(Do("PUT", "/v1/agent/service/register", "not json").status, 400);
}

}  // namespace
}  // namespace tidedeck::testkit
