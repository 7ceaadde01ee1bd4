#include "backend/rpc/clientpool.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>

#include "backend/rpc/discoverypool.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "testkit/fake_consul.h"
#include "testkit/fake_rpc_host.h"
#include "testkit/wait.h"
#include "testkit/log_capture.h"

namespace tidedeck::rpc {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testkit::FakeConsul;
using testkit::Eventually;
using testkit::FakeRpcHost;
using testkit::FreePort;



class RpcPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (FakeRpcHost* h : {&host_, &other_}) {
      h->Handle("money", "GetMoney", [h](const Message&) -> asio::awaitable<ServerResult> {
        co_return ServerResult{Error{}, std::to_string(h->Port()), false};
      });
    }
  }

  std::shared_ptr<clientpool> NewPool(std::string fallback = "127.0.0.1:1",
                                      std::chrono::milliseconds watch_wait = 2s) {
    PoolOptions o;
    o.serviceBasePath = "/rpcx_test";
    o.fallbackAddress = std::move(fallback);
    o.discovery.retry_first = 20ms;
    o.discovery.retry_max = 100ms;
    o.discovery.watch_wait = watch_wait;
    return clientpool::New(std::move(o));
  }

  void Register(FakeRpcHost& h, const std::string& meta = "") { consul_.Put("rpcx_test/money/" + h.Address(), meta); }

  std::shared_ptr<Client> Get(clientpool& pool, const std::string& consul, int ctx = 0) {
    return utils::BlockOn(rt_.At(ctx).get_executor(), pool.GetClient("money", consul));
  }
  CallResult Call(Client& c, int ctx = 0) {
    return utils::BlockOn(rt_.At(ctx).get_executor(), c.CallBytes("GetMoney", "\xc0", false));
  }

  runtime::Runtime rt_{4};
  FakeConsul consul_;
  FakeRpcHost host_, other_;
};

TEST(RpcDiscoveryTest, PrefixesAndMetadata) {
  EXPECT_EQ(ServicePrefix("/rpcx_test", "money"), "rpcx_test/money");
  EXPECT_EQ(ServicePrefix("rpcx_test/", "money/"), "rpcx_test//money");
  EXPECT_EQ(ServicePrefix("", "money"), "money");
  EXPECT_EQ(ServicePrefix("//a", "b//"), "/a/b/");
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"state=inactive", "state", "inactive"},
      {"calls=1.00&state=inactive", "state", "inactive"},
      {"state=active&state=inactive", "state", "active"},
      {"st%61te=in%61ctive", "state", "inactive"},
      {"state=in+active", "state", "in active"},
      {"state=%zz&state=inactive", "state", "inactive"},
      {"a=1;state=inactive", "state", ""},
      {"", "state", ""},
      {"state", "state", ""},
  };
  for (auto [q, k, v] : cases) EXPECT_EQ(QueryValue(q, k), v) << q;
}

TEST_F(RpcPoolTest, DiscoveryListsTheServiceAndFollowsIt) {
  consul_.Put("rpcx_test", "rpcx_path");
  consul_.Put("rpcx_test/money", "money");
  Register(host_, "calls=0.00");
  consul_.Put("rpcx_test/moneybags/tcp@127.0.0.9:1", "");
  auto [d, err] = utils::BlockOn(rt_.At(0).get_executor(),
                                 NewConsulDiscovery("/rpcx_test", "money", consul_.Address()));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(d->GetServices(), (ServerList{{host_.Address(), "calls=0.00"}}));

  std::mutex mu;
  std::vector<ServerList> seen;
  d->WatchService([&](const ServerList& l) {
    std::lock_guard lk(mu);
    seen.push_back(l);
  });
  auto last = [&] {
    std::lock_guard lk(mu);
    return seen.empty() ? ServerList{{"none", ""}} : seen.back();
  };
  Register(other_);
  EXPECT_TRUE(Eventually([&] { return last().size() == 2; }));
  consul_.Delete("rpcx_test/money", true);
  EXPECT_TRUE(Eventually([&] { return last().empty(); }));
  d->Close();

  // A service nobody registered is an empty list, not a failure; a dead agent is a failure.
  auto [empty, eerr] = utils::BlockOn(rt_.At(0).get_executor(), NewConsulDiscovery("/rpcx_test", "nobody", consul_.Address()));
  ASSERT_FALSE(eerr);
  EXPECT_TRUE(empty->GetServices().empty());
  empty->Close();
  auto [dead, derr] = utils::BlockOn(rt_.At(0).get_executor(),
                                     NewConsulDiscovery("/rpcx_test", "money", "127.0.0.1:" + std::to_string(FreePort())));
  EXPECT_TRUE(derr);
  EXPECT_FALSE(dead);
}

TEST_F(RpcPoolTest, FirstCallsAtOnceMakeOneClient) {
  Register(host_);
  auto pool = NewPool();
  std::vector<std::future<std::shared_ptr<Client>>> got;
  for (int i = 0; i < 8; ++i)
    got.push_back(asio::co_spawn(rt_.At(i % 4).get_executor(), pool->GetClient("money", consul_.Address()),
                                 asio::use_future));
  auto first = got[0].get();
  ASSERT_TRUE(first);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(got[i].get(), first);
  EXPECT_EQ(Call(*first).payload, std::to_string(host_.Port()));
}

// Each calling thread gets a client of its own over the pooled one's discovery, kept for its
// later calls; dropping the service's client drops them all (their idle connections close), and
// the next call on a thread makes it a new one. A connection of a thread's client that closes
// drops the service.
TEST_F(RpcPoolTest, EachThreadCallsThroughItsOwnClient) {
  Register(host_);
  auto pool = NewPool();
  auto mine = [&](int ctx) {
    return utils::BlockOn(rt_.At(ctx).get_executor(),
                          [](std::shared_ptr<clientpool> p) -> asio::awaitable<std::shared_ptr<Client>> {
                            co_return p->ThreadClient("money");
                          }(pool));
  };
  EXPECT_EQ(mine(0), nullptr) << "no pooled client yet";
  auto pooled = Get(*pool, consul_.Address());
  auto a = mine(0), b = mine(1);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, pooled);
  EXPECT_EQ(mine(0), a) << "kept";
  EXPECT_EQ(Call(*a, 0).payload, std::to_string(host_.Port()));
  EXPECT_EQ(Call(*b, 1).payload, std::to_string(host_.Port()));

  pool->RemoveClient("money");
  EXPECT_TRUE(Eventually([&] { return a->ConnectionCount() == 0 && b->ConnectionCount() == 0; }));
  EXPECT_EQ(mine(0), nullptr);
  Get(*pool, consul_.Address());
  auto fresh = mine(0);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, a);
  ASSERT_FALSE(Call(*fresh, 0).error);
  host_.DropConnections();
  EXPECT_TRUE(Eventually([&] { return pool->Peek("money") == nullptr; }));
}

TEST_F(RpcPoolTest, ConsulDownFallsBackToTheLocalPeerAndRetriesDiscoveryLater) {
  testkit::LogCapture logs;
  const std::string down = "127.0.0.1:" + std::to_string(FreePort());
  auto pool = NewPool("127.0.0.1:" + std::to_string(host_.Port()));
  auto c = Get(*pool, down);
  EXPECT_EQ(logs.Count("discoverypool.openConnection [money] [" + down + "] failed"), 1);
  EXPECT_EQ(logs.Count("clientpool.openConnection [money] [" + down + "] failed"), 1);
  EXPECT_EQ(Call(*c).payload, std::to_string(host_.Port()));
  EXPECT_EQ(Get(*pool, down), c);  // pooled like any other
  // The fixed-peer client has no hook: its connection closing keeps it pooled.
  host_.DropConnections();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pool->Peek("money"), c);
  pool->RemoveClient("money");
  auto again = Get(*pool, down);
  EXPECT_NE(again, c);
  EXPECT_EQ(logs.Count("discoverypool.openConnection [money] [" + down + "] failed"), 2);
  EXPECT_EQ(PoolOptions{}.fallbackAddress, "localhost:8600");
}

TEST_F(RpcPoolTest, ServiceWithoutServersFailsAtOnceUntilOneRegisters) {
  consul_.Put("rpcx_test/money", "money");
  auto pool = NewPool();
  auto c = Get(*pool, consul_.Address());
  EXPECT_EQ(Call(*c).error.Message(), "no server available for service money");
  pool->RemoveClient("money");
  Register(host_);
  // The cached discovery's watch brings the server to the next client.
  EXPECT_TRUE(Eventually([&] {
    auto n = Get(*pool, consul_.Address());
    if (!Call(*n).error) return true;
    pool->RemoveClient("money");
    return false;
  }));
}

TEST_F(RpcPoolTest, InactiveServerIsNeverChosen) {
  Register(host_, "state=inactive");
  auto pool = NewPool();
  auto c = Get(*pool, consul_.Address());
  EXPECT_EQ(Call(*c).error.Message(), "no server available for service money");
  Register(other_);
  EXPECT_TRUE(Eventually([&] { return !Call(*c).error; }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Call(*c).payload, std::to_string(other_.Port()));
  EXPECT_EQ(host_.CallCount(), 0u);
}

TEST_F(RpcPoolTest, ConnectionClosedByTheServerDropsTheIdleClient) {
  testkit::LogCapture logs;
  Register(host_);
  auto pool = NewPool();
  auto c = Get(*pool, consul_.Address());
  ASSERT_FALSE(Call(*c).error);
  host_.DropConnections();
  EXPECT_TRUE(Eventually([&] { return pool->Peek("money") == nullptr; }));
  EXPECT_EQ(logs.Count("client_event.ClientConnectionClose [money]"), 1);
  auto fresh = Get(*pool, consul_.Address());
  EXPECT_NE(fresh, c);
  EXPECT_FALSE(Call(*fresh).error);
}

// A connection's close hook runs on the connection's thread after it took the list of hooks,
// while a call on another thread may already have dropped that client and made its successor:
// such a late hook, which belongs to no pooled client any more, leaves the successor alone.
TEST_F(RpcPoolTest, LateCloseHookOfADroppedClientLeavesItsSuccessorPooled) {
  Register(host_);
  auto pool = NewPool();
  auto successor = Get(*pool, consul_.Address());
  ASSERT_FALSE(Call(*successor).error);
  client_event late("money", pool);
  EXPECT_FALSE(late.ClientConnectionClose(host_.Address()));
  EXPECT_EQ(pool->Peek("money"), successor);
  EXPECT_FALSE(Call(*successor).error);
}

// A dropped client's idle connection closes without dropping its successor; a late call made
// on the dropped client (it was taken just before the drop) is still answered, on a connection
// that closes behind it.
TEST_F(RpcPoolTest, ClosingADroppedClientLeavesItsSuccessorPooled) {
  Register(host_);
  auto pool = NewPool();
  auto old_client = Get(*pool, consul_.Address());
  ASSERT_FALSE(Call(*old_client).error);
  pool->RemoveClient("money");
  auto successor = Get(*pool, consul_.Address());
  ASSERT_NE(successor, old_client);
  EXPECT_TRUE(Eventually([&] { return old_client->ConnectionCount() == 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pool->Peek("money"), successor);
  EXPECT_EQ(Call(*old_client).payload, std::to_string(host_.Port()));
  EXPECT_TRUE(Eventually([&] { return old_client->ConnectionCount() == 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pool->Peek("money"), successor);
}

// A call of one service on every worker, the way the stubs make it: the calling thread's own
// client (the pooled one made first when needed), and the service's client dropped when the
// call fails.
asio::awaitable<CallResult> StubCall(std::shared_ptr<clientpool> pool, std::string service, std::string consul) {
  auto client = pool->ThreadClient(service);
  if (!client) {
    co_await pool->GetClient(service, consul);
    client = pool->ThreadClient(service);
  }
  CallResult r = co_await client->CallBytes("GetMoney", "\xc0", false);
  if (r.error) pool->RemoveClient(service);
  co_return r;
}

// Failures of one service replace its clients, never another service's: the connections to a
// healthy service stay one per worker and server, and the replaced clients of the failing one
// close theirs.
TEST_F(RpcPoolTest, DropsOfOneServiceLeaveTheClientsOfAnotherAlone) {
  Register(host_);
  consul_.Put("rpcx_test/failing/" + other_.Address(), "");
  other_.Handle("failing", "GetMoney", [](const Message&) -> asio::awaitable<ServerResult> {
    co_return ServerResult{Error("out of order"), {}, false};
  });
  auto pool = NewPool();
  const int workers = static_cast<int>(rt_.Size());
  for (int round = 0; round < 15; ++round) {
    for (int ctx = 0; ctx < workers; ++ctx) {
      auto ok = utils::BlockOn(rt_.At(ctx).get_executor(), StubCall(pool, "money", consul_.Address()));
      ASSERT_FALSE(ok.error) << ok.error.Message();
      auto failed = utils::BlockOn(rt_.At(ctx).get_executor(), StubCall(pool, "failing", consul_.Address()));
      ASSERT_EQ(failed.error.Message(), "out of order");
    }
  }
  EXPECT_EQ(host_.Server().AcceptCount(), static_cast<std::uint64_t>(workers));
  EXPECT_EQ(host_.Server().ConnectionCount(), static_cast<std::size_t>(workers));
  EXPECT_TRUE(Eventually([&] { return other_.Server().ConnectionCount() == 0; }))
      << other_.Server().ConnectionCount() << " connections to the failing service";
}

// A destroyed pool leaves nothing behind: the lanes the workers keep of it hold no client, and
// every connection it opened closes once its calls are answered.
TEST_F(RpcPoolTest, ADestroyedPoolLeavesNoConnectionOpen) {
  Register(host_);
  auto pool = NewPool();
  const int workers = static_cast<int>(rt_.Size());
  for (int ctx = 0; ctx < workers; ++ctx) {
    auto ok = utils::BlockOn(rt_.At(ctx).get_executor(), StubCall(pool, "money", consul_.Address()));
    ASSERT_FALSE(ok.error) << ok.error.Message();
  }
  ASSERT_EQ(host_.Server().ConnectionCount(), static_cast<std::size_t>(workers));
  std::weak_ptr<Client> lane = utils::BlockOn(rt_.At(0).get_executor(),
                                              [](std::shared_ptr<clientpool> p) -> asio::awaitable<std::shared_ptr<Client>> {
                                                co_return p->ThreadClient("money");
                                              }(pool));
  pool.reset();
  EXPECT_TRUE(Eventually([&] { return host_.Server().ConnectionCount() == 0; }))
      << host_.Server().ConnectionCount() << " connections still open";
  EXPECT_TRUE(lane.expired()) << "a worker's lane keeps a client of the destroyed pool";
}

// The platform's agent stopped and started again with the service on other servers. The new
// agent counts its index from the start again, so it may stand above, at or below the index the
// watch last saw; its blocking queries would hold a query from the old index for the whole wait
// (a minute here). The watch's failed query makes it list afresh: the pooled client and a new
// one over the cached discovery both reach the new server within seconds.
TEST_F(RpcPoolTest, WatchFollowsARestartedAgentWhateverItsIndex) {
  struct Case {
    const char* what;
    int writes_before, writes_after;  // other keys written on the old and on the new agent
  };
  const Case cases[] = {{"index moved on", 0, 5}, {"same index", 3, 3}, {"index went back", 30, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = FreePort();
    auto fill = [](FakeConsul& agent, int n) {
      for (int i = 0; i < n; ++i) agent.Put("filler/" + std::to_string(i), "");
    };
    auto agent = std::make_unique<FakeConsul>(FakeConsul::Options{.port = port});
    fill(*agent, c.writes_before);
    agent->Put("rpcx_test/money/" + host_.Address(), "");
    auto pool = NewPool("127.0.0.1:1", 60s);
    auto client = Get(*pool, agent->Address());
    ASSERT_EQ(Call(*client).payload, std::to_string(host_.Port()));
    ASSERT_TRUE(Eventually([&] { return agent->WaitingQueries() == 1; }));
    agent.reset();  // the watch's query fails and backs off
    std::this_thread::sleep_for(50ms);
    agent = std::make_unique<FakeConsul>(FakeConsul::Options{.port = port});
    fill(*agent, c.writes_after);
    agent->Put("rpcx_test/money/" + other_.Address(), "");
    EXPECT_TRUE(Eventually([&] { return Call(*client).payload == std::to_string(other_.Port()); }));
    pool->RemoveClient("money");
    auto fresh = Get(*pool, agent->Address());
    EXPECT_NE(fresh, client);
    EXPECT_EQ(Call(*fresh).payload, std::to_string(other_.Port()));
    pool->RemoveClient("money");
  }
}

// An agent whose state went back (a restored snapshot) answers the waiting query with an index
// below the last one: the watch takes that listing and waits from the new index on, so a server
// registered afterwards is followed too, not only after a minute's wait.
TEST_F(RpcPoolTest, AnswerWhoseIndexWentBackwardsResetsTheWatch) {
  for (int i = 0; i < 20; ++i) consul_.Put("filler/" + std::to_string(i), "");
  Register(host_);
  auto pool = NewPool("127.0.0.1:1", 60s);
  auto client = Get(*pool, consul_.Address());
  ASSERT_EQ(Call(*client).payload, std::to_string(host_.Port()));
  ASSERT_TRUE(Eventually([&] { return consul_.WaitingQueries() == 1; }));
  consul_.Restore({{"rpcx_test/money/" + other_.Address(), "state=inactive"}});
  EXPECT_TRUE(Eventually([&] { return Call(*client).error.Message() == "no server available for service money"; }));
  ASSERT_TRUE(Eventually([&] { return consul_.WaitingQueries() == 1; }));
  Register(other_);
  EXPECT_TRUE(Eventually([&] { return Call(*client).payload == std::to_string(other_.Port()); }));
}

}  // namespace
}  // namespace tidedeck::rpc
