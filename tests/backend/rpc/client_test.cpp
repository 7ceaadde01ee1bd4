/*
 * Exercises the RPC client end to end, mostly against a FakeRpcHost and, where exact bytes or the
 * moment of a close matter, against a bare acceptor that the test drives by hand. The fixture owns
 * a runtime of four contexts, and the context a call starts on decides which connection carries
 * it. A lone call blocks the test thread through Call or BlockOn, while calls that must overlap
 * are spawned with use_future and collected later. What went wrong or right is read from the
 * CallResult, from the calls the host recorded, and from a plugin that notes each closed
 * connection.
 */
#include "backend/rpc/client.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <poll.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "backend/rpc/raw_conn.h"
#include "base/codec/record.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "testkit/fake_rpc_host.h"
#include "testkit/wait.h"
#include "testkit/worker_hold.h"

namespace tidedeck::rpc {
// Records of the typed methods below; the server's coroutine template holds them in its
// frames, so they are not file-local (HACKING.md, "Unity build").
namespace client_test {

struct ConfigRequest {
  std::string Name;
  std::string Value;
};
// The order of the members here is the order of the map entries on the wire, and an empty Value is
// still written. GetConfigRequestBytes compares the whole frame, so reordering or adding a member
// changes its expected bytes and lengths.
BOOST_DESCRIBE_STRUCT(ConfigRequest, (), (Name, Value))

struct ConfigResponse {
  std::string Data;
  // Tells three replies apart: an absent entry leaves the field as the caller set it, a nil entry
  // gives an empty optional, and a list gives a value.
  std::optional<std::vector<std::string>> List;
};
BOOST_DESCRIBE_STRUCT(ConfigResponse, (), (Data, List))

}  // namespace client_test

namespace {

using client_test::ConfigRequest;
using client_test::ConfigResponse;

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testkit::Eventually;
using testkit::FakeRpcHost;
using testkit::FreePort;

// The hook is called while the test thread polls Count(), so both take the mutex.
class RecordingPlugin : public ConnectionClosePlugin {
 public:
  Error ClientConnectionClose(const std::string& address) override {
    std::lock_guard lk(mu);
    closed.push_back(address);
    return {};
  }
  std::size_t Count() {
    std::lock_guard lk(mu);
    return closed.size();
  }
  std::mutex mu;
  // One entry per hook call, in call order. Two connections to the same server leave two equal
  // entries, which is why tests can count closes by size.
  std::vector<std::string> closed;
};

// A discovery whose list the test changes.
class ManualDiscovery : public ServiceDiscovery {
 public:
  explicit ManualDiscovery(ServerList l) : list_(std::move(l)) {}
  ServerList GetServices() const override {
    std::lock_guard lk(mu_);
    return list_;
  }
  // Holds a single watcher: a second registration would replace the first, and the id is a
  // constant that RemoveWatcher ignores. One discovery object therefore serves one client at a
  // time.
  std::uint64_t WatchService(Watcher w) override {
    std::lock_guard lk(mu_);
    watcher_ = std::move(w);
    return 1;
  }
  void RemoveWatcher(std::uint64_t) override {
    std::lock_guard lk(mu_);
    watcher_ = nullptr;
  }
  void Close() override {}
  // Stores the list, then calls the watcher with the mutex released. The mutex is not recursive,
  // so a watcher that called back into GetServices or RemoveWatcher under the lock would deadlock.
  // With no watcher registered, only the stored list changes.
  void Set(ServerList l) {
    Watcher w;
    {
      std::lock_guard lk(mu_);
      list_ = l;
      w = watcher_;
    }
    if (w) w(l);
  }

 private:
  mutable std::mutex mu_;
  ServerList list_;
  Watcher watcher_;
};


// A handler that answers only once the test lets it.
rpc::Handler Gate(std::shared_ptr<std::atomic<bool>> open, std::string body) {
  // The flag is shared with the test by shared_ptr, so it stays valid if the handler outlives the
  // test body. The coroutine reads both captures through the closure, so the handler object itself
  // must live until its last call ends.
  return [open, body](const Message&) -> asio::awaitable<ServerResult> {
    // Waiting on a timer suspends only this coroutine. The thread stays free for other calls, so
    // ten gated calls can be pending at once; a blocking wait would stall them.
    asio::steady_timer t(co_await asio::this_coro::executor);
    while (!*open) {
      t.expires_after(2ms);
      // as_tuple hands back the wait's error as a value instead of throwing it, and the loop
      // simply looks at the flag again, about every 2 ms.
      co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    co_return ServerResult{Error{}, body, false};
  };
}

// Echo is registered for every test and returns the request payload unchanged, so a distinct
// payload per call shows whether a reply reached the right caller.
class RpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Handle("svc", "Echo", [](const Message& req) -> asio::awaitable<ServerResult> {
      co_return ServerResult{Error{}, req.payload, false};
    });
  }

  std::shared_ptr<Client> NewClient(ServerList servers, ClientOptions options = {}) {
    return std::make_shared<Client>("svc", NewFixedDiscovery(std::move(servers)), options);
  }

  // Runs one call on context ctx and blocks the calling thread until it has its result. It must
  // not be used from a thread of that same context, which would then wait for itself.
  CallResult Call(Client& c, const std::string& method, std::string payload, bool oneway = false, int ctx = 0) {
    return utils::BlockOn(rt_.At(ctx).get_executor(), c.CallBytes(method, std::move(payload), oneway));
  }

  // Members are destroyed in reverse order, so the host goes before the runtime. Tests index the
  // contexts from 0 to 3.
  runtime::Runtime rt_{4};
  FakeRpcHost host_;
};

TEST_F(RpcClientTest, GetConfigRequestBytes) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string addr = "tcp@127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  // The client runs on a thread of its own because its calls block until answered, and this test's
  // thread is the one that plays the server.
  auto client_side = std::async(std::launch::async, [&] {
    Client c("platformconfig", NewFixedDiscovery({{addr, ""}}));
    ConfigRequest req;
    req.Name = "hall_config";
    ConfigResponse first, second;
    // Set beforehand so that the first reply, which has no List entry, can be seen to leave it
    // alone.
    first.List = std::vector<std::string>{"kept"};
    Error e1 = utils::BlockOn(rt_.At(0).get_executor(), c.Call("GetConfig", req, &first));
    Error e2 = utils::BlockOn(rt_.At(0).get_executor(), c.Call("GetConfig", req, &second));
    return std::make_tuple(e1, e2, first, second);
  });
  testing::RawConn server(acceptor.accept());
  // The MessagePack body of {Name: "hall_config", Value: ""}: a two-entry map, Name first.
  const std::string body("\x82\xa4Name\xabhall_config\xa5Value\xa0", 25);
  // T counts all that follows it, and each section is a four-byte length plus its bytes: (4+14) +
  // (4+9) + (4+0) + (4+25) = 64. With the 16 bytes up to and including T, the frame is 80 bytes.
  // The explicit lengths are needed because the literals contain zero bytes, at which a plain
  // string constructor would stop.
  const std::string expected = std::string("\x08\x00\x00\x30", 4) + std::string(8, '\0') +  // seq 0
                               std::string("\x00\x00\x00\x40", 4) +                     // T = 64
                               std::string("\x00\x00\x00\x0e", 4) + "platformconfig" +   // P = 14
                               std::string("\x00\x00\x00\x09", 4) + "GetConfig" +        // M = 9
                               std::string("\x00\x00\x00\x00", 4) +                     // N = 0
                               std::string("\x00\x00\x00\x19", 4) + body;               // D = 25
  std::string frame;
  ASSERT_TRUE(server.ReadBytes(expected.size(), frame));
  EXPECT_EQ(frame, expected);
  Message req;
  ASSERT_EQ(ParseFrame(frame, kServerMaxFrame, req).status, ParseStatus::kFrame);
  // Copying the request keeps its sequence number, so the reply belongs to the first call without
  // further work.
  Message res = req;
  res.header.SetMessageType(MessageType::Response);
  // The literal is split after \xa4 because the D of Data is a hex digit and would be read as part
  // of the escape. Length: 1 for the map, 1+4 for the key, 1+2 for the value, 9 in all.
  res.payload = std::string("\x81\xa4" "Data\xa2ok", 9);  // no List entry: the field keeps its value
  server.Send(res);
  // The second call of the same worker, on the same connection, carries sequence number 1.
  ASSERT_TRUE(server.ReadFrame(req));
  EXPECT_EQ(req.header.Seq(), 1u);
  // res still carries sequence number 0 from the first request, so it has to be moved to that of
  // the second call.
  res.header.SetSeq(1);
  // A two-entry map of 1 + 5 + 4 + 5 + 1 = 16 bytes. The nil for List must decode to an empty
  // optional and not count as an error.
  res.payload = std::string("\x82\xa4" "Data\xa3two\xa4List\xc0", 16);
  server.Send(res);
  auto [e1, e2, first, second] = client_side.get();
  EXPECT_FALSE(e1) << e1.Message();
  EXPECT_EQ(first.Data, "ok");
  EXPECT_EQ(first.List, std::vector<std::string>{"kept"});
  EXPECT_FALSE(e2);
  EXPECT_EQ(second.Data, "two");
  EXPECT_FALSE(second.List.has_value());
}

// A server that answers and closes at once, while the client's worker is busy: the answer and
// the end of stream reach the reader together. A whole answer is taken and the connection ends
// there, so the next call goes out on a new one; half an answer fails its call at once.
TEST_F(RpcClientTest, AnEndThatCameWithTheLastBytesIsSeenAtOnce) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string addr = "tcp@127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  auto client = NewClient({{addr, ""}});
  auto plugin = std::make_shared<RecordingPlugin>();
  client->AddPlugin(plugin);
  // Polls the listening socket before accepting. If the client wrongly reused its old connection,
  // nothing would arrive, and a plain accept would block for good; here the limit passes and the
  // caller gets null.
  auto accept_within = [&](std::chrono::milliseconds limit) -> std::unique_ptr<testing::RawConn> {
    pollfd p{acceptor.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return nullptr;
    return std::make_unique<testing::RawConn>(acceptor.accept());
  };
  struct Case {
    const char* what;
    bool whole;
  };
  std::size_t closes = 0;
  // The whole answer comes twice on purpose: the second pass, and then the half answer, each need
  // a fresh accept, which proves that the connection of the pass before was given up.
  for (const Case& c : {Case{"whole answer", true}, Case{"whole answer again", true}, Case{"half an answer", false}}) {
    SCOPED_TRACE(c.what);
    auto call = asio::co_spawn(rt_.At(0).get_executor(), client->CallBytes("Echo", "x", false), asio::use_future);
    auto server = accept_within(std::chrono::seconds(5));
    ASSERT_TRUE(server) << "the call did not go out on a new connection";
    Message req;
    ASSERT_TRUE(server->ReadFrame(req));
    Message res = req;
    res.header.SetMessageType(MessageType::Response);
    res.payload = "answer";
    const std::string bytes = EncodeFrame(res);
    {
      // Keeps worker 0 busy until the end of this block, so the bytes and the close are both
      // waiting in the socket before the client's reader runs.
      testkit::WorkerHold hold(rt_.At(0));
      // Ten bytes end inside the 16 that come before the frame's first section, so the reader can
      // never make a message of them.
      server->Send(c.whole ? bytes : bytes.substr(0, 10));
      server->Socket().close();
    }
    // A bounded wait, so an end of stream that goes unnoticed fails the test instead of hanging
    // it.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    auto r = call.get();
    if (c.whole) {
      EXPECT_FALSE(r.error) << r.error.Message();
      EXPECT_EQ(r.payload, "answer");
    } else {
      EXPECT_NE(r.error.Message().find("connection is shut down"), std::string::npos) << r.error.Message();
    }
    EXPECT_TRUE(Eventually([&] { return client->ConnectionCount() == 0; }, std::chrono::seconds(2)));
    ++closes;
    // The plugin's count runs over all passes: it must reach 1, 2 and then 3, one close for each
    // connection.
    EXPECT_TRUE(Eventually([&] { return plugin->Count() == closes; }, std::chrono::seconds(2)));
  }
}

// A client outlives the io_contexts of its callers: each new one, wherever it was allocated,
// gets a connection of its own, and the ones of io_contexts that ended are let go.
TEST_F(RpcClientTest, CallersOfRuntimesThatComeAndGoEachGetTheirOwnConnection) {
  auto client = NewClient({{host_.Address(), ""}});
  constexpr int kRuntimes = 6;
  for (int i = 0; i < kRuntimes; ++i) {
    // This runtime dies at the end of the round while the client lives on, still holding what it
    // kept for it.
    runtime::Runtime rt(1);
    auto r = utils::BlockOn(rt.At(0).get_executor(), client->CallBytes("Echo", "round " + std::to_string(i), false));
    ASSERT_FALSE(r.error) << r.error.Message();
    EXPECT_EQ(r.payload, "round " + std::to_string(i));
  }
  // Six runtimes must give six accepts. A new runtime may be allocated at the address of a dead
  // one, and a client that told them apart by address alone would pick up a stale connection and
  // accept fewer.
  EXPECT_EQ(host_.Server().AcceptCount(), static_cast<std::uint64_t>(kRuntimes));
  EXPECT_EQ(Call(*client, "Echo", "still here").payload, "still here");
  // Read after a call from the fixture's own runtime, so the one connection allowed is that
  // call's; those of the six ended runtimes must be gone.
  EXPECT_LE(client->ConnectionCount(), 1u);
}

TEST_F(RpcClientTest, ErrorStatusReplyIsAServiceErrorWithItsBodyAndIsNotRetried) {
  host_.Script("svc", "Money", FakeRpcHost::ErrorStatus("not enough gold", "\x81\xa4" "Gold\x05"));
  auto client = NewClient({{host_.Address(), ""}});
  auto r = Call(*client, "Money", "req");
  EXPECT_EQ(r.error.Message(), "not enough gold");
  EXPECT_TRUE(r.service_error);
  EXPECT_EQ(r.payload, "\x81\xa4" "Gold\x05");
  // The host counts each call it receives, so a retry would show as 2.
  EXPECT_EQ(host_.CallCount(), 1u);

  auto ok = Call(*client, "Echo", "hello");
  EXPECT_FALSE(ok.error);
  EXPECT_FALSE(ok.service_error);
  EXPECT_EQ(ok.payload, "hello");
}

// The gate stays shut until the checks are done. A client that waited for a reply would never
// return from the call.
TEST_F(RpcClientTest, OneWayCallReturnsOnceWritten) {
  auto open = std::make_shared<std::atomic<bool>>(false);
  host_.Handle("svc", "Later", Gate(open, "never sent"));
  auto client = NewClient({{host_.Address(), ""}});
  auto r = Call(*client, "Later", "note", true);
  EXPECT_FALSE(r.error);
  // The call returns once its frame is written, which can be before the host has recorded it.
  ASSERT_TRUE(host_.WaitForCalls(1));
  EXPECT_TRUE(host_.Calls()[0].oneway);
  EXPECT_EQ(host_.Calls()[0].body, "note");
  *open = true;
}

// The calls of one worker share its one connection to the server, so every call is answered
// on the worker that made it.
TEST_F(RpcClientTest, ConcurrentCallersShareOneConnectionPerWorker) {
  auto client = NewClient({{host_.Address(), ""}});
  constexpr int kCalls = 400;
  std::vector<std::future<CallResult>> results;
  // Spreads 400 calls evenly, 100 to each context. Many may start before their context's
  // connection is up, and they must share one dial, or the accept count would pass 4.
  for (int i = 0; i < kCalls; ++i)
    results.push_back(asio::co_spawn(rt_.At(i % 4).get_executor(),
                                     client->CallBytes("Echo", "call " + std::to_string(i), false), asio::use_future));
  for (int i = 0; i < kCalls; ++i) {
    auto r = results[i].get();
    ASSERT_FALSE(r.error) << r.error.Message();
    EXPECT_EQ(r.payload, "call " + std::to_string(i));
  }
  EXPECT_EQ(host_.Server().AcceptCount(), 4u);
  EXPECT_EQ(client->ConnectionCount(), 4u);
}

// Frames far larger than the socket buffers leave in pieces, from the client and from the
// server, and arrive whole, however many calls of one worker are in flight.
TEST_F(RpcClientTest, FramesLargerThanTheSocketBuffersArriveWhole) {
  auto client = NewClient({{host_.Address(), ""}});
  constexpr int kCalls = 6;
  std::vector<std::string> bodies;
  std::vector<std::future<CallResult>> results;
  for (int i = 0; i < kCalls; ++i) {
    // Each body is 3 MiB of its own letter with the call number in front, so call 2 sends
    // "2ccc...". Bytes mixed in from another frame would change the comparison.
    std::string body(std::size_t{3} << 20, static_cast<char>('a' + i));
    body.replace(0, std::to_string(i).size(), std::to_string(i));
    bodies.push_back(body);
    results.push_back(asio::co_spawn(rt_.At(0).get_executor(), client->CallBytes("Echo", body, false), asio::use_future));
  }
  // A short frame queued behind six huge ones: it must neither cut into them nor get lost.
  results.push_back(asio::co_spawn(rt_.At(0).get_executor(), client->CallBytes("Echo", "small", false), asio::use_future));
  for (int i = 0; i < kCalls; ++i) {
    auto r = results[i].get();
    ASSERT_FALSE(r.error) << r.error.Message();
    // Compares inside EXPECT_TRUE so that a failure prints the size and not two bodies of 3 MiB.
    EXPECT_TRUE(r.payload == bodies[i]) << "call " << i << ": " << r.payload.size() << " bytes";
  }
  EXPECT_EQ(results.back().get().payload, "small");
  EXPECT_EQ(client->ConnectionCount(), 1u);
}

TEST_F(RpcClientTest, CallCutAfterItsFrameWasWrittenIsNotSentAgain) {
  // The script answers the first call only; later ones fall to the reply set below. A silent
  // resend would therefore come back as "moved" and hide the cut.
  host_.Script("svc", "Move", FakeRpcHost::DropConnection());
  host_.Reply("svc", "Move", "moved");  // a second attempt would succeed
  auto client = NewClient({{host_.Address(), ""}});
  auto r = Call(*client, "Move", "100 gold");
  EXPECT_TRUE(r.error);
  // The error comes from the connection and not from the service, and callers can tell by this
  // flag.
  EXPECT_FALSE(r.service_error);
  EXPECT_EQ(host_.CallCount(), 1u);
  // The next call opens a new connection.
  EXPECT_EQ(Call(*client, "Move", "again").payload, "moved");
}

TEST_F(RpcClientTest, EveryWaitingCallFailsWhenTheConnectionEnds) {
  auto open = std::make_shared<std::atomic<bool>>(false);
  host_.Handle("svc", "Hold", Gate(open, "late"));
  auto client = NewClient({{host_.Address(), ""}});
  auto plugin = std::make_shared<RecordingPlugin>();
  client->AddPlugin(plugin);
  std::vector<std::future<CallResult>> results;
  for (int i = 0; i < 10; ++i)
    results.push_back(asio::co_spawn(rt_.At(0).get_executor(), client->CallBytes("Hold", "", false), asio::use_future));
  // All ten must have reached the host before the drop. A call still unsent at that moment could
  // go out on a new connection and wait there behind the shut gate.
  ASSERT_TRUE(host_.WaitForCalls(10));
  host_.DropConnections();
  for (auto& f : results) {
    auto r = f.get();
    EXPECT_TRUE(r.error);
    EXPECT_NE(r.error.Message().find("connection is shut down"), std::string::npos) << r.error.Message();
  }
  // Still ten: none of the failed calls was sent again.
  EXPECT_EQ(host_.CallCount(), 10u);
  // Ten calls failed but they shared one connection, so the hook runs once per connection and not
  // once per call.
  EXPECT_TRUE(Eventually([&] { return plugin->Count() == 1; }));
  EXPECT_EQ(plugin->closed[0], host_.Address());
  *open = true;
}

TEST_F(RpcClientTest, IdleConnectionClosedByTheServerRunsTheHook) {
  auto client = NewClient({{host_.Address(), ""}});
  auto plugin = std::make_shared<RecordingPlugin>();
  client->AddPlugin(plugin);
  ASSERT_FALSE(Call(*client, "Echo", "x").error);
  host_.DropConnections();
  EXPECT_TRUE(Eventually([&] { return plugin->Count() == 1; }));
  // Waiting for zero makes sure that the next call dials anew and does not find the ending
  // connection.
  EXPECT_TRUE(Eventually([&] { return client->ConnectionCount() == 0; }));
  // A removed hook hears nothing more.
  client->RemovePlugin(plugin);
  ASSERT_FALSE(Call(*client, "Echo", "y").error);
  host_.DropConnections();
  EXPECT_TRUE(Eventually([&] { return client->ConnectionCount() == 0; }));
  EXPECT_EQ(plugin->Count(), 1u);
}

TEST_F(RpcClientTest, UndecodableReplyFailsTheCallAndEndsTheConnection) {
  auto client = NewClient({{host_.Address(), ""}});
  auto plugin = std::make_shared<RecordingPlugin>();
  client->AddPlugin(plugin);
  std::string seen;
  Error err = utils::BlockOn(rt_.At(0).get_executor(),
                             client->CallBody("Echo", "garbage", [&](SerializeType st, std::string_view body) {
                               // Copies the bytes out of the view, so the check after the call
                               // does not depend on the reply buffer's lifetime.
                               seen = body;
                               // The decoder's own error becomes the result of the call, and it
                               // also ends the connection, as the plugin's count shows below.
                               return Error("msgpack: bad byte");
                             }));
  EXPECT_EQ(err.Message(), "msgpack: bad byte");
  EXPECT_EQ(seen, "garbage");
  EXPECT_TRUE(Eventually([&] { return plugin->Count() == 1; }));
  // An empty body is not decoded at all.
  host_.Reply("svc", "Empty", "");
  bool called = false;
  err = utils::BlockOn(rt_.At(0).get_executor(), client->CallBody("Empty", "", [&](SerializeType, std::string_view) {
    called = true;
    return Error{};
  }));
  EXPECT_FALSE(err);
  EXPECT_FALSE(called);
}

TEST_F(RpcClientTest, ServerSelection) {
  FakeRpcHost other;
  other.Handle("svc", "Echo", [](const Message&) -> asio::awaitable<ServerResult> {
    co_return ServerResult{Error{}, "other", false};
  });
  // Random over the active servers: both get calls.
  auto both = NewClient({{host_.Address(), ""}, {other.Address(), "group=&weight=1"}});
  // With even odds for each call, the chance that one server gets none of 60 is 2 in 2^60, so the
  // random choice does not make this test flaky.
  for (int i = 0; i < 60; ++i) ASSERT_FALSE(Call(*both, "Echo", "x").error);
  EXPECT_GT(host_.CallCount(), 0u);
  EXPECT_GT(other.CallCount(), 0u);

  // An inactive server is never chosen, however its metadata is spelled.
  const std::string inactive[] = {"state=inactive", "weight=5&state=inactive", "state=inactive&state=active"};
  for (const auto& meta : inactive) {
    auto c = NewClient({{host_.Address(), meta}, {other.Address(), ""}});
    // If the inactive server were wrongly in the draw, even odds would leave it out of 20 calls
    // only about once in a million runs.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Call(*c, "Echo", "x").payload, "other") << meta;
  }
  auto none = NewClient({{host_.Address(), "state=inactive"}});
  auto r = Call(*none, "Echo", "x");
  EXPECT_EQ(r.error.Message(), "no server available for service svc");
  // An empty list and a list with only inactive servers must give the same error.
  auto empty = NewClient({});
  EXPECT_EQ(Call(*empty, "Echo", "x").error.Message(), "no server available for service svc");
}

TEST_F(RpcClientTest, NewServerListsTakeEffect) {
  FakeRpcHost other;
  other.Handle("svc", "Echo", [](const Message&) -> asio::awaitable<ServerResult> {
    co_return ServerResult{Error{}, "other", false};
  });
  auto d = std::make_shared<ManualDiscovery>(ServerList{{host_.Address(), ""}});
  Client client("svc", d);
  EXPECT_EQ(Call(client, "Echo", "mine").payload, "mine");
  // The first server stays in the list but turns inactive, so only the other one can answer;
  // without that, either might be picked.
  d->Set({{other.Address(), ""}, {host_.Address(), "state=inactive"}});
  EXPECT_EQ(Call(client, "Echo", "mine").payload, "other");
  d->Set({});
  EXPECT_TRUE(Call(client, "Echo", "mine").error);
  client.Close();
  d->Set({{other.Address(), ""}});  // no longer followed
  // A list with a usable server was set after Close, yet the error is about the shutdown, which
  // shows that Close takes precedence over the choice of a server.
  EXPECT_EQ(Call(client, "Echo", "x").error.Message(), "rpc client is shut down");
}

TEST_F(RpcClientTest, UnreachableServerFailsWithTheDialError) {
  const int port = FreePort();
  auto client = NewClient({{"tcp@127.0.0.1:" + std::to_string(port), ""}});
  auto r = Call(*client, "Echo", "x");
  // rfind with position 0 tests for a prefix. The text after it comes from the system and is left
  // open.
  EXPECT_EQ(r.error.Message().rfind("dial tcp 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << r.error.Message();
  auto odd = NewClient({{"udp@127.0.0.1:1", ""}});
  // The part before the @ names the network, and one other than tcp is refused with an error that
  // has no dial prefix.
  EXPECT_EQ(Call(*odd, "Echo", "x").error.Message(), "unsupported network udp");
}

TEST_F(RpcClientTest, ConnectGivesUpAtItsTimeOut) {
  // A listener whose queue is full: further connection attempts get no answer.
  asio::io_context io;
  asio::ip::tcp::acceptor full(io, {asio::ip::make_address("127.0.0.1"), 0});
  // The acceptor already listens with a larger queue; listening again with 0 shrinks it. Linux
  // still lets one connection wait, and the filler below takes that place without being accepted,
  // so the client's attempt hangs until its own timeout.
  full.listen(0);
  const int port = full.local_endpoint().port();
  asio::ip::tcp::socket filler(io);
  filler.connect(full.local_endpoint());
  ClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(100);
  auto client = NewClient({{"tcp@127.0.0.1:" + std::to_string(port), ""}}, options);
  auto r = Call(*client, "Echo", "x");
  EXPECT_EQ(r.error.Message(), "dial tcp 127.0.0.1:" + std::to_string(port) + ": i/o timeout");
}

TEST_F(RpcClientTest, CloseFailsWaitingCalls) {
  auto open = std::make_shared<std::atomic<bool>>(false);
  host_.Handle("svc", "Hold", Gate(open, "late"));
  auto client = NewClient({{host_.Address(), ""}});
  auto pending = asio::co_spawn(rt_.At(1).get_executor(), client->CallBytes("Hold", "", false), asio::use_future);
  // Close must meet a call that is already waiting for its reply, not one still on its way out.
  ASSERT_TRUE(host_.WaitForCalls(1));
  client->Close();
  // The gate is still shut here, so only Close can have ended this call.
  EXPECT_TRUE(pending.get().error);
  EXPECT_EQ(Call(*client, "Echo", "x").error.Message(), "rpc client is shut down");
  *open = true;
}

TEST_F(RpcClientTest, TypedCallsDecodeEveryReplyBody) {
  auto client = NewClient({{host_.Address(), ""}});
  host_.Handle<ConfigRequest, ConfigResponse>("svc", "Get", [](const ConfigRequest& q, ConfigResponse& r) {
    r.Data = "value of " + q.Name;
    return Error{};
  });
  ConfigResponse reply;
  ConfigRequest req{"k", ""};
  EXPECT_FALSE(utils::BlockOn(rt_.At(0).get_executor(), client->Call("Get", req, &reply)));
  EXPECT_EQ(reply.Data, "value of k");
  EXPECT_EQ(host_.Calls().back().Decode<ConfigRequest>().Name, "k");

  // An error-status reply still fills the record from its body.
  host_.Script("svc", "Get", FakeRpcHost::ErrorStatus("refused", codec::msgpack::Encode(ConfigResponse{"partial", {}})));
  ConfigResponse failed;
  Error err = utils::BlockOn(rt_.At(0).get_executor(), client->Call("Get", req, &failed));
  EXPECT_EQ(err.Message(), "refused");
  EXPECT_EQ(failed.Data, "partial");

  // No request record: the body is nil; no reply record: one-way.
  EXPECT_FALSE(utils::BlockOn(rt_.At(0).get_executor(), client->Call("Echo", NoArgs{}, nullptr)));
  // Two calls to Get and this one make three. The wait is needed because a one-way call may return
  // before the host has recorded it.
  ASSERT_TRUE(host_.WaitForCalls(3));
  // 0xc0 is MessagePack's nil, so the body is one byte and not empty.
  EXPECT_EQ(host_.Calls().back().body, "\xc0");
  EXPECT_TRUE(host_.Calls().back().oneway);
}

TEST_F(RpcClientTest, UndecodableTypedReplyEndsTheConnection) {
  auto client = NewClient({{host_.Address(), ""}});
  auto plugin = std::make_shared<RecordingPlugin>();
  client->AddPlugin(plugin);
  host_.Script("svc", "Get", FakeRpcHost::UndecodableBody());
  ConfigResponse reply;
  Error err = utils::BlockOn(rt_.At(0).get_executor(), client->Call("Get", ConfigRequest{}, &reply));
  EXPECT_TRUE(err);
  EXPECT_TRUE(Eventually([&] { return plugin->Count() == 1; }));
  // The request did reach the service, so a reply that cannot be decoded must not lead to a second
  // attempt.
  EXPECT_EQ(host_.CallCount(), 1u);
}

}  // namespace
}  // namespace tidedeck::rpc
