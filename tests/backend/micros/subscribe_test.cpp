// The side-service start with its Consul registration, the notification subscriber service
// and the subscription loop. The registered address is the machine's own; every connection
// here goes to 127.0.0.1 with the registered port.

#include "backend/micros/notification/subscribe/subscribe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>

#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "backend/micros/common/registry.h"
#include "backend/micros/common/service.h"
#include "backend/micros/notification/notification.h"
#include "backend/rpc/clientpool.h"
#include "backend/rpc/raw_conn.h"
#include "backend/rpc/server.h"
#include "base/codec/msgpack.h"
#include "base/http/client.h"
#include "base/monitor/monitor.h"
#include "base/runtime/runtime.h"
#include "testkit/await.h"
#include "testkit/fake_consul.h"
#include "testkit/fake_notification.h"
#include "testkit/log_capture.h"
#include "testkit/resident.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"
#include "testkit/ws_client.h"

namespace tidedeck::micros::notification::subscribe {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using rpc::testing::RawConn;
using testkit::Eventually;

// The notifications a callback received.
struct Received {
  std::mutex mu;
  std::vector<std::pair<std::int64_t, std::string>> items;

  Callback Recorder() {
    return [this](std::int64_t userId, std::string data) -> asio::awaitable<void> {
      std::lock_guard lk(mu);
      items.emplace_back(userId, std::move(data));
      co_return;
    };
  }
  std::size_t Size() {
    std::lock_guard lk(mu);
    return items.size();
  }
  std::pair<std::int64_t, std::string> At(std::size_t i) {
    std::lock_guard lk(mu);
    return items.at(i);
  }
};

using Note = std::pair<std::int64_t, std::string>;

const std::string kBase = testkit::ServiceHarness::kBasePath;

RunOptions Fast() {
  RunOptions o;
  o.listen_host = "127.0.0.1";
  o.refresh_interval = 50ms;
  return o;
}

class SubscriberTest : public ::testing::Test {
 protected:
  void SetUp() override { testkit::ServiceHarness::Get(); }  // sets the registry base path

  // A subscriber named after player port 8101, registered in consul_.
  std::shared_ptr<SideService> Start(RunOptions options = Fast()) {
    auto service = testkit::Await(subscribe::Run(SubscriberName(8101), consul_.Address(), received_.Recorder(), options));
    if (service) node_ = kBase + "/" + service->name + "/" + service->address;
    return service;
  }

  std::string SessionField(const std::string& id, const char* field) {
    auto [client, err] = http::Client::New(consul_.Address());
    http::Request req;
    req.target = "/v1/session/info/" + id;
    auto [resp, derr] = testkit::Await(client.Do(std::move(req)));
    auto info = boost::json::parse(resp.body).as_array();
    return info.empty() ? "" : std::string(info[0].at(field).as_string());
  }

  // Session TTLs of 10 s lapse after 2 x 500 ms here: long enough for a loaded machine to
  // take a registration's steps and its refreshes in time.
  testkit::FakeConsul consul_{testkit::FakeConsul::Options{.ttl_scale = 0.05}};
  Received received_;
  std::string node_;
};

TEST_F(SubscriberTest, RegistryLayoutAgentServiceAndRefresh) {
  auto service = Start();
  ASSERT_NE(service, nullptr);
  const std::string ip = getLocalIp();
  EXPECT_EQ(service->name, "notification_subscriber_" + ip + "_8101");
  EXPECT_GE(service->port, 6000);
  EXPECT_LE(service->port, 6999);
  EXPECT_EQ(service->address, "tcp@" + ip + ":" + std::to_string(service->port));

  // The directory entries stay; the server entry is held by a delete session of TTL 10 s.
  EXPECT_EQ(consul_.Get(kBase), "rpcx_path");
  EXPECT_EQ(consul_.SessionOf(kBase), "");
  EXPECT_EQ(consul_.Get(kBase + "/" + service->name), service->name);
  EXPECT_EQ(consul_.SessionOf(kBase + "/" + service->name), "");
  ASSERT_TRUE(consul_.Get(node_));
  const std::string session = consul_.SessionOf(node_);
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(SessionField(session, "TTL"), "10s");
  EXPECT_EQ(SessionField(session, "Behavior"), "delete");

  // The agent service, with its TCP check.
  auto services = consul_.Services();
  ASSERT_EQ(services.size(), 1u);
  const auto& s = services[0];
  EXPECT_EQ(s.id, service->name + "_" + ip + "_" + std::to_string(service->port));
  EXPECT_EQ(s.id, service->serviceId);
  EXPECT_EQ(s.name, service->name);
  EXPECT_EQ(s.address, ip);
  EXPECT_EQ(s.port, service->port);
  EXPECT_EQ(s.check_tcp, ip + ":" + std::to_string(service->port));
  EXPECT_EQ(s.check_interval, "5s");
  EXPECT_EQ(s.check_timeout, "10s");
  EXPECT_EQ(s.check_deregister, "30s");

  // Refreshes write the rates; a served call shows in "calls".
  const std::regex rates(R"(calls=\d+\.\d\d&connections=\d+\.\d\d)");
  ASSERT_TRUE(Eventually([&] { return std::regex_match(consul_.Get(node_).value_or("x"), rates); }));
  RawConn conn(service->port);
  conn.Send(rpc::testing::Request(service->name, "OnNotification", codec::msgpack::Encode(Request{1, "{}"}), 1));
  rpc::Message reply;
  ASSERT_TRUE(conn.ReadFrame(reply));
  ASSERT_TRUE(Eventually([&] {
    auto v = consul_.Get(node_).value_or("");
    return std::regex_match(v, rates) && v.rfind("calls=0.00&", 0) != 0 && v.find("connections=0.00") == std::string::npos;
  }));

  // Renewed by every refresh, the entry outlives its 1 s lapse many times over...
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(consul_.Get(node_));
  EXPECT_EQ(consul_.SessionOf(node_), session);

  // ...and lapses about 20 s (scaled) after the refreshes stop.
  service->registry->Stop();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(Eventually([&] { return !consul_.Get(node_); }));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, 750ms);
  EXPECT_EQ(consul_.Get(kBase + "/" + service->name), service->name);
}

TEST_F(SubscriberTest, RefreshRecreatesALostEntry) {
  auto service = Start();
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(Eventually([&] { return consul_.Get(node_).value_or("").find("calls=") == 0; }));

  testkit::LogCapture logs;
  consul_.Delete(node_);
  EXPECT_TRUE(logs.WaitFor("can't get data of node: " + node_ + ", will re-create, because of Key not found in store"));
  EXPECT_TRUE(Eventually([&] { return consul_.Get(node_).has_value(); }));

  // A lapsed session (the agent lost it) takes the entry; the refresh writes it under a new one.
  const std::string old_session = consul_.SessionOf(node_);
  consul_.ExpireSession(old_session);
  EXPECT_TRUE(logs.WaitFor("can't get data of node: " + node_, 2));
  ASSERT_TRUE(Eventually([&] {
    auto s = consul_.SessionOf(node_);
    return !s.empty() && s != old_session && consul_.Get(node_).value_or("").find("calls=") == 0;
  }));
}

// A refresh that comes while a service registers writes its server entry under the same session
// as the registration: each entry has one session, which the refreshes renew.
TEST_F(SubscriberTest, ARefreshDuringTheRegistrationKeepsOneSessionPerEntry) {
  constexpr int kServices = 20;
  testkit::FakeConsul consul;  // sessions of 10 s: none lapses during the test
  std::vector<std::shared_ptr<ConsulRegistry>> registries;
  for (int i = 0; i < kServices; ++i) {
    auto registry = ConsulRegistry::New({.serviceAddress = "tcp@127.0.0.1:" + std::to_string(7000 + i),
                                         .consulAddr = consul.Address(),
                                         .basePath = kBase,
                                         .updateInterval = 1ms},
                                        nullptr);
    ASSERT_FALSE(testkit::Await(registry->Start()));
    ASSERT_FALSE(testkit::Await(registry->Register("svc", "")));
    registries.push_back(registry);
  }
  // At most every registry's directory session (its start writes the base path under one,
  // which the registration then lets go, so it lapses some day) and one session for its server
  // entry: a second session for an entry is the fault.
  std::this_thread::sleep_for(50ms);  // refreshes of every entry
  EXPECT_LE(consul.SessionCount(), 2u * kServices);
  for (auto& r : registries) EXPECT_FALSE(consul.SessionOf(r->NodePath("svc")).empty()) << r->NodePath("svc");
  for (auto& r : registries) r->Stop();
}

TEST_F(SubscriberTest, OnNotificationRepliesAndOneWayDoesNot) {
  auto service = Start();
  ASSERT_NE(service, nullptr);
  RawConn conn(service->port);

  // One-way: the callback gets the notification (user id -1 unchanged), nothing comes back.
  conn.Send(rpc::testing::Request(service->name, "OnNotification",
                                  codec::msgpack::Encode(Request{-1, R"({"Id":16,"Data":"hi"})"}), 1, true));
  ASSERT_TRUE(Eventually([&] { return received_.Size() == 1; }));
  EXPECT_EQ(received_.At(0), Note(-1, R"({"Id":16,"Data":"hi"})"));

  // A normal request gets the empty two-entry reply; it is the first frame on the wire.
  conn.Send(rpc::testing::Request(service->name, "OnNotification", codec::msgpack::Encode(Request{42, "d"}), 2));
  rpc::Message reply;
  ASSERT_TRUE(conn.ReadFrame(reply));
  EXPECT_EQ(reply.header.Seq(), 2u);
  EXPECT_EQ(reply.header.GetMessageStatusType(), rpc::MessageStatusType::Normal);
  EXPECT_EQ(reply.payload, std::string("\x82\xa4" "Data\xa0\xa7RetCode\x00", 16));
  EXPECT_EQ(received_.At(1), Note(42, "d"));

  // An empty body is no request record: the decoder's error comes back and the callback
  // does not run.
  conn.Send(rpc::testing::Request(service->name, "OnNotification", "", 3));
  ASSERT_TRUE(conn.ReadFrame(reply));
  EXPECT_EQ(reply.header.Seq(), 3u);
  ASSERT_EQ(reply.header.GetMessageStatusType(), rpc::MessageStatusType::Error);
  EXPECT_EQ(reply.metadata.at(std::string(rpc::kServiceError)), "msgpack: unexpected end of input");
  EXPECT_EQ(reply.payload, "");
  conn.Send(rpc::testing::Request(service->name, "OnNotification", codec::msgpack::Encode(Request{7, "after"}), 4));
  ASSERT_TRUE(conn.ReadFrame(reply));
  EXPECT_EQ(reply.header.Seq(), 4u);
  ASSERT_EQ(received_.Size(), 3u);
  EXPECT_EQ(received_.At(2), Note(7, "after"));

  // The server's input cap holds: a frame announcing more than 16 MiB ends the connection.
  RawConn big(service->port);
  std::string prefix = rpc::EncodeFrame(rpc::testing::Request(service->name, "OnNotification", "", 3)).substr(0, 12);
  const std::uint32_t t = htonl((16u << 20) + 1);
  prefix.append(reinterpret_cast<const char*>(&t), 4);
  big.Send(prefix);
  EXPECT_EQ(big.ReadToEnd(), "");
}

// A frame that announces nearly the whole cap and sends 1 kB costs the server about 1 kB,
// not the announced length: 20 such connections once took hundreds of MB.
TEST_F(SubscriberTest, UnfinishedFramesHoldOnlyTheBytesThatArrived) {
  auto service = Start();
  ASSERT_NE(service, nullptr);
  std::string start = rpc::EncodeFrame(rpc::testing::Request(service->name, "OnNotification", "", 1)).substr(0, 12);
  const std::uint32_t t = htonl((16u << 20) - 1);
  start.append(reinterpret_cast<const char*>(&t), 4);
  start.append(1024, 'x');

  const std::size_t before = testkit::ResidentBytes();
  std::vector<std::unique_ptr<RawConn>> conns;
  for (int i = 0; i < 20; ++i) {
    conns.push_back(std::make_unique<RawConn>(service->port));
    conns.back()->Send(start);
  }
  // Every connection has read its bytes once each holds a buffer.
  ASSERT_TRUE(Eventually([&] { return service->server->BufferedBytes() >= 20 * 1040; }));
  EXPECT_LE(service->server->BufferedBytes(), 20u * 8192);
  EXPECT_LT(testkit::ResidentBytes(), before + (8u << 20));

  conns.clear();
  EXPECT_TRUE(Eventually([&] { return service->server->BufferedBytes() == 0; }));
  EXPECT_EQ(received_.Size(), 0u);
}

// The subscriber holds a bounded number of connections. With the bound taken by peers that never
// call, a new connection is closed at once, and the notification service's connection, made
// before, still delivers; a connection that never sends a frame is closed after a few seconds.
TEST_F(SubscriberTest, ConnectionsPastTheBoundAreClosedAndNotificationsStillArrive) {
  auto service = Start();
  ASSERT_NE(service, nullptr);
  RawConn platform(service->port);
  auto notify = [&](std::int64_t userId, std::uint64_t seq) {
    platform.Send(rpc::testing::Request(service->name, "OnNotification",
                                        codec::msgpack::Encode(Request{userId, "note"}), seq));
    rpc::Message reply;
    return platform.ReadFrame(reply) && reply.header.Seq() == seq;
  };
  ASSERT_TRUE(notify(1, 1));

  rpc::Message beat;
  beat.header.SetHeartbeat(true);
  beat.header.SetSerializeType(rpc::SerializeType::MsgPack);
  const std::string heartbeat = rpc::EncodeFrame(beat);
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> others;
  asio::io_context io;
  for (std::size_t i = 1; i < kSideServiceMaxConnections; ++i) {
    auto& s = others.emplace_back(std::make_unique<asio::ip::tcp::socket>(io));
    s->connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(service->port)});
    asio::write(*s, asio::buffer(heartbeat));
  }
  ASSERT_TRUE(Eventually([&] { return service->server->ConnectionCount() == kSideServiceMaxConnections; }))
      << service->server->ConnectionCount();
  RawConn late(service->port);
  late.SetReadTimeout(std::chrono::seconds(20));
  EXPECT_EQ(late.ReadToEnd(), "");
  EXPECT_EQ(service->server->RefusedCount(), 1u);
  EXPECT_TRUE(notify(2, 2));
  EXPECT_EQ(received_.At(1), Note(2, "note"));

  others.clear();
  ASSERT_TRUE(Eventually([&] { return service->server->ConnectionCount() == 1; }));
  RawConn silent(service->port);
  silent.SetReadTimeout(std::chrono::seconds(30));
  EXPECT_EQ(silent.ReadToEnd(), "") << "closed after its first frame's time";
  EXPECT_TRUE(notify(3, 3));
}

TEST_F(SubscriberTest, PortsAreTakenByBindingAndRegisteredOnlyAfterwards) {
  // A draw that never binds: 100 tries within 6000-6999, then 6999.
  testkit::LogCapture logs;
  std::vector<int> tried;
  EXPECT_EQ(getRandomPort([&](int p) {
              tried.push_back(p);
              return false;
            }),
            6999);
  EXPECT_EQ(tried.size(), 100u);
  for (int p : tried) EXPECT_TRUE(p >= 6000 && p <= 6999) << p;
  EXPECT_EQ(logs.Count("getRandomPort failed"), 1);

  // A port that cannot be bound: an error line, nothing listens, nothing is registered.
  asio::io_context io;
  asio::ip::tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});
  RunOptions options = Fast();
  options.port = taken.local_endpoint().port();
  EXPECT_EQ(Start(options), nullptr);
  EXPECT_TRUE(logs.WaitFor("side service [" + SubscriberName(8101) + "] cannot listen on port[" +
                           std::to_string(options.port) + "]"));
  EXPECT_TRUE(consul_.List(kBase).empty());
  EXPECT_TRUE(consul_.Services().empty());

  // Two services each bind a port of their own.
  auto a = Start();
  auto b = Start();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->port, b->port);
}

TEST_F(SubscriberTest, NoRegistryWithoutConsul) {
  testkit::LogCapture logs;
  consul_.Stop();
  EXPECT_EQ(Start(), nullptr);
  EXPECT_EQ(logs.Count("side service ["), 0);  // never reported as running
}

TEST(LocalIpTest, FirstNonLoopbackIpv4OrEmpty) {
  const std::string ip = getLocalIp();
  if (ip.empty()) GTEST_SKIP() << "no IPv4 interface address";
  in_addr addr{};
  EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &addr), 1) << ip;
  EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
  EXPECT_EQ(getServiceAddress(6123), "tcp@" + ip + ":6123");
}

// The subscription loop against the harness: the fake notification service finds the
// subscriber through the registry and delivers to the callback.
class SubscriptionLoopTest : public ::testing::Test {
 protected:
  std::future<void> StartLoop() {
    options_.period = 50ms;
    options_.service = Fast();
    options_.stop = stop_;
    return asio::co_spawn(runtime::Default().Next(), Subscribe(received_.Recorder(), 8101, options_),
                          asio::use_future);
  }

  Received received_;
  SubscribeOptions options_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(SubscriptionLoopTest, NotificationServiceFindsTheSubscriberAndDelivers) {
  testkit::FakeNotificationService notes;
  const std::string name = SubscriberName(8101);
  auto loop = StartLoop();

  ASSERT_TRUE(Eventually([&] { return notes.Subscriptions().size() >= 3; }));
  for (const auto& n : notes.Subscriptions()) EXPECT_EQ(n, name);
  ASSERT_TRUE(Eventually([&] { return notes.FindSubscriber(name) != 0; }));

  EXPECT_FALSE(testkit::Await(notes.Deliver(name, 42, R"({"Id":1,"Data":""})")));
  EXPECT_FALSE(testkit::Await(notes.Deliver(name, -1, R"({"Id":16,"Data":"all"})", true)));
  ASSERT_TRUE(Eventually([&] { return received_.Size() == 2; }));
  EXPECT_EQ(received_.At(0), Note(42, R"({"Id":1,"Data":""})"));
  EXPECT_EQ(received_.At(1), Note(-1, R"({"Id":16,"Data":"all"})"));

  // Stopping the loop closes the service it started.
  stop_->store(true);
  ASSERT_EQ(loop.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(Eventually([&] { return bool(testkit::Await(notes.Deliver(name, 1, "{}"))); }));
}

TEST_F(SubscriptionLoopTest, KeepsSubscribingWhileTheNotificationServiceIsDown) {
  auto& h = testkit::ServiceHarness::Get();
  h.Register(notification::kService);
  h.Unregister(notification::kService);
  testkit::LogCapture logs;
  auto loop = StartLoop();

  // Each failed attempt is logged and drops the client; the loop goes on.
  ASSERT_TRUE(logs.WaitFor("Subscribe failed to call: ", 3));
  for (const auto& line : logs.Lines("Subscribe failed to call: "))
    EXPECT_NE(line.find("Subscribe failed to call: no server available for service notification"), std::string::npos)
        << line;

  // Once the service is back, the next attempts get through on a new client.
  testkit::FakeNotificationService notes;
  EXPECT_TRUE(Eventually([&] { return !notes.Subscriptions().empty(); }));
  stop_->store(true);
  EXPECT_EQ(loop.wait_for(5s), std::future_status::ready);
}

// One call of the test service "figures" through the process's client pool.
asio::awaitable<Error> CallFigures(std::string method) {
  auto client = co_await rpc::GetClientPool().GetClient("figures", rpc::ConsulAddr());
  rpc::CallResult r = co_await client->CallBytes(std::move(method), "", false);
  co_return r.error;
}

// The monitor page after a few calls on the fakes: per service the calls made, failed and in
// flight; and the requests the subscriber received.
TEST_F(SubscriptionLoopTest, MonitorPageShowsTheRemoteCallFigures) {
  monitor::Server page;
  ASSERT_FALSE(page.Listen("127.0.0.1:0", ""));
  auto figure = [&](const std::string& name) -> std::int64_t {
    auto [reply, err] = testkit::HTTPRequest("127.0.0.1", page.Port(), "GET", "/debug/vars");
    if (err || reply.status != 200) return -1;
    auto vars = boost::json::parse(reply.body).as_object();
    return vars.contains(name) ? vars.at(name).as_int64() : -1;
  };
  auto& h = testkit::ServiceHarness::Get();
  h.Register("figures");
  h.Host().Reply("figures", "Ok", "");
  h.Host().Script("figures", "Bad", testkit::FakeRpcHost::ErrorStatus("refused"));
  h.Host().Script("figures", "Slow", testkit::FakeRpcHost::Delay(1500ms));

  EXPECT_FALSE(testkit::Await(CallFigures("Ok")));
  EXPECT_TRUE(testkit::Await(CallFigures("Bad")));
  auto slow = asio::co_spawn(runtime::Default().Next(), CallFigures("Slow"), asio::use_future);
  EXPECT_TRUE(Eventually([&] { return figure("rpc.figures.in_flight") == 1; }));
  EXPECT_EQ(figure("rpc.figures.calls"), 3);
  EXPECT_EQ(figure("rpc.figures.failed"), 1);
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(slow.get());
  EXPECT_EQ(figure("rpc.figures.in_flight"), 0);
  EXPECT_EQ(figure("rpc.figures.calls"), 3);
  EXPECT_EQ(figure("rpc.figures.failed"), 1);

  testkit::FakeNotificationService notes;
  const std::string name = SubscriberName(8101);
  auto loop = StartLoop();
  // As in the test above: a few rounds give the subscriber time to serve its methods.
  ASSERT_TRUE(Eventually([&] { return notes.Subscriptions().size() >= 3; }));
  ASSERT_TRUE(Eventually([&] { return notes.FindSubscriber(name) != 0; }));
  EXPECT_FALSE(testkit::Await(notes.Deliver(name, 42, R"({"Id":1,"Data":""})")));
  EXPECT_FALSE(testkit::Await(notes.Deliver(name, 43, R"({"Id":1,"Data":""})")));
  EXPECT_EQ(figure("subscriber.calls_received"), 2);
  EXPECT_GE(figure("rpc.notification.calls"), 1);  // the loop's "Subscribe"
  stop_->store(true);
  ASSERT_EQ(loop.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace tidedeck::micros::notification::subscribe
