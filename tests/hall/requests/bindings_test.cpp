// The binding requests and the SMS codes, against a real Redis and the fake SMS gateway.

#include <string>
#include <vector>

#include "backend/micros/item_inventory/item_inventory.h"
#include "base/redis/redis.h"
#include "hall/gatesink/requests/sms_code.h"
#include "hall/handler_table.h"
#include "testkit/await.h"
#include "testkit/http_peers.h"
#include "testkit/redis_server.h"

namespace tidedeck::gatesink {
namespace {

using namespace std::chrono_literals;
using handlertable::HandlerTable;
using handlertable::Row;
namespace db = testkit::db;
namespace items = micros::item_inventory;

// Planted secrets: none may reach a log line or standard output.
constexpr const char* kSecret = "gw-secret-9173";
// The code the fixture's draw hands out, so that a row can know in advance what is stored and
// sent. SendSmsAvoidsTheTestCode also uses it as the test code, to force the two to collide.
constexpr const char* kDrawn = "482913";

// Sets nothing but Success. The item lists in the expected replies therefore do not come from this
// answer; they repeat the item and count the hall asked for.
items::Response_AddItems Added() {
  items::Response_AddItems r;
  r.Success = true;
  return r;
}

// Gives the tests one shared Redis server and, for each test, a new SMS gateway. SetUp empties
// Redis, fixes the drawn code and points the hall's settings at the gateway; a row can then change
// the settings' codes through Codes(). Get, Ttl and Message read back what a request left in Redis
// and at the gateway.
class BindingsTable : public HandlerTable {
 protected:
  // The hall's pool is process-wide: one server for every test of the program.
  static void SetUpTestSuite() {
    // The pointer stays set for the life of the process, so a second run of this function, as with
    // gtest's repeat option, keeps the server the pool already points at.
    if (redis_) return;
    redis_ = new testkit::RedisServer();
    redis::InitPool(redis_->Address(), "", 0);
  }
  void SetUp() override {
    // The tests share the server and reuse the number 081234567890. A code left pending by an
    // earlier test would be sent again instead of a new one being drawn.
    redis_->Command({"FLUSHALL"});
    sms::SetCodeDraw([] { return std::string(kDrawn); });
    config::HallConfig hall;
    hall.SMSConfig.SMSPostUrl = gateway_.Url() + "sms/send";
    hall.SMSConfig.SMSAccessID = "acct-";
    hall.SMSConfig.SMSAccessSecrect = kSecret;
    hall.SMSConfig.SMSSendMsg = "Your code is %s";
    // Built from a default HallConfig, so codes set by an earlier test do not carry over. The URL
    // has to be set again for each test because gateway_ is a new object each time.
    config::SetHallConfig(hall);
  }
  // The draw outlives the fixture, so the fixed one must be taken out again: CodesAreSixDigits
  // calls MakeCode without this fixture and is meant to check real draws.
  void TearDown() override { sms::SetCodeDraw(nullptr); }

  // The settings of one row: the test code and the fixed code.
  static auto Codes(std::string test, std::string fixed) {
    // Captures copies, because the row applies the change after Codes() has returned and its
    // parameters are gone. It touches the two codes alone and leaves the gateway settings from
    // SetUp as they are.
    return [=](config::HallConfig& h) {
      h.SMSConfig.SMSTestCode = test;
      h.SMSFixedCode = fixed;
    };
  }
  static std::string Get(const std::string& key) { return redis_->Command({"GET", key}); }
  // Redis answers -2 for a missing key and -1 for a key without expiry, so a lower bound on the
  // result also shows that the key exists and will expire.
  static long Ttl(const std::string& key) { return std::stol(redis_->Command({"TTL", key})); }
  // Waits for the n-th message at the gateway.
  outbound::SMSCodeBody Message(std::size_t n) {
    // Counts from 1. If the message does not come in time, the test is marked failed and an empty
    // body is returned, so that got[n - 1] does not read past the end. EXPECT is used because
    // gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(gateway_.WaitForRequests(n));
    auto got = gateway_.Messages();
    return got.size() >= n ? got[n - 1] : outbound::SMSCodeBody{};
  }

  static inline testkit::RedisServer* redis_ = nullptr;
  // Not static, unlike the Redis server: the message count starts at zero in each test, and
  // Message(1) is that test's first message.
  testkit::FakeSmsGateway gateway_;
};

TEST_F(BindingsTable, BindingInfo) {
  // The two columns of the database row become IsFacebook and IsTel. When the call fails both are
  // 0, so the client gets the same answer as for an account with nothing bound.
  Run({
      Row("getBindingInfo", "")
          .Db("WS_AllUser_GetBindInfo", {"set @UserID=101;"}, db::Rows({{db::Int(1), db::Int(0)}}))
          .Replies(R"({"IsFacebook":1,"IsTel":0})"),
      Row("getBindingInfo", "").DbFails("WS_AllUser_GetBindInfo", {}).Replies(R"({"IsFacebook":0,"IsTel":0})"),
  });
}

TEST_F(BindingsTable, BindFacebook) {
  // Builds a check of the session's record that runs after a row. The rows share one session, so
  // their order matters: the refused binding must still find the starting values p101, 0 and an
  // empty URL, which the successful one then replaces.
  auto session = [](std::string nick, std::int64_t face, std::string url) {
    return [=](HandlerTable& t) {
      auto info = t.Record();
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->GetUserNickName(), nick);
      EXPECT_EQ(info->GetUserFaceId(), face);
      EXPECT_EQ(info->GetUserFaceUrl(), url);
    };
  };
  // The first database column is the RetCode, the second the award. With 2 and 3000 the count is
  // ignored and Items is null; with 1 and 3000 the player gets 3000 of item 1. The "openid" key in
  // the second row shows that the case of a key does not matter.
  Run({
      // A refused binding changes nothing and grants nothing.
      Row("bindFacebook", R"({"OpenId":"fb-1","NickName":"Ann","FaceUrl":"http://f/1"})")
          .Db("WS_UserFacebook_Bind", {"set @OpenID='fb-1';"}, db::Rows({{db::Int(2), db::Int(3000)}}))
          .NoRpc("item_inventory", "AddItems")
          .Replies(R"({"RetCode":2,"NickName":"","FaceId":0,"FaceUrl":"","Items":null})")
          .Then(session("p101", 0, "")),
      // The nickname is trimmed (Unicode white space too); the award is the database's count.
      Row("bindFacebook", "{\"openid\":\"fb-1\",\"NickName\":\" \\u3000Ann Lee\\t \",\"FaceUrl\":\"http://f/1\"}")
          .Db("WS_UserFacebook_Bind",
              {"set @UserID=101;", "set @OpenID='fb-1';", "set @NickName=N'Ann Lee';", "set @FaceUrl='http://f/1';"},
              db::Rows({{db::Int(1), db::Int(3000)}}))
          .Rpc("item_inventory", "AddItems",
               R"({"UserId":101,"Items":[{"ItemId":1,"Count":3000,"Day":0}],"LogType":35,"Desc":"BindFacebook"})",
               Added())
          .Replies(
              R"({"RetCode":1,"NickName":"Ann Lee","FaceId":0,"FaceUrl":"http://f/1","Items":[{"ItemId":1,"Count":3000}]})")
          .Then(session("Ann Lee", 0, "http://f/1")),
      Row("bindFacebook", "not json")
          .NoDb("WS_UserFacebook_Bind")
          .Replies("bindFacebook unmarshal fail invalid character at offset 1 in literal null")
          .Logs("[R]bindFacebook unmarshal fail invalid character"),
  });
}

TEST_F(BindingsTable, SendSms) {
  // The key is made of the cleaned number and the code type, so " 0812 3456 7890" with type 1 ends
  // up here.
  const std::string key = "smsCode:081234567890:1";
  // The rows build on each other: they share Redis and the gateway, and Message(1) to Message(3)
  // count over the whole table. The replies are "1" for a code sent, "11" for a number the
  // database already knows and "12" for a number of the wrong format.
  Run({
      // Blanks go before the check; the code is stored for 300 seconds and sent with the
      // account id and secret as the gateway credential.
      Row("sendSms", R"({"Tel":" 0812 3456 7890","CodeType":1})")
          .Db("WS_UserTel_Exist", {"set @Tel='081234567890';"}, db::Rows({{db::Int(0)}}))
          .Replies("1")
          .LogsNothingWith(kDrawn)
          .LogsNothingWith(kSecret)
          .Then([&](HandlerTable&) {
            EXPECT_EQ(Get(key), kDrawn);
            // The bound of 290 leaves ten seconds for a slow run and would still catch a missing
            // key or one without expiry.
            EXPECT_GT(Ttl(key), 290);
            EXPECT_LE(Ttl(key), 300);
            auto m = Message(1);
            EXPECT_EQ(m.Number, "081234567890");
            EXPECT_EQ(m.Sms, "Your code is 482913");
            // The credential is the account id followed directly by the secret, here
            // acct-gw-secret-9173.
            EXPECT_EQ(m.AuthSecret, std::string("acct-") + kSecret);
          }),
      // A pending code is sent again, and its key keeps the lifetime it has left.
      Row("sendSms", R"({"Tel":"081234567890","CodeType":1})")
          .Before([&](HandlerTable&) {
            // Shortens the lifetime from 300 to 100 seconds. If sending again renewed it, the
            // check for at most 100 afterwards would fail.
            redis_->Command({"EXPIRE", key, "100"});
            // From here on a new draw gives 111111, so a message that still says 482913 can only
            // come from the pending code. The next row, with code type 2, is the first to use the
            // new draw.
            sms::SetCodeDraw([] { return std::string("111111"); });
          })
          .Db("WS_UserTel_Exist", {"set @Tel='081234567890';"}, db::Rows({{db::Int(0)}}))
          .Replies("1")
          .Then([&](HandlerTable&) {
            EXPECT_EQ(Message(2).Sms, "Your code is 482913");
            EXPECT_EQ(Get(key), kDrawn);
            EXPECT_LE(Ttl(key), 100);
          }),
      // Another code type is another key.
      Row("sendSms", R"({"Tel":"081234567890","CodeType":2})")
          .Db("WS_UserTel_Exist", {"set @Tel='081234567890';"}, db::Rows({{db::Int(0)}}))
          .Replies("1")
          .Then([&](HandlerTable&) {
            EXPECT_EQ(Get("smsCode:081234567890:2"), "111111");
            EXPECT_EQ(Message(3).Sms, "Your code is 111111");  // sent after the reply: waited for
          }),
      Row("sendSms", R"({"Tel":"+63 812 3456 7890","CodeType":1})")
          .NoDb("WS_UserTel_Exist")
          .Replies("12")
          .Logs("[D]sendSms tel valid err:tel format fail +6381234567890"),
      Row("sendSms", R"({"Tel":"081299998888","CodeType":1})")
          .Db("WS_UserTel_Exist", {"set @Tel='081299998888';"}, db::Rows({{db::Int(1)}}))
          .Replies("11")
          .Logs("[D]sendSms tel is exist ==> userId=101 obj.In={Tel:081299998888 CodeType:1}")
          .Then([&](HandlerTable&) { EXPECT_EQ(Get("smsCode:081299998888:1"), ""); }),
      Row("sendSms", "{\"Tel\":5}")
          .NoDb("WS_UserTel_Exist")
          .Replies("sendSms Unmarshal data failed {\"Tel\":5}")
          .Logs("[E]sendSms Unmarshal data failed {\"Tel\":5}"),
  });
  // Three of the six rows send a message. The other three, with a wrong format, a known number and
  // undecodable Data, must add none.
  EXPECT_EQ(gateway_.Messages().size(), 3u);
}

TEST_F(BindingsTable, SendSmsAvoidsTheTestCode) {
  Run({
      Row("sendSms", R"({"Tel":"081234567890","CodeType":1})")
          .Hall(Codes(kDrawn, ""))
          .Db("WS_UserTel_Exist", {}, db::Rows({{db::Int(0)}}))
          .Replies("1")
          .Then([&](HandlerTable&) {
            // The draw equals the test code, so the first character of 482913 is replaced by a
            // zero byte and 82913 follows. The length 6 has to be given: a string made from the
            // literal alone would stop at the zero byte and be empty.
            const std::string stored(
                "\0"
                "82913",
                6);
            EXPECT_EQ(Get("smsCode:081234567890:1"), stored);
            EXPECT_EQ(Message(1).Sms, "Your code is " + stored);
          }),
  });
}

// Redis refuses the write (out of memory): no code is kept, none is sent.
TEST_F(BindingsTable, SendSmsWhenTheCodeCannotBeStored) {
  Run({
      Row("sendSms", R"({"Tel":"081234567890","CodeType":1})")
          .Before([](HandlerTable&) {
            // With a limit of one byte and no eviction Redis refuses writes, while reads still
            // work, so the lookup of a pending code goes through and storing the new one is what
            // fails.
            redis_->Command({"CONFIG", "SET", "maxmemory", "1"});
          })
          .Db("WS_UserTel_Exist", {}, db::Rows({{db::Int(0)}}))
          .Replies("13")
          .Logs("[R]send SmsCode redis failed ==> userId=101 key=smsCode:081234567890:1 value=")
          .LogsNothingWith(kDrawn),
  });
  // The server is shared with the other tests and FLUSHALL does not reset its settings, so the
  // limit has to be lifted here; 0 means no limit. Otherwise later tests could not store their
  // codes.
  redis_->Command({"CONFIG", "SET", "maxmemory", "0"});
  EXPECT_EQ(Get("smsCode:081234567890:1"), "");
  // A message is sent after the reply, so looking at the gateway at once would prove nothing. The
  // wait gives a wrongly sent message 200 ms to arrive.
  EXPECT_FALSE(gateway_.WaitForRequests(1, 200ms));
}

TEST_F(BindingsTable, BindPhone) {
  const std::string key = "smsCode:081234567890:1";
  // The count 2000 comes from the hall: WS_UserTel_Bind returns a single column, the RetCode,
  // unlike the Facebook binding, whose second column is the award.
  const auto award = R"({"UserId":101,"Items":[{"ItemId":1,"Count":2000,"Day":0}],"LogType":34,"Desc":"BindTel"})";
  const auto bound = R"({"RetCode":1,"Items":[{"ItemId":1,"Count":2000}]})";
  // Pastes both texts into the JSON without escaping, so they must not hold quotes or backslashes.
  const auto phone = [](const char* tel, const char* code) {
    return std::string(R"({"PhoneNumber":")") + tel + R"(","SmsCode":")" + code + R"("})";
  };
  // RetCode -3 is a number of the wrong format, -4 a code that was not accepted, 0 a failed
  // database call; other values are the database's own. Order matters: the rows before the SETEX
  // need Redis without a code, and those after it rely on the key still being there. With "000000"
  // a code is pending, so that row tests a wrong code and not a missing one.
  Run({
      Row("bindPhone", phone("0812-34", kDrawn))
          .NoDb("WS_UserTel_Bind")
          .Replies(R"({"RetCode":-3,"Items":null})")
          .Logs("[D]bindPhone tel valid err:tel format fail 0812-34"),
      // No code was sent for the number.
      Row("bindPhone", phone("081234567890", kDrawn))
          .NoDb("WS_UserTel_Bind")
          .Replies(R"({"RetCode":-4,"Items":null})")
          .Logs("[D]bindPhone smscode is failed")
          .LogsNothingWith(kDrawn),
      Row("bindPhone", phone("081234567890", ""))
          .NoDb("WS_UserTel_Bind")
          .Replies(R"({"RetCode":-4,"Items":null})")
          .Logs("[D]checkCode tel=081234567890 code="),
      // The pending code binds; the database gets the number, never the code; the key stays.
      Row("bindPhone", phone("0812 3456 7890", kDrawn))
          .Before([&](HandlerTable&) {
            // Stores the code directly instead of going through sendSms, so this test needs no
            // message. The key name must match the one sendSms builds.
            redis_->Command({"SETEX", key, "300", kDrawn});
          })
          .Db("WS_UserTel_Bind", {"set @UserID=101;", "set @Tel='081234567890';"}, db::Rows({{db::Int(1)}}))
          .Rpc("item_inventory", "AddItems", award, Added())
          .Replies(bound)
          .LogsNothingWith(kDrawn)
          .Then([&](HandlerTable& t) {
            // back() is the latest text sent for this procedure, the one of this row.
            EXPECT_EQ(t.db().Texts("WS_UserTel_Bind").back().find(kDrawn), std::string::npos);
            EXPECT_EQ(Get(key), kDrawn);
          }),
      // A refusal of the database is its code, without award.
      Row("bindPhone", phone("081234567890", kDrawn))
          .Db("WS_UserTel_Bind", {}, db::Rows({{db::Int(2)}}))
          .NoRpc("item_inventory", "AddItems")
          .Replies(R"({"RetCode":2,"Items":null})"),
      Row("bindPhone", phone("081234567890", kDrawn))
          .DbFails("WS_UserTel_Bind", {})
          .NoRpc("item_inventory", "AddItems")
          .Replies(R"({"RetCode":0,"Items":null})"),
      Row("bindPhone", phone("081234567890", "000000"))
          .NoDb("WS_UserTel_Bind")
          .Replies(R"({"RetCode":-4,"Items":null})"),
      // The test code passes for any valid number, without a code sent; the fixed code too.
      Row("bindPhone", phone("081255556666", "777777"))
          .Hall(Codes("777777", ""))
          .Db("WS_UserTel_Bind", {"set @Tel='081255556666';"}, db::Rows({{db::Int(1)}}))
          .Rpc("item_inventory", "AddItems", award, Added())
          .Replies(bound)
          .LogsNothingWith("777777"),
      Row("bindPhone", phone("081255556666", "246810"))
          .Hall(Codes("", "246810"))
          .Db("WS_UserTel_Bind", {"set @Tel='081255556666';"}, db::Rows({{db::Int(1)}}))
          .Rpc("item_inventory", "AddItems", award, Added())
          .Replies(bound)
          .LogsNothingWith("246810"),
      Row("bindPhone", R"({"PhoneNumber":7})")
          .NoDb("WS_UserTel_Bind")
          .Replies("bindPhone unmarshal fail json: cannot unmarshal number into Go struct field "
                   "BindPhone_req.PhoneNumber of type string")
          .Logs("[R]bindPhone unmarshal fail json: cannot unmarshal number"),
  });
}

// The two requests clean a number the same way: a code sent for one spelling binds the other.
TEST_F(BindingsTable, OneNumberInTwoSpellings) {
  // Without blanks "0062 0812 3456 789" is 006208123456789; the leading 00620 then becomes 0062,
  // which gives 00628123456789. The second spelling has no blanks but the same extra 0, so both
  // requests arrive at the same Redis key.
  Run({
      Row("sendSms", R"({"Tel":"0062 0812 3456 789","CodeType":1})")
          .Db("WS_UserTel_Exist", {"set @Tel='00628123456789';"}, db::Rows({{db::Int(0)}}))
          .Replies("1")
          .Then([&](HandlerTable&) { EXPECT_EQ(Get("smsCode:00628123456789:1"), kDrawn); }),
      Row("bindPhone", std::string(R"({"PhoneNumber":"006208123456789","SmsCode":")") + kDrawn + "\"}")
          .Db("WS_UserTel_Bind", {"set @Tel='00628123456789';"}, db::Rows({{db::Int(1)}}))
          .Rpc("item_inventory", "AddItems", R"({"LogType":34})", Added())
          .Replies(R"({"RetCode":1,"Items":[{"ItemId":1,"Count":2000}]})"),
  });
}

// Codes, the settings' codes and the gateway secret reach neither the log nor standard output,
// also from a connection that is not logged in.
TEST_F(BindingsTable, SecretsStayOutOfTheOutput) {
  // In order: the drawn code, the gateway secret, the test code, the fixed code and a wrong code
  // typed by the client.
  const char* planted[] = {kDrawn, kSecret, "135790", "246802", "864213"};
  auto bind = [](const char* code) {
    return std::string(R"({"PhoneNumber":"081234567890","SmsCode":")") + code + "\"}";
  };
  // Has to start before Run, so that the output of the rows and of the stranger's request ends up
  // in one text.
  testing::internal::CaptureStdout();
  Run({
      Row("sendSms", R"({"Tel":"081234567890","CodeType":1})")
          .Hall(Codes("135790", "246802"))
          .Db("WS_UserTel_Exist", {}, db::Rows({{db::Int(0)}}))
          .Replies("1")
          .Then([&](HandlerTable&) { Message(1); }),
      Row("bindPhone", bind(kDrawn))
          .Db("WS_UserTel_Bind", {}, db::Rows({{db::Int(2)}}))
          .Replies(R"({"RetCode":2,"Items":null})"),
      Row("bindPhone", bind("135790"))
          .Hall(Codes("135790", "246802"))
          .Db("WS_UserTel_Bind", {}, db::Rows({{db::Int(2)}}))
          .Replies(R"({"RetCode":2,"Items":null})"),
      Row("bindPhone", bind("246802"))
          .Hall(Codes("135790", "246802"))
          .Db("WS_UserTel_Bind", {}, db::Rows({{db::Int(2)}}))
          .Replies(R"({"RetCode":2,"Items":null})"),
      Row("bindPhone", bind("864213")).NoDb("WS_UserTel_Bind").Replies(R"({"RetCode":-4,"Items":null})"),
  });
  testkit::LogCapture logs;
  // A second connection that sends bindPhone without logging in. Its wrong code must stay out of
  // the output just like those of the logged-in player.
  Player& stranger = Connect();
  stranger.Send("bindPhone", bind("864213"));
  // The output is read next, so the stranger's request must have been dealt with by then.
  stranger.RoundTrip();
  const std::string out = testing::internal::GetCapturedStdout();
  // Guards the checks below: if the log did not reach standard output, they would search an empty
  // text and pass without testing anything.
  EXPECT_NE(out.find("bindPhone"), std::string::npos) << "the log reached no standard output";
  for (const char* secret : planted) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in standard output";
    EXPECT_EQ(logs.Count(secret), 0) << secret << " in the log:\n" << logs.Text();
  }
}

TEST(SmsCodeTest, Check) {
  // Without Redis the pending code is never found: only the settings' codes pass.
  struct Case {
    const char* tel;
    const char* code;
    std::int64_t type;
    const char* testCode;
    const char* fixedCode;
    bool accepted;
  };
  // No test here stores a code for 0812345678, so the pending code is also missing when
  // BindingsTable has already set up the Redis pool in the same process. The "555" row shows that
  // the test code, unlike the fixed one, is not bound to six characters.
  const Case cases[] = {
      {"0812345678", "246810", 1, "", "246810", true},
      {"0812345678", "246810", 2, "", "246810", false},  // the fixed code is for type 1 only
      {"0812345678", "24681", 1, "", "24681", false},    // and only with six characters
      {"0812345678", "555", 2, "555", "", true},         // the test code, any type
      {"", "555", 2, "555", "", false},                  // no number, no check
      {"0812345678", "", 1, "", "", false},              // an empty code never matches empty settings
  };
  for (const auto& c : cases) {
    config::HallConfig hall;
    hall.SMSConfig.SMSTestCode = c.testCode;
    hall.SMSFixedCode = c.fixedCode;
    config::SetHallConfig(hall);
    EXPECT_EQ(testkit::Await(sms::CheckCode(c.tel, c.code, c.type)), c.accepted)
        << c.tel << " " << c.code << " type " << c.type;
  }
  // The hall's configuration outlives the test, so it goes back to the defaults for whatever runs
  // next.
  config::SetHallConfig({});
}

TEST(SmsCodeTest, Normalize) {
  // Spaces are removed wherever they stand, but the tab stays.
  EXPECT_EQ(sms::NormalizeTel(" 0812 3456\t7890 "), "08123456\t7890");
  // Without the space this is 0062000620. Only the leading 00620 becomes 0062; if the second one
  // were shortened too, the result would be 00620062.
  EXPECT_EQ(sms::NormalizeTel("00620 00620"), "006200620");
  EXPECT_EQ(sms::NormalizeTel("+62 812"), "+62812");
}

TEST(SmsCodeTest, CodesAreSixDigits) {
  // A number below 100000 must keep its leading zeros to have six digits. A single draw would
  // rarely hit that case, so the check is repeated.
  for (int i = 0; i < 50; ++i) {
    const std::string code = sms::MakeCode("");
    ASSERT_EQ(code.size(), 6u);
    for (char c : code) ASSERT_TRUE(c >= '0' && c <= '9') << code;
  }
}

}  // namespace
}  // namespace tidedeck::gatesink
