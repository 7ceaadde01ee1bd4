#include "backend/rpc/server.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "backend/rpc/raw_conn.h"
#include "base/codec/record.h"
#include "base/runtime/runtime.h"
#include "testkit/log_capture.h"
#include "testkit/wait.h"
#include "testkit/worker_hold.h"

namespace tidedeck::rpc {
// Records of the typed methods below; the server's coroutine template holds them in its
// frames, so they are not file-local (HACKING.md, "Unity build").
namespace server_test {

struct NoteRequest {
  std::int64_t UserId = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(NoteRequest, (), (UserId, Data))

struct NoteReply {
  std::string Data;
  std::int64_t RetCode = 0;
};
BOOST_DESCRIBE_STRUCT(NoteReply, (), (Data, RetCode))

}  // namespace server_test

namespace {

using server_test::NoteRequest;
using server_test::NoteReply;

namespace asio = boost::asio;
using testing::RawConn;
using testing::Request;

class RpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Register("echo", "Echo", [](const Message& req) -> asio::awaitable<ServerResult> {
      co_return ServerResult{Error{}, req.payload, false};
    });
    server_.Register("echo", "Fail", [](const Message& req) -> asio::awaitable<ServerResult> {
      co_return ServerResult{Error("no luck"), "partial", false};
    });
    server_.Register("echo", "Big", [](const Message&) -> asio::awaitable<ServerResult> {
      co_return ServerResult{Error{}, std::string(2000, 'b'), false};
    });
    server_.Register("echo", "Slow", [](const Message& req) -> asio::awaitable<ServerResult> {
      asio::steady_timer t(co_await asio::this_coro::executor);
      t.expires_after(std::chrono::milliseconds(200));
      co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
      co_return ServerResult{Error{}, "slow", false};
    });
    server_.Register("echo", "Throw", [](const Message&) -> asio::awaitable<ServerResult> {
      throw std::runtime_error("handler bug");
      co_return ServerResult{};
    });
    server_.Handle<NoteRequest, NoteReply>(
        "notes", "OnNotification", [this](const NoteRequest& req, NoteReply& rep) -> asio::awaitable<Error> {
          std::lock_guard lk(mu_);
          seen_.push_back(req);
          if (req.Data == "fail") {
            rep.RetCode = 7;
            co_return Error("cannot take it");
          }
          co_return Error{};
        });
    ASSERT_FALSE(server_.Listen("127.0.0.1", 0));
    server_.Serve();
  }

  runtime::Runtime rt_{2};
  Server server_{ServerOptions{.runtime = &rt_}};
  std::mutex mu_;
  std::vector<NoteRequest> seen_;
};

TEST_F(RpcServerTest, AnswersWithTheRequestHeaderAsResponse) {
  RawConn c(server_.Port());
  c.Send(Request("echo", "Echo", "abc", 7));
  Message res;
  ASSERT_TRUE(c.ReadFrame(res));
  EXPECT_EQ(res.header.GetMessageType(), MessageType::Response);
  EXPECT_EQ(res.header.Seq(), 7u);
  EXPECT_EQ(res.header.GetSerializeType(), SerializeType::MsgPack);
  EXPECT_EQ(res.header.GetMessageStatusType(), MessageStatusType::Normal);
  EXPECT_EQ(res.service_path, "echo");
  EXPECT_EQ(res.service_method, "Echo");
  EXPECT_TRUE(res.metadata.empty());
  EXPECT_EQ(res.payload, "abc");
}

TEST_F(RpcServerTest, ErrorTexts) {
  struct Case {
    std::string path, method;
    SerializeType serialize;
    std::string error, payload;
  };
  const Case cases[] = {
      {"nosuch", "Echo", SerializeType::MsgPack, "rpcx: can't find service nosuch", ""},
      {"echo", "Nope", SerializeType::MsgPack, "rpcx: can't find method Nope", ""},
      {"echo", "Fail", SerializeType::MsgPack, "no luck", "partial"},
  };
  RawConn c(server_.Port());
  std::uint64_t seq = 0;
  for (const auto& cs : cases) {
    auto req = Request(cs.path, cs.method, "x", ++seq);
    req.header.SetSerializeType(cs.serialize);
    c.Send(req);
    Message res;
    ASSERT_TRUE(c.ReadFrame(res));
    EXPECT_EQ(res.header.GetMessageStatusType(), MessageStatusType::Error) << cs.error;
    ASSERT_EQ(res.metadata.count(std::string(kServiceError)), 1u);
    EXPECT_EQ(res.metadata.at(std::string(kServiceError)), cs.error);
    EXPECT_EQ(res.payload, cs.payload);
  }
  EXPECT_EQ(UnknownCodecText(SerializeType::Thrift), "can not find codec for 4");
}

TEST_F(RpcServerTest, OneWayRequestsGetNoAnswerEvenWhenUnknown) {
  RawConn c(server_.Port());
  c.Send(Request("echo", "Echo", "quiet", 1, true));
  c.Send(Request("echo", "Nope", "quiet", 2, true));
  c.Send(Request("nosuch", "Nope", "quiet", 3, true));
  c.Send(Request("echo", "Echo", "loud", 4));
  Message res;
  ASSERT_TRUE(c.ReadFrame(res));
  EXPECT_EQ(res.header.Seq(), 4u);
  EXPECT_EQ(res.payload, "loud");
}

TEST_F(RpcServerTest, HeartbeatIsEchoedAsResponse) {
  RawConn c(server_.Port());
  Message hb;
  hb.header.SetHeartbeat(true);
  hb.header.SetSerializeType(SerializeType::MsgPack);
  hb.header.SetSeq(99);
  std::string sent = EncodeFrame(hb);
  c.Send(sent);
  std::string raw;
  Message res;
  ASSERT_TRUE(c.ReadFrame(res, &raw));
  std::string expected = sent;
  expected[2] = char(expected[2] | 0x80);
  EXPECT_EQ(raw, expected);
}

TEST_F(RpcServerTest, RequestsOfOneConnectionRunConcurrently) {
  RawConn c(server_.Port());
  c.Send(Request("echo", "Slow", "", 1));
  c.Send(Request("echo", "Echo", "fast", 2));
  Message first, second;
  ASSERT_TRUE(c.ReadFrame(first));
  ASSERT_TRUE(c.ReadFrame(second));
  EXPECT_EQ(first.header.Seq(), 2u);
  EXPECT_EQ(second.header.Seq(), 1u);
  EXPECT_EQ(second.payload, "slow");
}

TEST_F(RpcServerTest, ResponseIsCompressedOnlyWhenTheRequestWasAndItIsLarge) {
  RawConn c(server_.Port());
  // Not compressed request: a 2000-byte answer goes out as is.
  c.Send(Request("echo", "Big", "", 1));
  std::string raw;
  Message res;
  ASSERT_TRUE(c.ReadFrame(res, &raw));
  EXPECT_EQ(res.header.GetCompressType(), CompressType::None);
  EXPECT_EQ(raw.size(), 16 + 4 + 4 + 4 + 3 + 4 + 4 + 2000u);
  EXPECT_EQ(raw.substr(raw.size() - 2000), std::string(2000, 'b'));

  // Compressed request: large answer compressed, small answer plain.
  auto big = Request("echo", "Big", "", 2);
  big.header.SetCompressType(CompressType::Gzip);
  c.Send(big);
  ASSERT_TRUE(c.ReadFrame(res, &raw));
  EXPECT_EQ(res.header.GetCompressType(), CompressType::Gzip);
  EXPECT_LT(raw.size(), 200u);
  EXPECT_EQ(res.payload, std::string(2000, 'b'));
  auto small = Request("echo", "Echo", "tiny", 3);
  small.header.SetCompressType(CompressType::Gzip);
  c.Send(small);
  ASSERT_TRUE(c.ReadFrame(res));
  EXPECT_EQ(res.header.GetCompressType(), CompressType::None);
  EXPECT_EQ(res.payload, "tiny");
}

TEST_F(RpcServerTest, FailingHandlerGetsNoAnswerAndTheConnectionLives) {
  RawConn c(server_.Port());
  c.Send(Request("echo", "Throw", "", 1));
  c.Send(Request("echo", "Echo", "after", 2));
  Message res;
  ASSERT_TRUE(c.ReadFrame(res));
  EXPECT_EQ(res.header.Seq(), 2u);
}

TEST_F(RpcServerTest, BadInputEndsOnlyThatConnection) {
  std::string header("\x08\x00\x00\x30\0\0\0\0\0\0\0\x01", 12);
  auto u32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto bomb = Request("echo", "Echo", std::string(kServerMaxFrame + 1, '\0'), 1);
  bomb.header.SetCompressType(CompressType::Gzip);  // about 17 KB on the wire
  const std::string inputs[] = {
      "GET / HTTP/1.1\r\nHost: x\r\nX-JSONRPC-2.0: true\r\n\r\n",   // no HTTP gateways
      EncodeFrame(bomb),                                            // inflates past the cap
      header + u32(std::uint32_t(kServerMaxFrame + 1)),             // oversized T, refused before the body
      header + u32(20) + u32(100) + std::string(16, 'x'),           // a length past the end
  };
  for (const auto& in : inputs) {
    RawConn bad(server_.Port());
    bad.Send(in);
    EXPECT_EQ(bad.ReadToEnd(), "");
  }
  RawConn good(server_.Port());
  good.Send(Request("echo", "Echo", "still here", 1));
  Message res;
  ASSERT_TRUE(good.ReadFrame(res));
  EXPECT_EQ(res.payload, "still here");
  EXPECT_EQ(server_.AcceptCount(), 5u);
}

// The unfinished frames of all connections share one limit. A connection whose frame needs
// room beyond it is closed (not kept waiting: the port has no read time-out, so a waiting
// connection could hold its bytes for ever); the others go on.
TEST_F(RpcServerTest, UnfinishedFramesShareOneLimit) {
  Server small{ServerOptions{.max_buffered = 1 << 20, .runtime = &rt_}};
  small.Register("echo", "Echo", [](const Message& req) -> asio::awaitable<ServerResult> {
    co_return ServerResult{Error{}, std::string(std::to_string(req.payload.size())), false};
  });
  ASSERT_FALSE(small.Listen("127.0.0.1", 0));
  small.Serve();
  const std::string frame = EncodeFrame(Request("echo", "Echo", std::string(900 * 1024, 'a'), 1));

  RawConn first(small.Port());
  first.Send(frame.substr(0, 600 * 1024));
  // Its buffer grows to the frame's end, about 900 kB.
  ASSERT_TRUE(testkit::Eventually([&] { return small.BufferedBytes() >= 900 * 1024; }));

  RawConn second(small.Port());
  try {
    second.Send(frame.substr(0, 100 * 1024));
  } catch (const boost::system::system_error&) {  // closed while sending
  }
  EXPECT_EQ(second.ReadToEnd(), "");

  first.Send(frame.substr(600 * 1024));
  Message res;
  ASSERT_TRUE(first.ReadFrame(res));
  EXPECT_EQ(res.payload, std::to_string(900 * 1024));
  EXPECT_TRUE(testkit::Eventually([&] { return small.BufferedBytes() == 0; }));
  RawConn third(small.Port());
  third.Send(frame);
  ASSERT_TRUE(third.ReadFrame(res));
  EXPECT_EQ(res.payload, std::to_string(900 * 1024));
}

// Peers that send part of a frame and end their side while the server's worker is busy: the
// bytes and the end of stream reach the reader together, and each connection ends at once,
// holding nothing.
TEST_F(RpcServerTest, AnEndThatCameWithTheLastBytesEndsTheConnection) {
  runtime::Runtime one(1);
  Server server{ServerOptions{.runtime = &one}};
  ASSERT_FALSE(server.Listen("127.0.0.1", 0));
  server.Serve();
  const std::string frame = EncodeFrame(Request("echo", "Echo", std::string(3000, 'a'), 1));
  std::vector<std::unique_ptr<RawConn>> peers;
  for (int i = 0; i < 10; ++i) peers.push_back(std::make_unique<RawConn>(server.Port()));
  ASSERT_TRUE(testkit::Eventually([&] { return server.ConnectionCount() == peers.size(); }));
  {
    testkit::WorkerHold hold(one.At(0));
    for (auto& p : peers) {
      p->Send(frame.substr(0, 1000));
      p->Socket().shutdown(asio::ip::tcp::socket::shutdown_send);
    }
  }
  EXPECT_TRUE(testkit::Eventually([&] { return server.ConnectionCount() == 0; }, std::chrono::seconds(2)))
      << server.ConnectionCount() << " connections still open";
  EXPECT_EQ(server.BufferedBytes(), 0u);
}

// A peer that keeps sending gives its worker back between turns, and one that leaves its
// answers unread is dropped once they pass the bound; the other connections are served.
TEST_F(RpcServerTest, AFloodingPeerHoldsNoWorkerAndUnreadAnswersAreBounded) {
  runtime::Runtime one(1);
  Server server{ServerOptions{.max_queued = 256 * 1024, .runtime = &one}};
  server.Register("echo", "Echo", [](const Message& req) -> asio::awaitable<ServerResult> {
    co_return ServerResult{Error{}, req.payload, false};
  });
  ASSERT_FALSE(server.Listen("127.0.0.1", 0));
  server.Serve();
  Message beat;
  beat.header.SetHeartbeat(true);
  beat.header.SetSerializeType(SerializeType::MsgPack);
  std::string burst;
  while (burst.size() < 256 * 1024) burst += EncodeFrame(beat);

  RawConn flooder(server.Port()), other(server.Port());
  std::atomic<bool> dropped{false};
  std::thread flood([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    try {
      while (std::chrono::steady_clock::now() < until) flooder.Send(burst);
    } catch (const boost::system::system_error&) {
      dropped = true;  // the server closed the connection
    }
  });
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) t.join();
    }
  } joined{flood};
  // The answer is there within a second, flood or not.
  auto answered = [&] {
    pollfd p{other.Socket().native_handle(), POLLIN, 0};
    return ::poll(&p, 1, 1000) == 1;
  };
  Message res;
  for (int i = 0; i < 20; ++i) {
    other.Send(Request("echo", "Echo", "n" + std::to_string(i), static_cast<std::uint64_t>(i)));
    ASSERT_TRUE(answered()) << "call " << i << " during the flood";
    ASSERT_TRUE(other.ReadFrame(res));
    EXPECT_EQ(res.payload, "n" + std::to_string(i));
  }
  flood.join();
  EXPECT_TRUE(dropped) << "the peer that reads no answers was not dropped";
  other.Send(Request("echo", "Echo", "after", 99));
  ASSERT_TRUE(other.ReadFrame(res));
  EXPECT_EQ(res.payload, "after");
}

// Every accepted connection carries TCP keep-alive as the players' port sets it, so a peer
// whose host died without a FIN is dropped after its unanswered probes.
TEST_F(RpcServerTest, AcceptedConnectionsCarryKeepAlive) {
  RawConn c(server_.Port());
  c.Send(Request("echo", "Echo", "x", 1));
  Message res;
  ASSERT_TRUE(c.ReadFrame(res));  // accepted and tuned by now
  const int fd = testing::AcceptedEnd(c.Socket());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(testing::KeepAliveOf(fd), (testing::KeepAlive{1, 15, 15}));
}

// With a first frame's time set, a connection that sends no whole frame within it is closed;
// one that has sent a frame may stay silent for as long as it likes. Without one (the
// default), a client may connect ahead of its first call.
TEST_F(RpcServerTest, AConnectionThatNeverSpeaksIsClosed) {
  RawConn early(server_.Port());
  Server server{ServerOptions{.first_frame_time = std::chrono::seconds(1), .runtime = &rt_}};
  server.Register("echo", "Echo", [](const Message& req) -> asio::awaitable<ServerResult> {
    co_return ServerResult{Error{}, req.payload, false};
  });
  ASSERT_FALSE(server.Listen("127.0.0.1", 0));
  server.Serve();
  const std::string frame = EncodeFrame(Request("echo", "Echo", "abc", 1));

  RawConn silent(server.Port()), partial(server.Port()), spoke(server.Port());
  for (RawConn* c : {&silent, &partial, &spoke}) c->SetReadTimeout(std::chrono::seconds(20));
  partial.Send(frame.substr(0, frame.size() - 1));
  spoke.Send(frame);
  Message res;
  ASSERT_TRUE(spoke.ReadFrame(res));
  EXPECT_EQ(silent.ReadToEnd(), "");
  EXPECT_EQ(partial.ReadToEnd(), "") << "a frame not yet whole counts as none";
  EXPECT_TRUE(testkit::Eventually([&] { return server.ConnectionCount() == 1; }));

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the first frame's time
  spoke.Send(EncodeFrame(Request("echo", "Echo", "later", 2)));
  ASSERT_TRUE(spoke.ReadFrame(res));
  EXPECT_EQ(res.payload, "later");
  early.Send(EncodeFrame(Request("echo", "Echo", "first call", 1)));
  ASSERT_TRUE(early.ReadFrame(res));
  EXPECT_EQ(res.payload, "first call");
}

// Past its bound of open connections the server closes a new one at once, with one error line
// a minute however many it closes; the connections it holds are served, and once one of them
// ends a new one is taken again.
TEST_F(RpcServerTest, PastTheBoundANewConnectionIsClosedAtOnce) {
  Server server{ServerOptions{.max_connections = 3, .runtime = &rt_}};
  server.Register("echo", "Echo", [](const Message& req) -> asio::awaitable<ServerResult> {
    co_return ServerResult{Error{}, req.payload, false};
  });
  ASSERT_FALSE(server.Listen("127.0.0.1", 0));
  server.Serve();
  auto echo = [](RawConn& c, const std::string& text) {
    c.Send(EncodeFrame(Request("echo", "Echo", text, 1)));
    Message res;
    return c.ReadFrame(res) ? res.payload : "closed";
  };
  std::vector<std::unique_ptr<RawConn>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConn>(server.Port()));
    ASSERT_EQ(echo(*held.back(), "held"), "held");
  }
  testkit::LogCapture logs;
  for (int i = 0; i < 3; ++i) {
    RawConn refused(server.Port());
    refused.SetReadTimeout(std::chrono::seconds(20));
    EXPECT_EQ(refused.ReadToEnd(), "") << "closed at once";
  }
  EXPECT_EQ(server.RefusedCount(), 3u);
  EXPECT_EQ(server.AcceptCount(), 3u);
  for (auto& c : held) EXPECT_EQ(echo(*c, "still served"), "still served");
  EXPECT_EQ(logs.Count("refused connections"), 1) << logs.Text();
  EXPECT_EQ(logs.Count("refused connections: 1 since the last such line (one a minute at most); 3 are open, the "
                       "most it holds"),
            1)
      << logs.Text();

  held.pop_back();
  ASSERT_TRUE(testkit::Eventually([&] { return server.ConnectionCount() == 2; }));
  RawConn next(server.Port());
  EXPECT_EQ(echo(next, "taken"), "taken");
}


TEST_F(RpcServerTest, TypedMethodDecodesTheRequestAndEncodesTheReply) {
  RawConn c(server_.Port());
  // {UserId: -1, Data: "x"}
  c.Send(Request("notes", "OnNotification", std::string("\x82\xa6UserId\xff\xa4" "Data\xa1x", 16), 1));
  Message res;
  ASSERT_TRUE(c.ReadFrame(res));
  EXPECT_EQ(res.header.GetMessageStatusType(), MessageStatusType::Normal);
  EXPECT_EQ(res.payload, std::string("\x82\xa4" "Data\xa0\xa7RetCode\x00", 16));
  {
    std::lock_guard lk(mu_);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].UserId, -1);
  }

  struct Case {
    SerializeType serialize;
    std::string body;
    std::string error;  // "" for success; "?" for any decoder text
    std::string payload;
  };
  const Case cases[] = {
      {SerializeType::Thrift, "x", "can not find codec for 4", ""},
      {SerializeType::ProtoBuffer, "x", "can not find codec for 2", ""},
      {SerializeType::MsgPack, "\xc1", "?", ""},
      {SerializeType::MsgPack, "\x81\xa4" "Data\xa4" "fail", "cannot take it",
       std::string("\x82\xa4" "Data\xa0\xa7RetCode\x07", 16)},
      {SerializeType::JSON, R"({"UserId":5,"Data":"j"})", "", R"({"Data":"","RetCode":0})"},
  };
  std::uint64_t seq = 10;
  for (const auto& cs : cases) {
    auto req = Request("notes", "OnNotification", cs.body, ++seq);
    req.header.SetSerializeType(cs.serialize);
    c.Send(req);
    ASSERT_TRUE(c.ReadFrame(res));
    EXPECT_EQ(res.header.GetSerializeType(), cs.serialize);
    if (cs.error.empty()) {
      EXPECT_EQ(res.header.GetMessageStatusType(), MessageStatusType::Normal) << cs.body;
    } else {
      ASSERT_EQ(res.header.GetMessageStatusType(), MessageStatusType::Error) << cs.body;
      const std::string& text = res.metadata.at(std::string(kServiceError));
      if (cs.error == "?")
        EXPECT_FALSE(text.empty());
      else
        EXPECT_EQ(text, cs.error);
    }
    EXPECT_EQ(res.payload, cs.payload) << cs.body;
  }
}

}  // namespace
}  // namespace tidedeck::rpc
