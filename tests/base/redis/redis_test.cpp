#include "base/redis/redis.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "base/redis/conn.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "testkit/log_capture.h"
#include "testkit/redis_server.h"
#include "testkit/wait.h"
#include "testkit/worker_hold.h"

namespace tidedeck::redis {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Got = std::pair<std::string, bool>;

template <class T>
T Await(asio::awaitable<T> a) {
  return utils::BlockOn(runtime::Default().Next().get_executor(), std::move(a));
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What a subscription handler saw; shared with the handler, which may outlive the test body.
struct Inbox {
  std::mutex mu;
  std::vector<std::string> messages;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};

  std::size_t Size() {
    std::lock_guard lk(mu);
    return messages.size();
  }
  std::vector<std::string> Messages() {
    std::lock_guard lk(mu);
    return messages;
  }
};

// Records each message; yields inside the handler so overlapping calls would show, and
// throws on "boom".
ChannelHandler Recorder(std::shared_ptr<Inbox> inbox) {
  return [inbox](std::string text) -> asio::awaitable<void> {
    int now = ++inbox->inside;
    int most = inbox->most_inside.load();
    while (now > most && !inbox->most_inside.compare_exchange_weak(most, now)) {
    }
    asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
    co_await pause.async_wait(asio::use_awaitable);
    --inbox->inside;
    if (text == "boom") throw std::runtime_error("bad message");
    std::lock_guard lk(inbox->mu);
    inbox->messages.push_back(std::move(text));
  };
}

void StartSubscription(Pool& pool, std::shared_ptr<Inbox> inbox) {
  utils::Go(runtime::Default().Next().get_executor(), Subscribe(Recorder(std::move(inbox)), &pool), "test.Subscribe");
}

class RedisTest : public ::testing::Test {
 protected:
  Options Opts() const {
    Options o;
    o.address = server_.Address();
    return o;
  }
  // Connections the server holds for clients other than the one asking.
  long long ServerClients() const { return server_.Info("connected_clients") - 1; }

  testkit::LogCapture logs_;
  testkit::RedisServer server_;
};

TEST_F(RedisTest, CommandsRoundTrip) {
  Pool pool(Opts());
  EXPECT_EQ(Await(String_Get("missing", &pool)), Got("", true));

  EXPECT_TRUE(Await(String_Set("k1", "v1", &pool)));
  EXPECT_EQ(Await(String_Get("k1", &pool)), Got("v1", true));
  const std::string binary("a\0b\r\n$3\r\n", 9);
  EXPECT_TRUE(Await(String_Set("k2", binary, &pool)));
  EXPECT_EQ(Await(String_Get("k2", &pool)), Got(binary, true));

  EXPECT_TRUE(Await(String_SetEx("k3", "v3", 100, &pool)));
  EXPECT_EQ(Await(String_Get("k3", &pool)), Got("v3", true));
  long long ttl = std::stoll(server_.Command({"TTL", "k3"}));
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, 100);

  auto keys = Await(Key_GetKeys("k*", &pool));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_TRUE(Await(Key_GetKeys("nomatch*", &pool)).empty());

  Await(Key_Del("k1", &pool));
  Await(Key_Del("never-there", &pool));
  EXPECT_EQ(Await(String_Get("k1", &pool)), Got("", true));
  EXPECT_EQ(server_.Command({"EXISTS", "k1"}), "0");

  // An error reply is a failure of that command only; the connection is kept.
  server_.Command({"LPUSH", "list", "x"});
  const long long dialled = server_.Info("total_connections_received");
  EXPECT_EQ(Await(String_Get("list", &pool)), Got("", true));
  EXPECT_TRUE(Await(String_Set("k4", "v4", &pool)));
  EXPECT_EQ(server_.Info("total_connections_received"), dialled + 1);  // only Info's own

  EXPECT_EQ(logs_.Count("Key_Del"), 0);
  EXPECT_EQ(logs_.Count("redis.Dial failed"), 0);
}

TEST_F(RedisTest, GetIntReadsDecimalIntegersOnly) {
  Pool pool(Opts());
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"42", 42},
      {"-7", -7},
      {"+5", 5},
      {"0", 0},
      {"abc", 0},
      {"", 0},
      {" 1", 0},
      {"1 ", 0},
      {"1.5", 0},
      {"12abc", 0},
      {"+-1", 0},
      {"-", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 0},
  };
  for (const auto& [text, want] : cases) {
    server_.Command({"SET", "n", text});
    EXPECT_EQ(Await(String_GetInt("n", &pool)), want) << "value \"" << text << "\"";
  }
  EXPECT_EQ(Await(String_GetInt("missing", &pool)), 0);
}

TEST_F(RedisTest, SetExExpiresAndNeverLogsTheValue) {
  Pool pool(Opts());
  ASSERT_TRUE(Await(String_SetEx("token", "v", 1, &pool)));
  EXPECT_EQ(Await(String_Get("token", &pool)), Got("v", true));
  EXPECT_TRUE(WaitUntil([&] { return Await(String_Get("token", &pool)).first.empty(); }, 5s));

  // Refused by the server (invalid expire time): false, and the line names key and seconds only.
  EXPECT_FALSE(Await(String_SetEx("Section:7", "secret-token", 0, &pool)));
  EXPECT_EQ(logs_.Count("String_SetEx key=Section:7 seconds=0 err=ERR invalid expire time"), 1) << logs_.Text();
  EXPECT_EQ(logs_.Text().find("secret-token"), std::string::npos);
}

// Several GETs on one connection in one round trip: each answered in order as a GET alone
// would be (a missing key is "", a key of another type a failure of that GET only); with the
// server down every one fails.
TEST_F(RedisTest, PipelinedGetsAnswerInOrderOnOneConnection) {
  Pool pool(Opts());
  server_.Command({"SET", "p1", "one"});
  server_.Command({"SET", "p3", "three"});
  server_.Command({"LPUSH", "plist", "x"});
  const long long dialled = server_.Info("total_connections_received");
  auto got = Await(String_GetManyChecked({"p1", "p2", "plist", "p3"}, &pool));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, "one");
  EXPECT_FALSE(got[0].second);
  EXPECT_EQ(got[1].first, "");
  EXPECT_FALSE(got[1].second);
  EXPECT_TRUE(got[2].second);
  EXPECT_EQ(got[3].first, "three");
  EXPECT_EQ(server_.Info("total_connections_received"), dialled + 2) << "one connection and Info's own";
  EXPECT_EQ(pool.OpenCount(), 1);
  EXPECT_TRUE(Await(String_GetManyChecked({}, &pool)).empty());

  server_.Stop();
  for (const auto& [value, err] : Await(String_GetManyChecked({"p1", "p3"}, &pool))) {
    EXPECT_EQ(value, "");
    EXPECT_TRUE(err);
  }
}

// What a session's commands gave, and the pool's figures while it held its connection.
asio::awaitable<std::vector<std::string>> RunSequence(Session& s, Pool& pool) {
  std::vector<std::string> seen;
  auto figures = [&pool] { return std::to_string(pool.OpenCount()) + " open " + std::to_string(pool.IdleCount()) + " idle"; };
  auto [first, ok] = co_await s.String_Get("s1");
  seen.push_back(first);
  seen.push_back(figures());
  const bool set = co_await s.String_SetEx("s2", "two", 100);
  seen.push_back(set ? "setex" : "setex failed");
  std::vector<std::string> keys_read{"s1", "s2", "missing", "list"};
  auto many = co_await s.String_GetManyChecked(std::move(keys_read));
  for (auto& [value, err] : many) seen.push_back(err ? "err" : value);
  // An error reply fails that command only; the session goes on over the same connection.
  auto [bad, bad_err] = co_await s.String_GetChecked("list");
  seen.push_back(bad_err ? "err" : bad);
  const bool plain = co_await s.String_Set("n", "12");
  seen.push_back(plain ? "set" : "set failed");
  const std::int64_t n = co_await s.String_GetInt("n");
  seen.push_back(std::to_string(n));
  co_await s.Key_Del("s1");
  auto keys = co_await s.Key_GetKeys("s*");
  for (auto& k : keys) seen.push_back("key " + k);
  seen.push_back(figures());
  co_return seen;
}

TEST_F(RedisTest, SessionRunsItsCommandsInOrderOverOneConnection) {
  Pool pool(Opts());
  server_.Command({"SET", "s1", "one"});
  server_.Command({"LPUSH", "list", "x"});
  const long long dialled = server_.Info("total_connections_received");
  {
    Session s(&pool);
    auto seen = Await(RunSequence(s, pool));
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "1 open 0 idle", "setex", "one", "two", "", "err", "err", "set",
                                              "12", "key s2", "1 open 0 idle"}));
    // Held between the task's commands: not idle, not given to another caller.
    EXPECT_EQ(pool.IdleCount(), 0);
    EXPECT_TRUE(Await(String_Set("other", "v", &pool)));
    EXPECT_EQ(pool.OpenCount(), 2);
    EXPECT_EQ(server_.Info("total_connections_received"), dialled + 3) << "the session's, the other call's, Info's own";
  }
  EXPECT_EQ(pool.OpenCount(), 2);
  EXPECT_EQ(pool.IdleCount(), 2);
  EXPECT_LE(std::stoll(server_.Command({"TTL", "s2"})), 100);
  EXPECT_EQ(server_.Command({"EXISTS", "s1"}), "0");

  // Given back early, it is borrowed again by the next command.
  Session s(&pool);
  EXPECT_EQ(Await(s.String_Get("s2")), Got("two", true));
  EXPECT_EQ(pool.IdleCount(), 1);
  s.Release();
  EXPECT_EQ(pool.IdleCount(), 2);
  EXPECT_EQ(Await(s.String_Get("n")), Got("12", true));
  EXPECT_EQ(pool.IdleCount(), 1);
  EXPECT_EQ(logs_.Count("redis.Dial failed"), 0);
}

// A session whose connection broke borrows another for its next command, as a free call would;
// after the pool was closed its commands fail and its connection is closed.
TEST_F(RedisTest, SessionAfterABrokenConnectionAndAClosedPool) {
  Pool pool(Opts());
  server_.Command({"SET", "k", "v"});
  Session s(&pool);
  EXPECT_EQ(Await(s.String_Get("k")), Got("v", true));
  server_.Command({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
  auto [lost, lost_err] = Await(s.String_GetChecked("k"));
  EXPECT_TRUE(lost_err);
  EXPECT_EQ(pool.OpenCount(), 1) << "still held, broken";
  EXPECT_EQ(Await(s.String_Get("k")), Got("v", true));
  EXPECT_EQ(pool.OpenCount(), 1) << "the broken one closed, a new one held";

  pool.Close();
  auto [none, closed] = Await(s.String_GetChecked("k"));
  EXPECT_EQ(closed.Message(), "redis: pool closed");
  EXPECT_EQ(pool.OpenCount(), 0);
  EXPECT_TRUE(WaitUntil([&] { return ServerClients() == 0; }));
  EXPECT_FALSE(Await(s.String_Set("k", "w")));
  EXPECT_EQ(logs_.Count("String_Set key=k value=w err=redis: pool closed"), 1);

  // Before InitPool, a session of the process pool fails like any command.
  Session unset;
  if (!RedisClient()) {
    auto [value, err] = Await(unset.String_GetChecked("k"));
    EXPECT_EQ(err.Message(), "redis: pool not initialised");
  }
}

// The id of the server's client whose last command was cmd ("" when none or several).
std::string ClientWithLastCommand(const testkit::RedisServer& server, const std::string& cmd) {
  std::string list = server.Command({"CLIENT", "LIST"}), found;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(start, end - start);
    start = end + 1;
    if (line.find(" cmd=" + cmd + " ") == std::string::npos) continue;
    if (!found.empty()) return "";
    found = line.substr(0, line.find(' '));
  }
  return found;
}

// Two connections left idle, one opened on each executor ("a" set to "1" over the first, read
// over the second, which is given back last); the server's names for the two, in that order
// (empty when a command did not go through).
std::pair<std::string, std::string> IdleOnBothThreads(testkit::RedisServer& server, Pool& pool,
                                                      const asio::any_io_executor& ex0,
                                                      const asio::any_io_executor& ex1) {
  auto first = std::make_unique<Session>(&pool), second = std::make_unique<Session>(&pool);
  if (!utils::BlockOn(ex0, first->String_Set("a", "1"))) return {};
  if (utils::BlockOn(ex1, second->String_Get("a")) != Got("1", true)) return {};
  std::pair<std::string, std::string> names{ClientWithLastCommand(server, "set"),
                                            ClientWithLastCommand(server, "get")};
  first.reset();
  second.reset();  // given back last: the first one a caller without a preference would get
  if (pool.IdleCount() != 2) return {};
  return names;
}

// Of the idle connections, one that lives on the caller's thread is taken first.
TEST_F(RedisTest, IdleConnectionOfTheCallersThreadComesFirst) {
  runtime::Runtime rt(2);
  Pool pool(Opts());
  auto on = [&rt](std::size_t i) { return rt.At(i).get_executor(); };
  const auto [opened_on_0, opened_on_1] = IdleOnBothThreads(server_, pool, on(0), on(1));
  ASSERT_FALSE(opened_on_0.empty());
  ASSERT_FALSE(opened_on_1.empty());

  utils::BlockOn(on(0), Key_Del("a", &pool));
  EXPECT_EQ(ClientWithLastCommand(server_, "del"), opened_on_0);
  EXPECT_EQ(utils::BlockOn(on(1), String_GetInt("b", &pool)), 0);
  EXPECT_EQ(ClientWithLastCommand(server_, "get"), opened_on_1);
  // Only connections of another thread idle: one of them is used, without a new dial.
  const long long dialled = server_.Info("total_connections_received");
  EXPECT_EQ(Await(String_Get("a", &pool)), Got("", true));
  EXPECT_EQ(server_.Info("total_connections_received"), dialled + 1) << "only Info's own";
  EXPECT_EQ(pool.OpenCount(), 2);
  pool.Close();
  rt.Stop();
}

// An idle connection of another thread moves over to the caller's, whose commands then run
// there: they are answered even when that other thread runs nothing any more.
TEST_F(RedisTest, AnIdleConnectionOfAnotherThreadMovesToTheCaller) {
  runtime::Runtime rt(2);
  Pool pool(Opts());
  auto on = [&rt](std::size_t i) { return rt.At(i).get_executor(); };
  const std::string opened_on_0 = IdleOnBothThreads(server_, pool, on(0), on(1)).first;
  ASSERT_FALSE(opened_on_0.empty());

  Session held(&pool);  // takes the connection of thread 1
  ASSERT_EQ(utils::BlockOn(on(1), held.String_Get("a")), Got("1", true));
  rt.At(0).stop();
  const long long dialled = server_.Info("total_connections_received");
  Session moved(&pool);
  auto got = asio::co_spawn(on(1), moved.Key_GetKeys("a*"), asio::use_future);
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready) << "the command went to the stopped thread";
  EXPECT_EQ(got.get(), std::vector<std::string>{"a"});
  EXPECT_EQ(server_.Info("total_connections_received"), dialled + 1) << "only Info's own";
  EXPECT_EQ(ClientWithLastCommand(server_, "keys"), opened_on_0);
  EXPECT_EQ(pool.OpenCount(), 2);
  pool.Close();
  rt.Stop();
}

TEST_F(RedisTest, ServerDownGivesTheFixedResults) {
  Pool pool(Opts());
  server_.Stop();

  EXPECT_EQ(Await(String_Get("a", &pool)), Got("", true));
  EXPECT_EQ(Await(String_GetInt("a", &pool)), 0);
  EXPECT_FALSE(Await(String_Set("a", "b", &pool)));
  EXPECT_FALSE(Await(String_SetEx("Section:1", "secret-token", 1800, &pool)));
  Await(Key_Del("a", &pool));
  EXPECT_TRUE(Await(Key_GetKeys("*", &pool)).empty());
  Publish("lost", &pool);

  EXPECT_TRUE(logs_.WaitFor("redis.Dial failed dial tcp " + server_.Address() + ": connect: ", 7));
  for (const char* line : {"String_Set key=a value=b err=dial tcp ", "String_SetEx key=Section:1 seconds=1800 err=dial tcp ",
                           "Key_Del key=a err=dial tcp ", "Key_GetKeys key=* err=dial tcp "}) {
    EXPECT_EQ(logs_.Count(line), 1) << line;
  }
  EXPECT_EQ(logs_.Text().find("secret-token"), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] { return pool.OpenCount() == 0; }));

  // The same pool works again once the server is back.
  server_.Start();
  EXPECT_TRUE(Await(String_Set("a", "b", &pool)));
  EXPECT_EQ(Await(String_Get("a", &pool)), Got("b", true));
  EXPECT_EQ(pool.OpenCount(), 1);
}

TEST_F(RedisTest, SecondInitPoolKeepsTheFirst) {
  EXPECT_EQ(RedisClient(), nullptr);
  EXPECT_FALSE(Await(String_Set("early", "x")));  // before InitPool: a plain failure

  InitPool(server_.Address(), "", 0);
  InitPool("127.0.0.1:1", "other", 5);
  EXPECT_EQ(logs_.Count("redis.InitPool already inited"), 1);
  ASSERT_NE(RedisClient(), nullptr);
  EXPECT_EQ(RedisClient()->options().address, server_.Address());
  EXPECT_EQ(RedisClient()->options().db, 0);
  EXPECT_EQ(RedisClient()->OpenCount(), 0);  // nothing is dialled before the first command

  EXPECT_TRUE(Await(String_Set("k", "v")));
  EXPECT_EQ(Await(String_Get("k")), Got("v", true));
  EXPECT_TRUE(Await(String_SetEx("n", "12", 60)));
  EXPECT_EQ(Await(String_GetInt("n")), 12);
  EXPECT_EQ(Await(Key_GetKeys("n")), std::vector<std::string>{"n"});
  Await(Key_Del("n"));
  EXPECT_EQ(server_.Command({"EXISTS", "n"}), "0");
  EXPECT_EQ(logs_.Text().find("other"), std::string::npos);  // no password in the log
}

TEST_F(RedisTest, SelectsTheDatabase) {
  Options o = Opts();
  o.db = 2;
  Pool pool(o);
  ASSERT_TRUE(Await(String_Set("where", "db2", &pool)));
  EXPECT_EQ(server_.Command({"GET", "where"}, 2), "db2");
  EXPECT_EQ(server_.Command({"GET", "where"}, 0), "");
  EXPECT_EQ(Await(String_Get("where", &pool)), Got("db2", true));
}

TEST(RedisAuthTest, PasswordIsSentAndAWrongOneFails) {
  testkit::LogCapture logs;
  testkit::RedisServer server("s3cret-pw");
  Options good;
  good.address = server.Address();
  good.password = "s3cret-pw";
  Pool pool(good);
  EXPECT_TRUE(Await(String_Set("k", "v", &pool)));
  EXPECT_EQ(Await(String_Get("k", &pool)), Got("v", true));

  Options bad = good;
  bad.password = "wr0ng-pw";
  Pool wrong(bad);
  EXPECT_FALSE(Await(String_Set("k", "x", &wrong)));
  EXPECT_EQ(Await(String_Get("k", &wrong)), Got("", true));
  EXPECT_EQ(logs.Count("connect redis invalid password"), 2);
  EXPECT_EQ(logs.Count("String_Set key=k value=x err=WRONGPASS"), 1) << logs.Text();
  EXPECT_EQ(wrong.OpenCount(), 0);

  Options none = good;
  none.password.clear();
  Pool without(none);
  EXPECT_FALSE(Await(String_Set("k", "y", &without)));  // NOAUTH
  EXPECT_EQ(server.Command({"GET", "k"}), "v");

  // Only the good pool's idle connection and the no-password one stay open on the server.
  EXPECT_TRUE(WaitUntil([&] { return server.Info("connected_clients") == 3; }));
  const std::string text = logs.Text();
  EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(text.find("wr0ng-pw"), std::string::npos);
}

TEST_F(RedisTest, SubscriptionHandlesMessagesOneAtATimeInOrder) {
  Pool pool(Opts());
  auto inbox = std::make_shared<Inbox>();
  StartSubscription(pool, inbox);
  ASSERT_TRUE(logs_.WaitFor("brelt_channel: subscribe 1"));

  std::vector<std::string> sent;
  for (int i = 0; i < 100; ++i) {
    sent.push_back(i == 50 ? "boom" : "m" + std::to_string(i));
    server_.Command({"PUBLISH", "brelt_channel", sent.back()});
  }
  server_.Command({"PUBLISH", "other_channel", "not ours"});
  Publish("{\"Message\":\"RefreshGold\"}", &pool);  // fire and forget, through the pool
  sent.erase(sent.begin() + 50);
  sent.push_back("{\"Message\":\"RefreshGold\"}");

  ASSERT_TRUE(WaitUntil([&] { return inbox->Size() == sent.size(); })) << inbox->Size();
  EXPECT_EQ(inbox->Messages(), sent);
  EXPECT_EQ(inbox->most_inside.load(), 1);
  EXPECT_EQ(logs_.Count("Subscribe handler fault: bad message"), 1);
  EXPECT_EQ(logs_.Count("Subscribe error"), 0);

  pool.Close();
  EXPECT_TRUE(WaitUntil([&] { return pool.OpenCount() == 0 && ServerClients() == 0; }));
  EXPECT_EQ(logs_.Count("Subscribe error"), 0);  // a closed pool ends its subscription quietly
}

TEST_F(RedisTest, SubscriptionSurvivesAServerRestart) {
  Options o = Opts();
  o.subscribe_retry = 100ms;
  Pool pool(o);
  auto inbox = std::make_shared<Inbox>();
  StartSubscription(pool, inbox);
  ASSERT_TRUE(logs_.WaitFor("brelt_channel: subscribe 1"));
  server_.Command({"PUBLISH", "brelt_channel", "before"});
  ASSERT_TRUE(WaitUntil([&] { return inbox->Size() == 1; }));

  server_.Stop();
  ASSERT_TRUE(logs_.WaitFor("Subscribe error "));
  // Attempts while the server is down fail and give their connection place back.
  ASSERT_TRUE(logs_.WaitFor("Subscribe error dial tcp ", 3)) << logs_.Text();
  EXPECT_TRUE(WaitUntil([&] { return pool.OpenCount() == 0; }));

  server_.Start();
  ASSERT_TRUE(logs_.WaitFor("brelt_channel: subscribe 1", 2));
  server_.Command({"PUBLISH", "brelt_channel", "after"});
  ASSERT_TRUE(WaitUntil([&] { return inbox->Size() == 2; }));
  EXPECT_EQ(inbox->Messages(), (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(pool.OpenCount(), 1);
  EXPECT_EQ(ServerClients(), 1);
}

TEST_F(RedisTest, FullPoolFailsAtOnce) {
  Options o = Opts();
  o.max_active = 2;
  o.subscribe_retry = std::chrono::hours(1);
  Pool pool(o);
  // Two subscriptions hold both connections.
  auto inbox = std::make_shared<Inbox>();
  StartSubscription(pool, inbox);
  StartSubscription(pool, inbox);
  ASSERT_TRUE(logs_.WaitFor("brelt_channel: subscribe 1", 2));
  EXPECT_EQ(pool.OpenCount(), 2);

  EXPECT_FALSE(Await(String_Set("k", "v", &pool)));
  EXPECT_EQ(logs_.Count("String_Set key=k value=v err=pool exhausted"), 1);
  EXPECT_EQ(Await(String_Get("k", &pool)), Got("", true));
  StartSubscription(pool, inbox);
  EXPECT_TRUE(logs_.WaitFor("Subscribe error pool exhausted"));
  EXPECT_EQ(pool.OpenCount(), 2);
  EXPECT_EQ(ServerClients(), 2);

  server_.Command({"PUBLISH", "brelt_channel", "x"});
  EXPECT_TRUE(WaitUntil([&] { return inbox->Size() == 2; }));  // once per subscription

  pool.Close();
  EXPECT_TRUE(WaitUntil([&] { return pool.OpenCount() == 0 && ServerClients() == 0; }));
}

TEST_F(RedisTest, IdleConnectionsAreCappedAndAged) {
  Options o = Opts();
  // Long enough that a loaded machine gets from one command to the next within it.
  o.idle_timeout = 1s;
  Pool pool(o);
  std::vector<std::future<bool>> sets;
  for (int i = 0; i < 20; ++i) {
    sets.push_back(asio::co_spawn(runtime::Default().Next().get_executor(), String_Set("k" + std::to_string(i), "v", &pool),
                                  asio::use_future));
  }
  for (auto& f : sets) EXPECT_TRUE(f.get());
  EXPECT_LE(pool.IdleCount(), 3);
  EXPECT_EQ(pool.OpenCount(), pool.IdleCount());
  EXPECT_TRUE(WaitUntil([&] { return ServerClients() == pool.IdleCount(); }));

  // Past the idle limit every idle connection is closed and a new one is dialled.
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(Await(String_Get("k0", &pool)), Got("v", true));
  EXPECT_EQ(pool.IdleCount(), 1);
  EXPECT_EQ(pool.OpenCount(), 1);

  // One command at a time reuses that connection until it has idled too long.
  const long long dialled = server_.Info("total_connections_received");
  Await(String_Get("k0", &pool));
  EXPECT_EQ(server_.Info("total_connections_received"), dialled + 1);  // only Info's own
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(Await(String_Get("k0", &pool)), Got("v", true));
  EXPECT_EQ(server_.Info("total_connections_received"), dialled + 3);  // Info twice, the pool once
  EXPECT_EQ(pool.OpenCount(), 1);
  EXPECT_TRUE(WaitUntil([&] { return ServerClients() == 1; }));
}

TEST_F(RedisTest, BrokenConnectionsAreDropped) {
  Pool pool(Opts());
  ASSERT_TRUE(Await(String_Set("k", "v", &pool)));
  ASSERT_EQ(pool.IdleCount(), 1);

  // The server drops the idle connection: the next command fails, the one after reconnects.
  server_.Command({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
  EXPECT_EQ(Await(String_Get("k", &pool)), Got("", true));
  EXPECT_EQ(pool.OpenCount(), 0);
  EXPECT_EQ(Await(String_Get("k", &pool)), Got("v", true));
  EXPECT_EQ(pool.OpenCount(), 1);
}

// A peer on a loopback port of its own: each connection it accepts gets the first bytes the
// client sends read, then serve(fd) answers it, and the connection is closed. It takes
// connections until serve returns false.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<bool(int)> serve) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, serve = std::move(serve)] {
      for (bool more = true; more;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[256];
        if (::read(c, buf, sizeof buf) > 0) more = serve(c);
        ::close(c);
      }
    });
  }
  ~ScriptedPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(RedisProtocolTest, GarbageFromThePeerFailsTheCommand) {
  testkit::LogCapture logs;
  // Every connection is answered with bytes that are not the Redis protocol.
  ScriptedPeer peer([](int fd) {
    (void)!::write(fd, "?garbage\r\n", 10);
    return true;
  });
  Options o;
  o.address = peer.Address();
  Pool pool(o);
  EXPECT_FALSE(Await(String_Set("k", "v", &pool)));
  EXPECT_EQ(logs.Count("String_Set key=k value=v err=redis: Protocol error"), 1) << logs.Text();
  EXPECT_EQ(Await(String_Get("k", &pool)), Got("", true));
  EXPECT_EQ(pool.OpenCount(), 0);
}

// A whole answer is taken and its connection, whose end came with it, leaves the pool at once;
// half an answer fails the command at once.
TEST(RedisProtocolTest, AnEndThatCameWithTheAnswerIsSeenAtOnce) {
  runtime::Runtime rt(1);
  struct Case {
    const char* what;
    std::string answer;
    bool whole;
  };
  for (const Case& c : {Case{"whole answer", "$2\r\nv1\r\n", true}, Case{"half an answer", "$5\r\nab", false}}) {
    SCOPED_TRACE(c.what);
    // The peer answers one command and closes at once, while the worker of the connection is
    // held: the answer and the end of stream reach the reader together.
    ScriptedPeer peer([&](int fd) {
      testkit::WorkerHold hold(rt.At(0));
      (void)!::write(fd, c.answer.data(), c.answer.size());
      ::shutdown(fd, SHUT_WR);
      return false;
    });
    Options o;
    o.address = peer.Address();
    o.runtime = &rt;
    Pool pool(o);
    auto got = boost::asio::co_spawn(rt.At(0).get_executor(), String_GetChecked("k", &pool), boost::asio::use_future);
    ASSERT_EQ(got.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    auto [value, err] = got.get();
    if (c.whole) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(value, "v1");
      EXPECT_TRUE(testkit::Eventually([&] { return pool.OpenCount() == 0; }, std::chrono::seconds(1)));
    } else {
      EXPECT_TRUE(err);
    }
  }
}

TEST(RedisAddressTest, SplitsHostAndPort) {
  struct Case {
    std::string address, host, port;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{{"127.0.0.1:6379", "127.0.0.1", "6379", true},
                                         {"localhost:1", "localhost", "1", true},
                                         {"[::1]:6379", "::1", "6379", true},
                                         {":6379", "", "6379", true},
                                         {"localhost", "", "", false},
                                         {"", "", "", false},
                                         {"::1:6379", "", "", false},
                                         {"[::1]", "", "", false}}) {
    auto hp = SplitHostPort(c.address);
    EXPECT_EQ(hp.err.IsNil(), c.ok) << c.address;
    if (c.ok) {
      EXPECT_EQ(hp.host, c.host) << c.address;
      EXPECT_EQ(hp.port, c.port) << c.address;
    }
  }
}

TEST_F(RedisTest, DialsByHostName) {
  Options o = Opts();
  o.address = "localhost:" + std::to_string(server_.Port());
  Pool pool(o);
  EXPECT_TRUE(Await(String_Set("k", "v", &pool)));
}

}  // namespace
}  // namespace tidedeck::redis
