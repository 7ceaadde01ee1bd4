#include "base/network/ws_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/runtime/runtime.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/test_certs.h"
#include "testkit/wait.h"
#include "testkit/worker_hold.h"
#include "testkit/ws_client.h"

namespace tidedeck::network {
namespace {

using namespace std::chrono_literals;
using testkit::WSClient;
using testkit::WSDialOptions;
using testkit::ClientFrame;
using testkit::CloseBody;

// What the agents of one server saw.
struct Probe {
  std::mutex mu;
  std::vector<std::string> received;
  std::vector<Error> writes;
  std::vector<TCPAddr> remotes;
  std::vector<TCPAddr> locals;
  std::vector<std::shared_ptr<WSConn>> conns;
  Error read_error;
  std::atomic<int> runs_ended{0};
  std::atomic<int> closes{0};
};

using Behaviour = std::function<boost::asio::awaitable<void>(WSConn&, Probe&)>;

// Echoes every message until the connection ends.
boost::asio::awaitable<void> Echo(WSConn& conn, Probe& probe) {
  for (;;) {
    auto [data, err] = co_await conn.ReadMsg();
    if (err) {
      std::lock_guard lk(probe.mu);
      probe.read_error = err;
      co_return;
    }
    {
      std::lock_guard lk(probe.mu);
      probe.received.push_back(data);
    }
    conn.WriteData(std::move(data));
  }
}

// Reads until the connection ends and records why.
boost::asio::awaitable<void> ReadToEnd(WSConn& conn, Probe& probe) {
  auto [data, err] = co_await conn.ReadMsg();
  while (!err) std::tie(data, err) = co_await conn.ReadMsg();
  std::lock_guard lk(probe.mu);
  probe.read_error = err;
}

class TestAgent : public Agent {
 public:
  TestAgent(std::shared_ptr<WSConn> conn, std::shared_ptr<Probe> probe, Behaviour b)
      : conn_(std::move(conn)), probe_(std::move(probe)), behaviour_(std::move(b)) {}
  boost::asio::awaitable<void> Run() override {
    {
      std::lock_guard lk(probe_->mu);
      probe_->remotes.push_back(conn_->RemoteAddr());
      probe_->locals.push_back(conn_->LocalAddr());
      probe_->conns.push_back(conn_);
    }
    struct Ended {
      Probe& p;
      ~Ended() { p.runs_ended++; }
    } ended{*probe_};
    co_await behaviour_(*conn_, *probe_);
  }
  void OnClose() override { probe_->closes++; }

 private:
  std::shared_ptr<WSConn> conn_;
  std::shared_ptr<Probe> probe_;
  Behaviour behaviour_;
};

// Reads until the connection ends; the number of messages that came.
int MessagesUntilEnd(WSClient& client) {
  int got = 0;
  while (!client.Read().second) ++got;
  return got;
}


// A server on a free loopback port with the gate's limits unless the test changes them.
struct Served {
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  std::unique_ptr<WSServer> server = std::make_unique<WSServer>();

  explicit Served(Behaviour b = Echo, const std::function<void(WSServer&)>& configure = {}) {
    server->Addr = "127.0.0.1:0";
    server->MaxConnNum = 20000;
    server->PendingWriteNum = 1000;
    server->MaxMsgLen = 65535;
    server->HTTPTimeout = 10s;
    server->NewAgent = [probe = probe, b](std::shared_ptr<WSConn> conn) {
      return std::make_shared<TestAgent>(std::move(conn), probe, b);
    };
    if (configure) configure(*server);
    server->Start();
  }
  WSDialOptions Dial() const {
    WSDialOptions o;
    o.port = server->Port();
    return o;
  }
};

TEST(WSServerTest, EchoesAndEndsWhenTheClientCloses) {
  struct Case {
    bool text;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.text ? "text frames" : "binary frames");
    Served s(Echo, [&](WSServer& w) { w.IsTextMessage = c.text; });
    WSClient client;
    ASSERT_FALSE(client.Connect(s.Dial()));
    ASSERT_FALSE(client.Send("{\"Msg\":\"ping\",\"Data\":\"123\"}", false));
    ASSERT_FALSE(client.Send(std::string("\x00\x01\x02", 3), true));
    auto [a, aerr] = client.Read();
    ASSERT_FALSE(aerr) << aerr.Message();
    EXPECT_EQ(a, "{\"Msg\":\"ping\",\"Data\":\"123\"}");
    EXPECT_EQ(client.LastBinary(), !c.text);
    auto [b, berr] = client.Read();
    ASSERT_FALSE(berr);
    EXPECT_EQ(b, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(s.server->ConnCount(), 1u);

    EXPECT_FALSE(client.Close());
    ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 1; }));
    EXPECT_EQ(s.probe->runs_ended, 1);
    EXPECT_EQ(s.server->ConnCount(), 0u);
    std::lock_guard lk(s.probe->mu);
    EXPECT_TRUE(s.probe->read_error);
  }
}

// A reader that asks for the next message late (its session was busy) still gets what came in
// while no read was asked for.
TEST(WSServerTest, ALateReadGetsWhatCameInMeanwhile) {
  auto busyEcho = [](WSConn& conn, Probe&) -> boost::asio::awaitable<void> {
    for (;;) {
      auto [data, err] = co_await conn.ReadMsg();
      if (err) co_return;
      conn.WriteData(std::move(data));
      boost::asio::steady_timer busy(co_await boost::asio::this_coro::executor, 300ms);
      co_await busy.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
  };
  Served s(busyEcho);
  WSClient client;
  ASSERT_FALSE(client.Connect(s.Dial()));
  for (const char* msg : {"a", "b", "c"}) {
    ASSERT_FALSE(client.Send(msg));
    auto [got, err] = client.Read(3s);
    ASSERT_FALSE(err) << msg << ": " << err.Message();
    EXPECT_EQ(got, msg);
  }
}

TEST(WSServerTest, AnythingButAnUpgradeGetIsRefused) {
  testkit::LogCapture log;
  Served s;
  struct Case {
    const char* method;
    int status;
    const char* body;
  };
  for (Case c : {Case{"POST", 405, "Method not allowed\n"}, Case{"PUT", 405, "Method not allowed\n"},
                 Case{"get", 405, "Method not allowed\n"}, Case{"GET", 400, nullptr}}) {
    SCOPED_TRACE(c.method);
    auto [reply, err] = testkit::HTTPRequest("127.0.0.1", s.server->Port(), c.method, "/", "x=1");
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(reply.status, c.status);
    if (c.body != nullptr) {
      EXPECT_EQ(reply.body, c.body);
    }
  }
  EXPECT_TRUE(log.WaitFor("upgrade error: "));
  EXPECT_EQ(s.probe->runs_ended, 0);
  EXPECT_EQ(s.server->ConnCount(), 0u);
}

// A masked binary frame header that announces len payload bytes. Sent without its
// payload, so the server has read everything when it closes and the close frame is
// never lost to a connection reset.
std::string FrameHeader(std::uint64_t len) {
  std::string h = {'\x82'};
  int bytes = len < 65536 ? 2 : 8;  // lengths from 126 on, in their shortest form
  h += static_cast<char>(0x80 | (bytes == 2 ? 126 : 127));
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) h += static_cast<char>((len >> shift) & 0xff);
  h += std::string(4, '\0');  // mask key
  return h;
}

TEST(WSServerTest, ReadLimitEndsTheConnectionWithCode1009) {
  Served s;
  WSClient client;
  ASSERT_FALSE(client.Connect(s.Dial()));
  auto [echo, err] = client.Exchange(std::string(65535, 'a'));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(echo.size(), 65535u);

  ASSERT_FALSE(client.SendRaw(FrameHeader(65536)));
  auto [none, rerr] = client.Read();
  EXPECT_TRUE(rerr);
  EXPECT_EQ(client.CloseCode(), 1009) << rerr.Message();
  ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 1; }));
  {
    std::lock_guard lk(s.probe->mu);
    EXPECT_EQ(s.probe->received.size(), 1u);
    EXPECT_TRUE(s.probe->read_error);
  }

  // A whole oversized message ends the connection just the same.
  WSClient whole;
  ASSERT_FALSE(whole.Connect(s.Dial()));
  EXPECT_TRUE(whole.Exchange(std::string(65536, 'b')).second);
  ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 2; }));
}

// Served over plain TCP or TLS.
struct Transport {
  bool tls;
  const char* name;
};
constexpr Transport kTransports[] = {{false, "plain"}, {true, "tls"}};

// The dial options of s over the transport.
WSDialOptions DialOver(const Served& s, const Transport& t) {
  WSDialOptions o = s.Dial();
  o.tls = t.tls;
  return o;
}

std::function<void(WSServer&)> WithTransport(const Transport& t, const testkit::TestCertificates& certs,
                                             std::uint32_t max_msg = 65535) {
  return [t, &certs, max_msg](WSServer& w) {
    w.MaxMsgLen = max_msg;
    if (t.tls) {
      w.CertFile = certs.CertFile();
      w.KeyFile = certs.KeyFile();
    }
  };
}

TEST(WSServerTest, FramingFaultsCloseWithTheirCode) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  std::string unmasked = "\x82\x03" "abc";
  const Case cases[] = {
      {"unmasked frame", unmasked, 1002},
      {"ping of 126 bytes", ClientFrame(0x89, std::string(126, 'p')), 1002},
      {"fragmented ping", ClientFrame(0x09, "p"), 1002},
      // The limit (100 here) counts every fragment of the message.
      {"fragmented message over the limit", ClientFrame(0x02, std::string(60, 'a')) + ClientFrame(0x80, std::string(41, 'a')),
       1009},
      {"close code 1005", ClientFrame(0x88, CloseBody(1005)), 1002},
      {"close code 2999", ClientFrame(0x88, CloseBody(2999)), 1002},
      {"close with a one-byte body", ClientFrame(0x88, "\x03"), 1002},
      {"text not UTF-8", ClientFrame(0x81, "a\xc3\x28"), 1007},
      {"continuation without a message", ClientFrame(0x80, "x"), 1002},
      {"new message inside a fragmented one", ClientFrame(0x01, "a") + ClientFrame(0x82, "b"), 1002},
      {"reserved bit", ClientFrame(0xc2, "x"), 1002},
  };
  testkit::TestCertificates certs;
  for (const Transport& t : kTransports) {
    SCOPED_TRACE(t.name);
    Served s(Echo, WithTransport(t, certs, 100));
    int ended = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WSClient client;
      ASSERT_FALSE(client.Connect(DialOver(s, t)));
      // A good message first: the fault ends a connection that worked.
      ASSERT_FALSE(client.SendRaw(ClientFrame(0x82, "ok")));
      EXPECT_EQ(client.Read().first, "ok");
      ASSERT_FALSE(client.SendRaw(c.bytes));
      auto [none, err] = client.Read();
      EXPECT_TRUE(err);
      EXPECT_EQ(client.CloseCode(), c.code) << err.Message();
      ++ended;
      ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == ended; }));
    }
    std::lock_guard lk(s.probe->mu);
    EXPECT_EQ(s.probe->received, std::vector<std::string>(std::size(cases), "ok"));
    EXPECT_TRUE(s.probe->read_error);
  }
}

TEST(WSServerTest, PingsBetweenFragmentsAndFramesInAnyPieces) {
  testkit::TestCertificates certs;
  for (const Transport& t : kTransports) {
    SCOPED_TRACE(t.name);
    Served s(Echo, WithTransport(t, certs));
    WSClient client;
    ASSERT_FALSE(client.Connect(DialOver(s, t)));

    // The ping between the fragments is answered at once; the message comes whole.
    ASSERT_FALSE(client.SendRaw(ClientFrame(0x01, "Hel") + ClientFrame(0x89, "p1") + ClientFrame(0x00, "") +
                                ClientFrame(0x00, "lo \xe2\x82") + ClientFrame(0x80, "\xac")));
    auto [hello, err] = client.Read();
    ASSERT_FALSE(err) << err.Message() << ", close code " << client.CloseCode();
    EXPECT_EQ(hello, "Hello \xe2\x82\xac");
    EXPECT_EQ(client.Pongs(), std::vector<std::string>{"p1"});

    // Two messages in one write, each read on its own and in order.
    ASSERT_FALSE(client.SendRaw(ClientFrame(0x82, "one") + ClientFrame(0x82, std::string(300, 't'))));
    EXPECT_EQ(client.Read().first, "one");
    EXPECT_EQ(client.Read().first, std::string(300, 't'));

    // A message that comes a byte at a time.
    for (char byte : ClientFrame(0x82, "slow")) ASSERT_FALSE(client.SendRaw(std::string(1, byte)));
    EXPECT_EQ(client.Read().first, "slow");

    // A pong from the client is no message.
    ASSERT_FALSE(client.SendRaw(ClientFrame(0x8a, "unasked") + ClientFrame(0x82, "after")));
    EXPECT_EQ(client.Read().first, "after");
    std::lock_guard lk(s.probe->mu);
    EXPECT_EQ(s.probe->received.size(), 5u);
  }
}

TEST(WSServerTest, ThePeersCloseIsAnsweredWithItsCode) {
  struct Case {
    const char* name;
    std::string body;
    int answer;
  };
  const Case cases[] = {
      {"code and reason", CloseBody(4000, "bye"), 4000},
      {"going away", CloseBody(1001), 1001},
      {"no code", "", 1000},
  };
  testkit::TestCertificates certs;
  for (const Transport& t : kTransports) {
    SCOPED_TRACE(t.name);
    Served s(Echo, WithTransport(t, certs));
    int ended = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WSClient client;
      ASSERT_FALSE(client.Connect(DialOver(s, t)));
      ASSERT_FALSE(client.SendRaw(ClientFrame(0x88, c.body)));
      EXPECT_TRUE(client.Read().second);
      EXPECT_EQ(client.CloseCode(), c.answer);
      ++ended;
      ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == ended; }));
    }
    // The client's own close handshake (the test kit's Close) ends cleanly as well.
    WSClient client;
    ASSERT_FALSE(client.Connect(DialOver(s, t)));
    EXPECT_FALSE(client.Close());
    ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == ended + 1; }));
  }
}

TEST(WSServerTest, ZeroSettingsGetTheirDefaults) {
  testkit::LogCapture log;
  auto probe = std::make_shared<Probe>();
  WSServer server;
  server.Addr = "127.0.0.1:0";
  server.NewAgent = [probe](std::shared_ptr<WSConn> conn) {
    return std::make_shared<TestAgent>(std::move(conn), probe, Echo);
  };
  server.Start();
  for (const char* line : {"invalid MaxConnNum, reset to 100", "invalid PendingWriteNum, reset to 100",
                           "invalid MaxMsgLen, reset to 4096", "invalid HTTPTimeout, reset to 10s"})
    EXPECT_EQ(log.Count(line), 1) << line;
  EXPECT_EQ(server.MaxConnNum, 100);
  EXPECT_EQ(server.PendingWriteNum, 100);
  EXPECT_EQ(server.MaxMsgLen, 4096u);
  EXPECT_EQ(server.HTTPTimeout, 10s);

  WSClient client;
  WSDialOptions o;
  o.port = server.Port();
  ASSERT_FALSE(client.Connect(o));
  ASSERT_FALSE(client.Send(std::string(4096, 'x')));
  auto [echo, err] = client.Read();
  ASSERT_FALSE(err);
  EXPECT_EQ(echo.size(), 4096u);
  ASSERT_FALSE(client.SendRaw(FrameHeader(4097)));
  auto [none, rerr] = client.Read();
  EXPECT_TRUE(rerr);
  EXPECT_EQ(client.CloseCode(), 1009) << rerr.Message();
}

TEST(WSServerTest, ConnectionLimitClosesTheNextUpgradeWithoutCloseFrame) {
  testkit::LogCapture log;
  Served s(Echo, [](WSServer& w) { w.MaxConnNum = 2; });
  WSClient c1, c2, c3;
  ASSERT_FALSE(c1.Connect(s.Dial()));
  ASSERT_FALSE(c2.Connect(s.Dial()));
  ASSERT_TRUE(testkit::Eventually([&] { return s.server->ConnCount() == 2; }));

  // The upgrade itself succeeds; then the connection is dropped.
  ASSERT_FALSE(c3.Connect(s.Dial()));
  EXPECT_TRUE(c3.Read().second);
  EXPECT_EQ(c3.CloseCode(), 0);
  EXPECT_TRUE(log.WaitFor("too many connections"));

  for (WSClient* c : {&c1, &c2}) {
    ASSERT_FALSE(c->Send("still here"));
    EXPECT_EQ(c->Read().first, "still here");
  }
  EXPECT_EQ(s.probe->runs_ended, 0);

  // A freed place is taken again.
  ASSERT_FALSE(c1.Close());
  ASSERT_TRUE(testkit::Eventually([&] { return s.server->ConnCount() == 1; }));
  WSClient c4;
  ASSERT_FALSE(c4.Connect(s.Dial()));
  ASSERT_FALSE(c4.Send("new"));
  EXPECT_EQ(c4.Read().first, "new");
}

TEST(WSServerTest, FullQueueDropsTheClientAndLaterWritesSayClosing) {
  testkit::LogCapture log;
  Served s([](WSConn& conn, Probe& probe) -> boost::asio::awaitable<void> {
    auto [data, err] = co_await conn.ReadMsg();
    // The writer takes the first message; the next 1000 fill the queue behind it.
    std::vector<Error> results;
    for (int i = 0; i < 1003; ++i) results.push_back(conn.WriteData(std::string(100, 'q')));
    {
      std::lock_guard lk(probe.mu);
      probe.writes = results;
    }
    co_await ReadToEnd(conn, probe);
  });
  WSClient client;
  ASSERT_FALSE(client.Connect(s.Dial()));
  ASSERT_FALSE(client.Send("go"));
  ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 1; }));
  {
    std::lock_guard lk(s.probe->mu);
    ASSERT_EQ(s.probe->writes.size(), 1003u);
    for (int i = 0; i < 1002; ++i) EXPECT_FALSE(s.probe->writes[i]) << "write " << i + 1;
    EXPECT_EQ(s.probe->writes[1002].Message(), "closing");
    EXPECT_TRUE(s.probe->read_error);
  }
  EXPECT_EQ(log.Count("close conn: channel full"), 1);
  // The queued messages never went out and the socket closed without a close frame.
  EXPECT_LE(MessagesUntilEnd(client), 1);
  EXPECT_EQ(client.CloseCode(), 0);
}

// Messages written in one go leave in a few writes; each still arrives as its own message,
// whatever the length of its header (up to 125 bytes, up to 65535, longer).
TEST(WSServerTest, MessagesWrittenTogetherArriveWholeAndInOrder) {
  std::vector<std::string> sent;
  for (std::size_t len : {0, 1, 125, 126, 65535, 65536, 70000}) sent.push_back(std::string(len, 'a' + len % 26));
  for (int i = 0; i < 100; ++i) sent.push_back("m" + std::to_string(i));
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    testkit::TestCertificates certs;
    Served s(
        [&sent](WSConn& conn, Probe& probe) -> boost::asio::awaitable<void> {
          auto [data, err] = co_await conn.ReadMsg();
          for (const auto& m : sent) conn.WriteData(m);
          co_await ReadToEnd(conn, probe);
        },
        [&](WSServer& w) {
          if (!tls) return;
          w.CertFile = certs.CertFile();
          w.KeyFile = certs.KeyFile();
        });
    WSClient client;
    WSDialOptions o = s.Dial();
    o.tls = tls;
    ASSERT_FALSE(client.Connect(o));
    ASSERT_FALSE(client.Send("go"));
    for (std::size_t i = 0; i < sent.size(); ++i) {
      auto [data, err] = client.Read();
      ASSERT_FALSE(err) << "message " << i;
      ASSERT_EQ(data, sent[i]) << "message " << i;
    }
  }
}

TEST(WSServerTest, CloseTwiceSendsTheQueueThenClosesOnce) {
  testkit::LogCapture log;
  Served s([](WSConn& conn, Probe& probe) -> boost::asio::awaitable<void> {
    auto [data, err] = co_await conn.ReadMsg();
    conn.WriteData("a");
    conn.WriteData("b");
    conn.Close();
    conn.Close();
    Error late = conn.WriteData("c");
    {
      std::lock_guard lk(probe.mu);
      probe.writes.push_back(late);
    }
    co_await ReadToEnd(conn, probe);
  });
  WSClient client;
  ASSERT_FALSE(client.Connect(s.Dial()));
  ASSERT_FALSE(client.Send("go"));
  EXPECT_EQ(client.Read().first, "a");
  EXPECT_EQ(client.Read().first, "b");
  EXPECT_TRUE(client.Read().second);
  EXPECT_EQ(client.CloseCode(), 0);
  ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 1; }));
  {
    std::lock_guard lk(s.probe->mu);
    ASSERT_EQ(s.probe->writes.size(), 1u);
    EXPECT_EQ(s.probe->writes[0].Message(), "closing");
  }
  EXPECT_TRUE(log.WaitFor("exiting write routine", 2));  // "by nil message", then the end
  EXPECT_EQ(log.Count("wsConn.Close()"), 1);
  EXPECT_EQ(log.Count("exiting write routine by nil message"), 1);
}

TEST(WSServerTest, DestroyAfterCloseDropsWhatIsQueued) {
  testkit::LogCapture log;
  Served s([](WSConn& conn, Probe& probe) -> boost::asio::awaitable<void> {
    auto [data, err] = co_await conn.ReadMsg();
    for (int i = 0; i < 100; ++i) conn.WriteData("queued");
    conn.Close();
    conn.Destroy();
    conn.Destroy();
    co_await ReadToEnd(conn, probe);
  });
  WSClient client;
  ASSERT_FALSE(client.Connect(s.Dial()));
  ASSERT_FALSE(client.Send("go"));
  // At most the message already being written arrives.
  EXPECT_LE(MessagesUntilEnd(client), 1);
  ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 1; }));
  EXPECT_EQ(log.Count("exiting write routine by nil message"), 0);
}

TEST(WSServerTest, ClientAddressFromXRealIPOnlyThroughTrustedProxies) {
  struct Case {
    std::vector<std::string> trusted;
    const char* header;  // nullptr: not sent
    const char* ip;      // IPString of RemoteAddr
  };
  const std::vector<std::string> defaults{"127.0.0.1", "::1"};
  const Case cases[] = {
      {defaults, "10.1.2.3", "10.1.2.3"},
      {defaults, "nonsense", "<nil>"},
      {defaults, "10.1.2.3, 10.0.0.1", "<nil>"},
      {defaults, "2001:db8::1", "2001:db8::1"},
      {defaults, "::ffff:10.1.2.3", "10.1.2.3"},
      {defaults, nullptr, "127.0.0.1"},
      {{}, "10.1.2.3", "127.0.0.1"},
      {{"10.9.9.9"}, "10.1.2.3", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "(no header)");
    Served s(Echo, [&](WSServer& w) { w.TrustedProxies = c.trusted; });
    WSClient client;
    WSDialOptions o = s.Dial();
    if (c.header) o.headers.emplace_back("X-Real-IP", c.header);
    ASSERT_FALSE(client.Connect(o));
    ASSERT_TRUE(testkit::Eventually([&] {
      std::lock_guard lk(s.probe->mu);
      return !s.probe->remotes.empty();
    }));
    std::lock_guard lk(s.probe->mu);
    const TCPAddr& remote = s.probe->remotes[0];
    EXPECT_EQ(remote.IPString(), c.ip);
    EXPECT_EQ(remote.Port, client.LocalPort());
    EXPECT_EQ(s.probe->locals[0], (TCPAddr{"127.0.0.1", s.server->Port()}));
    if (std::string(c.ip) == "<nil>") {
      EXPECT_EQ(remote.String(), ":" + std::to_string(client.LocalPort()));
    }
  }
}

TEST(WSServerTest, TLSWithCertificateFiles) {
  testkit::TestCertificates certs;
  Served s(Echo, [&](WSServer& w) {
    w.CertFile = certs.CertFile();
    w.KeyFile = certs.KeyFile();
  });
  WSClient client;
  WSDialOptions o = s.Dial();
  o.tls = true;
  o.alpn = {"h2", "http/1.1"};
  ASSERT_FALSE(client.Connect(o));
  EXPECT_EQ(client.NegotiatedAlpn(), "http/1.1");
  ASSERT_FALSE(client.Send("over tls"));
  EXPECT_EQ(client.Read().first, "over tls");

  // A plain client gets nowhere on the TLS port.
  WSClient plain;
  EXPECT_TRUE(plain.Connect(s.Dial()));
  EXPECT_EQ(s.server->ConnCount(), 1u);
}

TEST(WSServerDeathTest, StartFailuresEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::string taken_addr = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
  struct Case {
    std::string addr;
    bool agent;
    std::string cert;
    const char* message;
  };
  const Case cases[] = {
      {"127.0.0.1:0", false, "", "NewAgent must not be nil"},
      {taken_addr, true, "", "bind: "},
      {"127.0.0.1:0", true, "/nonexistent/cert.pem", "/nonexistent/cert.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);  // log lines go to standard output
          WSServer server;
          server.Addr = c.addr;
          if (c.agent) server.NewAgent = [](std::shared_ptr<WSConn>) { return std::shared_ptr<Agent>(); };
          server.CertFile = c.cert;
          server.Start();
          std::exit(0);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

TEST(WSServerTest, UpgradeTimesOut) {
  Served s(Echo, [](WSServer& w) { w.HTTPTimeout = 200ms; });
  WSClient client;
  ASSERT_FALSE(client.Dial(s.Dial()));
  EXPECT_FALSE(client.WaitEOF(5s));
  EXPECT_EQ(s.probe->runs_ended, 0);
}

TEST(WSServerTest, FaultInAgentEndsOnlyItsConnection) {
  testkit::LogCapture log;
  Served s([](WSConn& conn, Probe& probe) -> boost::asio::awaitable<void> {
    for (;;) {
      auto [data, err] = co_await conn.ReadMsg();
      if (err) co_return;
      if (data == "boom") throw std::runtime_error("handler blew up");
      conn.WriteData(std::move(data));
    }
  });
  WSClient bad, good;
  ASSERT_FALSE(bad.Connect(s.Dial()));
  ASSERT_FALSE(good.Connect(s.Dial()));
  ASSERT_FALSE(bad.Send("boom"));
  EXPECT_TRUE(bad.Read().second);
  ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 1; }));
  EXPECT_TRUE(log.WaitFor("handler blew up"));
  EXPECT_TRUE(log.WaitFor("http: panic serving 127.0.0.1:"));
  ASSERT_FALSE(good.Send("fine"));
  EXPECT_EQ(good.Read().first, "fine");
  EXPECT_EQ(s.server->ConnCount(), 1u);
}

TEST(WSServerTest, WriteAndDestroyFromOtherThreads) {
  Served s(ReadToEnd);
  WSClient client;
  ASSERT_FALSE(client.Connect(s.Dial()));
  ASSERT_TRUE(testkit::Eventually([&] {
    std::lock_guard lk(s.probe->mu);
    return !s.probe->conns.empty();
  }));
  std::shared_ptr<WSConn> conn;
  {
    std::lock_guard lk(s.probe->mu);
    conn = s.probe->conns[0];
  }
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (conn->WriteData(std::to_string(t) + ":" + std::to_string(i))) failures++;
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures, 0);
  std::vector<int> next(kThreads, 0);
  for (int n = 0; n < kThreads * kEach; ++n) {
    auto [msg, err] = client.Read();
    ASSERT_FALSE(err) << "message " << n;
    int t = std::stoi(msg.substr(0, msg.find(':')));
    int i = std::stoi(msg.substr(msg.find(':') + 1));
    EXPECT_EQ(i, next[t]++) << "order of thread " << t;
  }
  std::thread([conn] { conn->Destroy(); }).join();
  EXPECT_TRUE(client.Read().second);
  ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 1; }));
  EXPECT_EQ(conn->WriteData("late").Message(), "closing");
}

TEST(WSServerTest, ReadMsgFromAnotherThread) {
  runtime::Runtime other(1);
  boost::asio::io_context* elsewhere = &other.At(0);
  Served s([elsewhere](WSConn& conn, Probe& probe) -> boost::asio::awaitable<void> {
    // The reader runs on a thread that is not the connection's.
    auto read = [&conn]() -> boost::asio::awaitable<std::pair<std::string, Error>> { co_return co_await conn.ReadMsg(); };
    for (;;) {
      auto [data, err] = co_await boost::asio::co_spawn(*elsewhere, read(), boost::asio::use_awaitable);
      if (err) co_return;
      conn.WriteData(std::move(data));
    }
  });
  WSClient client;
  ASSERT_FALSE(client.Connect(s.Dial()));
  for (const char* m : {"one", "two", "three"}) {
    ASSERT_FALSE(client.Send(m));
    EXPECT_EQ(client.Read().first, m);
  }
  ASSERT_FALSE(client.Close());
  ASSERT_TRUE(testkit::Eventually([&] { return s.probe->closes == 1; }));
}

TEST(WSServerTest, SlowReaderDoesNotSlowOthers) {
  // One worker thread: the slow connection and the quick one share it.
  runtime::Runtime rt(1);
  Served s(
      [](WSConn& conn, Probe& probe) -> boost::asio::awaitable<void> {
        for (;;) {
          auto [data, err] = co_await conn.ReadMsg();
          if (err) co_return;
          if (data == "flood") {
            // Far more than the socket buffers hold: the writer stays stuck on this client.
            for (int i = 0; i < 400; ++i) conn.WriteData(std::string(64 * 1024, 'f'));
            continue;
          }
          conn.WriteData(std::move(data));
        }
      },
      [&](WSServer& w) { w.Runtime = &rt; });
  WSClient slow, quick;
  ASSERT_FALSE(slow.Connect(s.Dial()));
  ASSERT_FALSE(quick.Connect(s.Dial()));
  ASSERT_FALSE(slow.Send("flood"));
  for (int i = 0; i < 200; ++i) {
    std::string m = "rt" + std::to_string(i);
    ASSERT_FALSE(quick.Send(m));
    auto [echo, err] = quick.Read(5s);
    ASSERT_FALSE(err) << "round trip " << i << ": " << err.Message();
    ASSERT_EQ(echo, m);
  }
  // The slow client was not dropped and gets everything once it reads.
  EXPECT_EQ(s.server->ConnCount(), 2u);
  for (int i = 0; i < 400; ++i) {
    auto [data, err] = slow.Read(10s);
    ASSERT_FALSE(err) << "flood message " << i;
    ASSERT_EQ(data.size(), 64u * 1024);
  }
  // Both sessions end before the test does.
  EXPECT_FALSE(slow.Close());
  EXPECT_FALSE(quick.Close());
  EXPECT_TRUE(testkit::Eventually([&] { return s.probe->closes == 2; }));
  s.server.reset();
}

// Clients that send their last message and end their side while the worker is busy: the
// message and the end of stream reach the reader together, and the connection ends at once
// (not at the session's idle close).
TEST(WSServerTest, AnEndThatCameWithTheLastMessageEndsTheConnection) {
  runtime::Runtime rt(1);
  Served s(Echo, [&](WSServer& w) { w.Runtime = &rt; });
  constexpr int kClients = 12;
  std::vector<std::unique_ptr<WSClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<WSClient>());
    ASSERT_FALSE(clients.back()->Connect(s.Dial()));
  }
  ASSERT_TRUE(testkit::Eventually([&] { return s.server->ConnCount() == kClients; }));
  {
    testkit::WorkerHold hold(rt.At(0));
    for (auto& c : clients) {
      ASSERT_FALSE(c->Send("last words"));
      ASSERT_FALSE(c->ShutdownSend());
    }
  }
  EXPECT_TRUE(testkit::Eventually([&] { return s.probe->closes == kClients; }, 2s))
      << s.server->ConnCount() << " connections still open";
  std::lock_guard lk(s.probe->mu);
  EXPECT_EQ(s.probe->received.size(), static_cast<std::size_t>(kClients));
}

// A client that streams frames which never complete a message gives its worker back between
// turns: another session on the same worker is answered all the while.
TEST(WSServerTest, AFloodThatCompletesNoMessageLeavesTheWorkerToOthers) {
  runtime::Runtime rt(1);
  Served s(Echo, [&](WSServer& w) { w.Runtime = &rt; });
  struct Flood {
    const char* name;
    std::string first, unit;
  };
  const Flood floods[] = {{"empty pings", "", ClientFrame(0x89, "")},
                          {"unasked pongs", "", ClientFrame(0x8a, "")},
                          {"empty continuations", ClientFrame(0x01, "a"), ClientFrame(0x00, "")}};
  for (const Flood& f : floods) {
    SCOPED_TRACE(f.name);
    WSClient flooder, quick;
    ASSERT_FALSE(flooder.Connect(s.Dial()));
    ASSERT_FALSE(quick.Connect(s.Dial()));
    std::string burst;
    while (burst.size() < 256 * 1024) burst += f.unit;
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      if (!f.first.empty() && flooder.SendRaw(f.first)) return;
      // Longer than any round trip may take below, so a worker held by the flood shows.
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (!stop && std::chrono::steady_clock::now() < until)
        if (flooder.SendRaw(burst)) return;
    });
    struct Joined {
      std::atomic<bool>& stop;
      std::thread& t;
      ~Joined() {
        stop = true;
        t.join();
      }
    } joined{stop, flood};
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 20; ++i) {
      const std::string m = "rt" + std::to_string(i);
      ASSERT_FALSE(quick.Send(m));
      auto [echo, err] = quick.Read(3s);
      ASSERT_FALSE(err) << "round trip " << i << " during the flood: " << err.Message();
      ASSERT_EQ(echo, m);
    }
  }
  // Every session ends before the test does.
  EXPECT_TRUE(testkit::Eventually([&] { return s.probe->closes == static_cast<int>(2 * std::size(floods)); }));
}

// Requests that came in one write with the client's close frame are all answered before the
// close frame that answers it.
// Answers each message only after the next read came back, as a session does that hands a
// message to its loop and reads on while the handler works; the last one a while after the
// read failed, and then the connection is destroyed, as a session's end does.
boost::asio::awaitable<void> AnswerBehind(WSConn& conn, Probe&) {
  std::optional<std::string> in_hand;
  for (;;) {
    auto [data, err] = co_await conn.ReadMsg();
    if (err && in_hand) co_await testkit::Sleep(50ms);
    if (in_hand) conn.WriteData(*std::exchange(in_hand, std::nullopt));
    if (err) {
      conn.Destroy();
      co_return;
    }
    in_hand = std::move(data);
  }
}

TEST(WSServerTest, RequestsBeforeTheCloseFrameAreAnsweredFirst) {
  struct Case {
    const char* what;
    Behaviour b;
  };
  for (const Case& c : {Case{"answered before the next read", Echo}, Case{"answered behind the reads", AnswerBehind}}) {
    SCOPED_TRACE(c.what);
    Served s(c.b);
    WSClient client;
    ASSERT_FALSE(client.Connect(s.Dial()));
    ASSERT_FALSE(client.SendRaw(ClientFrame(0x82, "one") + ClientFrame(0x82, "two") + ClientFrame(0x82, "three") +
                                ClientFrame(0x88, CloseBody(1000))));
    for (const char* m : {"one", "two", "three"}) {
      auto [got, err] = client.Read();
      ASSERT_FALSE(err) << m << ": " << err.Message();
      EXPECT_EQ(got, m);
    }
    EXPECT_TRUE(client.Read().second);
    EXPECT_EQ(client.CloseCode(), 1000);
  }
}

// The upgrade answer names the hall, not the WebSocket library and its version.
TEST(WSServerTest, TheUpgradeAnswerNamesNoLibrary) {
  Served s;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket sock(io);
  sock.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(s.server->Port())});
  const std::string req =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  boost::asio::write(sock, boost::asio::buffer(req));
  std::string head;
  char buf[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    boost::system::error_code ec;
    const std::size_t n = sock.read_some(boost::asio::buffer(buf), ec);
    ASSERT_FALSE(ec) << ec.message();
    head.append(buf, n);
  }
  EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nServer: tidedeck\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Beast"), std::string::npos) << head;
}

TEST(AddrTest, ParseAndPrint) {
  struct Case {
    const char* text;
    const char* ip;  // nullptr: not an address
  };
  for (Case c : {Case{"10.1.2.3", "10.1.2.3"}, Case{"::1", "::1"}, Case{"2001:DB8::1", "2001:db8::1"},
                 Case{"::ffff:192.0.2.7", "192.0.2.7"}, Case{"nonsense", nullptr}, Case{"", nullptr},
                 Case{"10.1.2.3 ", nullptr}, Case{"010.1.2.3", nullptr}, Case{"fe80::1%eth0", nullptr},
                 Case{"1.2.3.4:80", nullptr}}) {
    SCOPED_TRACE(c.text);
    auto ip = ParseIP(c.text);
    if (c.ip == nullptr) {
      EXPECT_FALSE(ip);
    } else {
      ASSERT_TRUE(ip);
      EXPECT_EQ(*ip, c.ip);
    }
  }
  EXPECT_EQ((TCPAddr{"10.1.2.3", 51000}).String(), "10.1.2.3:51000");
  EXPECT_EQ((TCPAddr{"::1", 51000}).String(), "[::1]:51000");
  EXPECT_EQ((TCPAddr{"", 51000}).String(), ":51000");
  EXPECT_EQ((TCPAddr{"", 51000}).IPString(), "<nil>");
  EXPECT_EQ(gofmt::Sprintf("%v", TCPAddr{"10.1.2.3", 1}), "10.1.2.3:1");
}

}  // namespace
}  // namespace tidedeck::network
