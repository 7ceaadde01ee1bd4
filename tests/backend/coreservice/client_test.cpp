// The core-service envelope, failure handling and the commands whose reply is decoded.

#include "backend/coreservice/client.h"

#include <gtest/gtest.h>

#include "backend/coreservice/command.h"
#include "backend/micros/platformconfig/platformconfig.h"
#include "backend/rpc/clientpool.h"
#include "testkit/await.h"
#include "testkit/fake_core.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"

namespace tidedeck::coreservice {
namespace {

TEST(CoreClientTest, EnvelopeAndReplyPassedOnUnchanged) {
  testkit::FakeCore core;
  auto& host = testkit::ServiceHarness::Get().Host();
  // The host may already hold calls from before, so the check below counts from this size.
  const auto before = host.Calls().size();
  core.Script("OnUserEnter", {.RetCode = 3, .Action = std::vector<std::string>{"a", "b"}, .Data = "busy"});
  auto resp = testkit::Await(OnUserEnter(7, "1.2.3.4"));
  EXPECT_EQ(resp.RetCode, 3);  // not judged here
  ASSERT_TRUE(resp.Action.has_value());
  EXPECT_EQ(*resp.Action, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(resp.Data, "busy");

  // On the wire: service "Server", method = Msg, the MessagePack map {Msg, Data}.
  auto calls = host.Calls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().service, "Server");
  EXPECT_EQ(calls.back().method, "OnUserEnter");
  // 0x82 opens a map of two pairs; 0xa3, 0xab and 0xa4 announce strings of 3, 11 and 4 bytes; 0xd9
  // 0x22 announces one of 34 bytes, the length of the JSON text. The literal is split after \xa4
  // because the D and a of "Data" are hex digits and would be read as part of the escape.
  EXPECT_EQ(calls.back().body, std::string("\x82\xa3Msg\xabOnUserEnter\xa4" "Data\xd9\x22") +
                                   R"({"UserId":7,"IpAddress":"1.2.3.4"})");

  // A code other than 1: the code form passes it on, the success form says false.
  core.Script("GetSlotScore", {.RetCode = 2});
  EXPECT_EQ(testkit::Await(GetSlotScore(7)), 2);
  core.Script("SendChatMsg", {.RetCode = 2});
  EXPECT_FALSE(testkit::Await(SendChatMsg(1, 7, 0, 0, 0, 0, "", "", "hi", "", 0, 0)));
}

TEST(CoreClientTest, FailedCallLogsGivesZeroAndKeepsThePooledClient) {
  testkit::FakeCore core;
  testkit::Await(AgentInfo(7));
  auto client = rpc::GetClientPool().Peek(kService);
  // Stops the test here, since with a null client the comparisons below could pass by comparing
  // null with null.
  ASSERT_NE(client, nullptr);

  testkit::LogCapture logs;
  core.Fail("AgentInfo", 1, "core down");
  auto resp = testkit::Await(AgentInfo(7));
  // Code 0 with no Action and empty Data is what a caller sees of a failed call; the reason is
  // found only in the log line checked next.
  EXPECT_EQ(resp.RetCode, 0);
  EXPECT_FALSE(resp.Action.has_value());
  EXPECT_EQ(resp.Data, "");
  EXPECT_EQ(logs.Count(R"([R]msg=AgentInfo data={"UserId":7,"IpAddress":""} call failed: core down)"), 1);

  // The same pooled client serves the next command.
  EXPECT_EQ(rpc::GetClientPool().Peek(kService), client);
  core.Answer("AgentInfo", {.RetCode = 1, .Data = "{}"});
  EXPECT_EQ(testkit::Await(AgentInfo(7)).Data, "{}");
  EXPECT_EQ(rpc::GetClientPool().Peek(kService), client);
  // The warm-up call, the failed one and the answered one: a failed call has reached the core
  // service too.
  EXPECT_EQ(core.Calls("AgentInfo").size(), 3u);

  // A connection lost mid-call fails the call too; the pool then replaces the client (the
  // close of the old one runs in a task of its own, so a call in between may still fail).
  core.DropConnection("AgentInfo");
  EXPECT_EQ(testkit::Await(AgentInfo(7)).RetCode, 0);
  // Each poll makes a new call. The "{}" set as the answer above tells a call that got through
  // from a failed one, whose Data is empty.
  EXPECT_TRUE(testkit::Eventually([] { return testkit::Await(AgentInfo(7)).Data == "{}"; }));
}

TEST(CoreClientTest, FailedRechargeCardCallHidesTheCardNumber) {
  testkit::FakeCore core;
  testkit::LogCapture logs;
  core.Fail("UseRechargeCard");
  EXPECT_EQ(testkit::Await(UseRechargeCard(7, "8812-3344-5566")).RetCode, 0);
  // The field stays in the logged request with its value emptied, so the line still shows which
  // request failed and for whom.
  EXPECT_EQ(logs.Count(R"([R]msg=UseRechargeCard data={"UserId":7,"IpAddress":"","CardNo":""} call failed: )"), 1);
  EXPECT_EQ(logs.Count("8812-3344-5566"), 0);
  // The core service still got the number.
  EXPECT_EQ(core.Calls("UseRechargeCard").at(0).Decode<ChargeCard_Req>().CardNo, "8812-3344-5566");

  // Text that is no card request is not shown at all.
  core.Fail("UseRechargeCard");
  testkit::Await(DoRequest("UseRechargeCard", "CardNo=8812"));
  EXPECT_EQ(logs.Count("[R]msg=UseRechargeCard data= call failed: "), 1);
  // The capture spans both calls, and "8812" also begins the first card number, so this covers the
  // two failures together.
  EXPECT_EQ(logs.Count("8812"), 0);
}

TEST(CoreClientTest, ParseKeywordGivesEmptyTextWithoutAnAnswer) {
  testkit::FakeCore core;
  // The fake's filter passes the text through.
  EXPECT_EQ(testkit::Await(ParseKeyword("Ann <3")), "Ann <3");

  // One reply text per row, with the text the caller gets and the number of error lines. A missing
  // Out is a valid answer and logs nothing, while empty text, text that is not JSON and an Out of
  // the wrong type each log one line; all four give empty text.
  struct Case {
    const char* data;
    const char* out;
    int error_lines;
  } cases[] = {
      {R"({"In":"damn","Out":"****"})", "****", 0},
      {R"({"out":"lower"})", "lower", 0},  // keys match without regard to case
      {R"({"In":"damn"})", "", 0},          // no Out
      {"", "", 1},
      {"filtered", "", 1},
      {R"({"Out":5})", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    // Made anew for each row, so that the count below covers that row's call alone.
    testkit::LogCapture logs;
    core.Script("ParseKeyword", {.RetCode = 1, .Data = c.data});
    EXPECT_EQ(testkit::Await(ParseKeyword("damn")), c.out);
    EXPECT_EQ(logs.Count("[E]coreParseKeyword unmarshal failed "), c.error_lines);
  }
  testkit::LogCapture logs;
  core.Fail("ParseKeyword");
  EXPECT_EQ(testkit::Await(ParseKeyword("damn")), "");
  // A failed call leaves empty Data, which then fails to decode just as the empty row in the table
  // does.
  EXPECT_EQ(logs.Count("[E]coreParseKeyword unmarshal failed "), 1);
}

TEST(CoreClientTest, CouponTasksDecodedOrZero) {
  testkit::FakeCore core;
  core.Script("GetUserCouponTask",
              {.RetCode = 1,
               .Data = R"({"Enabled":true,"Info":{"TodayCount":2,"BaseLimit":5,"TmpAdd":1,"MaxAddTimes":3,)"
                       R"("PlayTimes":9,"updateTime":99,"isFacebook":true},"List":[{"UserTaskId":11,"GameId":50,)"
                       R"("ChineseName":"","BaseScore":100,"GameCount":4,"Coupons":2,"GiftStatus":1,)"
                       R"("Crdate":"2024-05-01 10:00:00"}]})"});
  auto got = testkit::Await(GetUserCouponTask(7));
  EXPECT_TRUE(got.Enabled);
  ASSERT_TRUE(got.Info.has_value());
  EXPECT_EQ(got.Info->TodayCount, 2);
  EXPECT_EQ(got.Info->PlayTimes, 9);
  // The reply says 99 and true for these two members, yet both keep their zero values.
  EXPECT_EQ(got.Info->updateTime, 0);  // internal members are not read
  EXPECT_FALSE(got.Info->isFacebook);
  ASSERT_TRUE(got.List.has_value());
  ASSERT_EQ(got.List->size(), 1u);
  EXPECT_EQ((*got.List)[0].UserTaskId, 11);
  EXPECT_EQ((*got.List)[0].Crdate, "2024-05-01 10:00:00");

  // A failed call: the zero record and one error line.
  {
    testkit::LogCapture logs;
    core.Fail("GetUserCouponTask");
    auto zero = testkit::Await(GetUserCouponTask(7));
    EXPECT_FALSE(zero.Enabled);
    EXPECT_FALSE(zero.Info.has_value());
    EXPECT_FALSE(zero.List.has_value());
    EXPECT_EQ(logs.Count("[E]command_coupontask.GetUserCouponTask unmarshal fail "), 1);
  }
  // A mistyped field inside valid JSON: the fields around it still arrive.
  testkit::LogCapture logs;
  core.Script("GetUserCouponTask",
              {.RetCode = 1, .Data = R"({"Enabled":true,"Info":{"TodayCount":"x","BaseLimit":5}})"});
  auto partial = testkit::Await(GetUserCouponTask(7));
  EXPECT_TRUE(partial.Enabled);
  ASSERT_TRUE(partial.Info.has_value());
  EXPECT_EQ(partial.Info->BaseLimit, 5);
  // TodayCount holds text where a number belongs, which costs one error line, but Enabled before
  // it and BaseLimit after it are still read.
  EXPECT_EQ(logs.Count("[E]command_coupontask.GetUserCouponTask unmarshal fail "), 1);
}

TEST(CoreClientTest, SettleVideosLatestFirstTiesInReplyOrder) {
  testkit::FakeCore core;
  core.Script("GetGameSettleVideoList",
              {.RetCode = 1,
               .Data = R"([{"SettleId":1,"Crdate":"2024-05-01 10:00:00"},)"
                       R"({"SettleId":2,"Crdate":"2024-04-30 23:59:59"},null,)"
                       R"({"SettleId":3,"Crdate":"2024-05-02 08:00:00","GameID":55,"MaxAmount":900},)"
                       R"({"SettleId":4,"Crdate":"2024-05-01 10:00:00"},)"
                       R"({"SettleId":5,"Crdate":"2024-05-01 10:00:00"}])"});
  auto list = testkit::Await(GetGameSettleVideoList(7));
  std::vector<std::int64_t> ids;
  for (const auto& e : list) ids.push_back(e.SettleId);
  // Entry 3 has the latest date and comes first, 2 has the earliest and comes last. 1, 4 and 5
  // share one time and keep the order of the reply, which an unstable sort would not promise. The
  // null entry is dropped, so six elements give five ids.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 1, 4, 5, 2}));
  EXPECT_EQ(list[0].GameID, 55);
  EXPECT_EQ(list[0].MaxAmount, 900);

  testkit::LogCapture logs;
  core.Script("GetGameSettleVideoList", {.RetCode = 1, .Data = "no list"});
  EXPECT_TRUE(testkit::Await(GetGameSettleVideoList(7)).empty());
  core.Fail("GetGameSettleVideoList");
  EXPECT_TRUE(testkit::Await(GetGameSettleVideoList(7)).empty());
  // One line for the text that is no list and one for the failed call; both give an empty list.
  EXPECT_EQ(logs.Count("[E]commond_video.GetGameSettleVideoList unmarshal fail "), 2);
}

TEST(CoreClientTest, PlatformConfigForwarders) {
  namespace pc = micros::platformconfig;
  auto& h = testkit::ServiceHarness::Get();
  h.Register(pc::kService);
  // Puts the requested name into the answer, so the text checked below also proves that the name
  // arrived.
  h.Host().Handle<pc::Request, pc::Response>(pc::kService, "GetConfig", [](const pc::Request& q, pc::Response& p) {
    p.Data = "text of " + q.Name;
    return Error();
  });
  h.Host().Reply(pc::kService, "SetConfig", "");
  Error status;
  EXPECT_EQ(testkit::Await(GetPlatformConfig("tikloslot_config", &status)), "text of tikloslot_config");
  EXPECT_FALSE(status);
  testkit::Await(SetPlatformConfig("tikloslot_config", R"({"a":1})", &status));
  EXPECT_FALSE(status);
  // Waits until the host has recorded the call, which may come after the forwarder has returned.
  // It is an ASSERT because the next line takes the last call, and the empty test keeps back() off
  // an empty list.
  ASSERT_TRUE(testkit::Eventually([&] {
    auto calls = h.Host().Calls();
    return !calls.empty() && calls.back().method == "SetConfig";
  }));
  auto req = h.Host().Calls().back().Decode<pc::Request>();
  EXPECT_EQ(req.Name, "tikloslot_config");
  EXPECT_EQ(req.Value, R"({"a":1})");

  h.Host().Script(pc::kService, "GetConfig", testkit::FakeRpcHost::ErrorStatus("no service"));
  EXPECT_EQ(testkit::Await(GetPlatformConfig("hall_config", &status)), "");
  // The text is empty after a failure, as it could also be for an empty config, so only status
  // tells the two apart.
  EXPECT_TRUE(status);
}

}  // namespace
}  // namespace tidedeck::coreservice
