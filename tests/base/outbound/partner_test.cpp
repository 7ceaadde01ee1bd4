/*
 * Drives the two partner platform calls, GetUserInfoData and ChatRoomBroadcast, against an
 * in-process fake HTTP peer, and pins down the request sent, the lines logged and the code
 * returned. Most tests script the fake, run a call through RunCaptured, then compare the result,
 * the captured log and the requests the fake recorded. Failures come back as values: code 666
 * stands for a refused, timed-out or unconfigured platform, so the tests check Code and do not
 * expect exceptions. One further test covers the fake itself, showing that a derived peer can hold
 * back its answers until its own members are ready.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "base/codec/json.h"
#include "base/outbound/partner.h"
#include "testkit/await.h"
#include "testkit/http_peers.h"
#include "testkit/log_capture.h"
#include "testkit/ws_client.h"

namespace tidedeck::outbound {
namespace {

using std::chrono::milliseconds;

// The log lines of the calls and what they wrote to standard error (nothing: every line goes
// through the log), captured around one call.
struct Output {
  std::string log, err;
};
// Blocks until the call ends, then overwrites both fields of output, so one Output can serve
// several calls in a row and holds just the latest. T must be a value type that can be stored,
// because the result is kept while the captures are read. Temporaries in the argument, such as the
// string from Url(), live until this function returns, which covers the whole run of the
// coroutine.
template <class T>
T RunCaptured(boost::asio::awaitable<T> task, Output& output) {
  // Both captures must be in place before the task is awaited. A coroutine returning an asio
  // awaitable runs none of its body until then, so building the task beforehand loses no log
  // lines.
  testkit::LogCapture logs;
  testing::internal::CaptureStderr();
  T result = testkit::Await(std::move(task));
  // Ends the capture begun above; gtest permits one stderr capturer at a time, so each start needs
  // this matching read before the next call.
  output.err = testing::internal::GetCapturedStderr();
  output.log = logs.Text();
  return result;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PartnerPlatform, GetUserInfoDataAsksForOneUser) {
  testkit::FakePartnerPlatform partner;
  partner.AddUser({.UserId = 7, .UserNo = 70, .NickName = "ann", .Avatar = "http://a/7.png", .Gender = 2, .GoldCoins = 500});
  Output output;
  UserInfoRsp rsp = RunCaptured(GetUserInfoData(partner.Url(), 7), output);

  EXPECT_EQ(rsp.Code, 0);
  // ASSERT stops the test here if the list is empty, which keeps the Data[0] reads below in range.
  ASSERT_EQ(rsp.Data.size(), 1u);
  EXPECT_EQ(rsp.Data[0].UserId, 7);
  EXPECT_EQ(rsp.Data[0].NickName, "ann");
  EXPECT_EQ(rsp.Data[0].Avatar, "http://a/7.png");
  EXPECT_EQ(rsp.Data[0].GoldCoins, 500);

  auto requests = partner.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/inner/listUserBasic");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=UTF-8");
  // The body is compared as text, so key order and spacing count: user 7 must go out as a set of
  // one.
  EXPECT_EQ(requests[0].body, R"({"uidSet":[7]})");

  EXPECT_TRUE(Contains(output.log, "[D]uset===== [7]\n")) << output.log;
  EXPECT_TRUE(Contains(output.log, "[D]GetUserInfoData response Status: 200 OK\n")) << output.log;
  EXPECT_TRUE(Contains(output.log, "[D]response Headers: map[")) << output.log;
  EXPECT_TRUE(Contains(output.log, "Content-Type:[application/json]")) << output.log;
  // The user prints in the order id, number, name, avatar, gender, coins. The two spaces after the
  // 0 enclose an empty value.
  EXPECT_TRUE(Contains(output.log, "[D]data222 {0  [{7 70 ann http://a/7.png 2 500}]}\n")) << output.log;
  EXPECT_EQ(output.err, "");
}

// A derived fake reads members of its own in its answers: a request that reaches it while it is
// being made waits in the listen queue, and is answered once the fake is whole.
TEST(FakeHttpPeer, DerivedFakeAnswersOnlyOnceItIsWhole) {
  class Late final : public testkit::FakeHttpPeer {
   public:
    // The base is constructed before word_, so the handler must not run yet although it already
    // holds this. The ServeLater tag leaves answering off until Serve() is called.
    Late() : FakeHttpPeer([this](const testkit::HttpRequest&) { return testkit::HttpScript{200, word_}; }, ServeLater{}) {
      // Takes the digits after the last colon: a Url() ending in ":8080" gives 8080.
      const int port = std::stoi(Url().substr(Url().rfind(':') + 1));
      // Sent from another thread because the reply cannot come until this constructor reaches
      // Serve(). The port is copied, so the thread touches nothing of the half-built object.
      early = std::async(std::launch::async, [port] { return testkit::HTTPRequest("127.0.0.1", port, "GET", "/"); });
      EXPECT_EQ(early.wait_for(milliseconds(100)), std::future_status::timeout);
      // Must precede Serve(), since from then on the handler may read word_ at any moment.
      word_ = "whole";
      Serve();
    }
    std::future<std::pair<testkit::HTTPReply, Error>> early;

   private:
    std::string word_;
  };
  Late peer;
  auto [reply, err] = peer.early.get();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(reply.body, "whole");
  EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST(PartnerPlatform, ChatRoomBroadcastSendsTheRoom) {
  testkit::FakePartnerPlatform partner;
  Output output;
  UserInfoRsp rsp = RunCaptured(ChatRoomBroadcast(partner.Url(), "http://icons/g.png", 301, 1, 9001), output);
  EXPECT_EQ(rsp.Code, 0);
  EXPECT_EQ(rsp.Msg, "ok");

  auto requests = partner.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/inner/chatRoomBroadcast");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json; charset=UTF-8");
  // Also an exact text match. The test passes no game name, so the call itself supplies "drelmo".
  EXPECT_EQ(requests[0].body,
            R"({"roomId":301,"broadcastType":1,"gameType":1,"gameChatRoomId":9001,)"
            R"("gameIcon":"http://icons/g.png","gameName":"drelmo"})");

  EXPECT_TRUE(Contains(output.log, "[D]roomId===== 301\n")) << output.log;
  EXPECT_TRUE(Contains(output.log, "[D]gameChatRoomId===== 9001\n")) << output.log;
  EXPECT_TRUE(Contains(output.log, "[D]ChatRoomBroadcast response Status: 200 OK\n")) << output.log;
  EXPECT_TRUE(Contains(output.log, "[D]response Body: {\"code\":0,\"msg\":\"ok\",\"data\":[]}\n")) << output.log;
  EXPECT_EQ(output.err, "");
}

// Answers of the platform and what each call makes of them.
TEST(PartnerPlatform, AnswersWhateverTheStatus) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    // The codes differ because GetUserInfoData turns an answer without users into 666, while
    // ChatRoomBroadcast hands on the platform's code. For code 5 with an empty list that gives 666
    // and 5; with one user both give 5. A code that cannot be read stays 0.
    std::int64_t user_code, broadcast_code;
    std::size_t users;
  };
  const Case cases[] = {
      {"500 with code 5 and no users", 500, R"({"code":5,"msg":"busy","data":[]})", 666, 5, 0},
      {"not JSON", 200, "<html>gateway</html>", 666, 0, 0},
      {"500 with a user", 500, R"({"code":5,"data":[{"userId":7,"nickName":"ann"}]})", 5, 5, 1},
      {"data null", 200, R"({"code":0,"data":null})", 666, 0, 0},
      {"wrong type of code, user still read", 200, R"({"code":"x","data":[{"userId":7}]})", 0, 0, 1},
      {"keys in other case", 200, R"({"CODE":3,"Data":[{"USERID":7}]})", 3, 3, 1},
  };
  testkit::FakePartnerPlatform partner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    partner.ScriptAll(testkit::HttpScript{c.status, c.body});
    Output output;
    UserInfoRsp user = RunCaptured(GetUserInfoData(partner.Url(), 7), output);
    EXPECT_EQ(user.Code, c.user_code);
    EXPECT_EQ(user.Data.size(), c.users);
    EXPECT_TRUE(Contains(output.log, "GetUserInfoData response Status: " + std::to_string(c.status))) << output.log;
    UserInfoRsp room = RunCaptured(ChatRoomBroadcast(partner.Url(), "icon", 1, 1, 2), output);
    EXPECT_EQ(room.Code, c.broadcast_code);
    // The closing newline shows that the body is logged whole, even when it is not JSON.
    EXPECT_TRUE(Contains(output.log, "response Body: " + c.body + "\n")) << output.log;
  }
}

TEST(PartnerPlatform, DownGivesCode666AtOnce) {
  testkit::FakePartnerPlatform partner;
  partner.Refuse();
  Output output;
  auto start = std::chrono::steady_clock::now();
  UserInfoRsp user = RunCaptured(GetUserInfoData(partner.Url(), 7), output);
  // Staying below the two-second time-out shows that the refusal itself ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(user.Code, 666);
  EXPECT_TRUE(user.Data.empty());
  EXPECT_EQ(user.Msg, "");
  EXPECT_TRUE(Contains(output.log, "[E]获取玩家信息失败查看返回结果 ")) << output.log;
  // No response arrived, so there is no status to log.
  EXPECT_FALSE(Contains(output.log, "response Status")) << output.log;
  EXPECT_EQ(output.err, "");

  UserInfoRsp room = RunCaptured(ChatRoomBroadcast(partner.Url(), "icon", 1, 1, 2), output);
  EXPECT_EQ(room.Code, 666);
  EXPECT_TRUE(Contains(output.log, "[E]调用语聊房失败查看返回结果 ")) << output.log;

  // A base address that is no address is a failed exchange too.
  EXPECT_EQ(testkit::Await(GetUserInfoData("not a url", 7)).Code, 666);
}

TEST(PartnerPlatform, SlowPlatformGivesUpAfterTwoSeconds) {
  testkit::FakePartnerPlatform partner;
  // The delayed answer is a good one with code 0 and a user, so a call that waited for it could
  // not be mistaken for one that gave up.
  partner.ScriptAll(testkit::HttpScript{.status = 200, .body = R"({"code":0,"data":[{"userId":7}]})",
                                        .delay = std::chrono::seconds(30)});
  Output output;
  auto start = std::chrono::steady_clock::now();
  UserInfoRsp user = RunCaptured(GetUserInfoData(partner.Url(), 7), output);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(user.Code, 666);
  EXPECT_TRUE(user.Data.empty());
  // Allows 100 ms of timer slack below two seconds; the upper bound stays far from the 30-second
  // delay.
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(Contains(output.log, "获取玩家信息失败查看返回结果 ")) << output.log;

  // The last argument replaces the default time-out with 200 ms.
  UserInfoRsp room = RunCaptured(ChatRoomBroadcast(partner.Url(), "icon", 1, 1, 2, milliseconds(200)), output);
  EXPECT_EQ(room.Code, 666);
}

// An empty base address is no platform: neither call is made, each says so once and gives
// the answer of a failed call at once.
TEST(PartnerPlatform, EmptyBaseMakesNoCall) {
  Output output;
  auto start = std::chrono::steady_clock::now();
  UserInfoRsp user = RunCaptured(GetUserInfoData("", 7), output);
  EXPECT_EQ(user.Code, 666);
  EXPECT_TRUE(user.Data.empty());
  EXPECT_TRUE(Contains(output.log, "[R]GetUserInfoData: the partner platform is not configured (PartnerApiBase is "
                                   "empty); no call made"))
      << output.log;
  // A configured call logs this line with the user ids, so its absence shows that the empty base
  // is caught earlier.
  EXPECT_FALSE(Contains(output.log, "uset=====")) << output.log;
  // An unconfigured platform is reported at level R, unlike a failed exchange, which logs an E
  // line.
  EXPECT_FALSE(Contains(output.log, "[E]")) << output.log;

  UserInfoRsp room = RunCaptured(ChatRoomBroadcast("", "icon", 1, 1, 2), output);
  EXPECT_EQ(room.Code, 666);
  EXPECT_TRUE(Contains(output.log, "[R]ChatRoomBroadcast: the partner platform is not configured")) << output.log;
  EXPECT_FALSE(Contains(output.log, "roomId=====")) << output.log;
  EXPECT_EQ(output.err, "");
  // No call waits on the network (a dial, a time-out); a loaded machine still answers in time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
}

}  // namespace
}  // namespace tidedeck::outbound
