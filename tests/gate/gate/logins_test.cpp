/*
 * Checks ClientLogins end to end, through a running gate, WebSocket clients and a Redis server,
 * with scripted answers from the database and the services. A typical test starts the gate, sends
 * a login envelope, reads the reply and the "isChipRoom" behind it, and then compares the record
 * in the reply with Redis, the database texts, the service calls, the sink and the log. The
 * LoginsTest constructor prepares answers with which a login succeeds; tests put failures or slow
 * calls in front of them. Redis and the service host outlive a single test, so the first is
 * flushed and calls on the second are counted from a mark.
 */
#include "gate/gate/logins.h"

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <thread>
#include <stdexcept>

#include "backend/micros/badge/badge.h"
#include "backend/micros/dbengine/dbengine.h"
#include "backend/micros/dotservice/dotservice.h"
#include "backend/micros/remotemessage/remotemessage.h"
#include "backend/micros/userlabel/userlabel.h"
#include "backend/micros/userservices/userservices.h"
#include "base/codec/msgpack.h"
#include "base/redis/redis.h"
#include "base/utils/task.h"
#include "gate/config/server.h"
#include "gate_fixture.h"
#include "testkit/http_peers.h"
#include "testkit/log_capture.h"
#include "testkit/redis_server.h"
#include "testkit/service_harness.h"

namespace tidedeck::gate {
namespace {

using namespace std::chrono_literals;
namespace db = testkit::db;
namespace us = micros::userservices;

// An envelope taken apart: name is its Msg and data its Data, still undecoded. It is a different
// type from db::Answer, which is what a procedure call gives back.
struct Answer {
  std::string name, data;
};

// Undecodable text marks the test as failed but does not stop it, so the caller still gets an
// Answer and goes on.
Answer Decode(const std::string& raw) {
  message::BaseMsg m;
  EXPECT_FALSE(codec::json::Unmarshal(raw, m)) << raw;
  return {m.Msg, m.Data};
}

// Takes the next unread message whatever it is, so tests use it for messages the gate sends
// unasked, such as "isChipRoom" and "logout".
Answer Next(testkit::WSClient& c) {
  auto [raw, err] = c.Read();
  EXPECT_FALSE(err) << err.Message();
  return Decode(raw);
}

// Takes the first message read after sending as the answer. Messages still waiting on the
// connection would be mistaken for it, so a test reads those first.
Answer Ask(testkit::WSClient& c, const std::string& name, const std::string& data) {
  auto [raw, err] = c.Exchange(Envelope(name, data));
  EXPECT_FALSE(err) << err.Message();
  return Decode(raw);
}

// Meant for the reply of a login that succeeded. The data of a "login_failed" is plain text and
// would fail the decoding here.
user::UserInfo_Login View(const Answer& a) {
  user::UserInfo_Login v;
  EXPECT_FALSE(codec::json::Unmarshal(a.data, v)) << a.data;
  return v;
}

bool IsUuidV4(const std::string& s) {
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
  // Upper-case digits do not match. Being static, the expression is compiled once.
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

// The account behind a password login. RetCode 1 lets the login through, while the tests of
// refusals answer 2. The empty Currency is there for the "SAR" that the reply is expected to show
// instead.
const std::string kPasswordAnswer =
    R"([{"RetCode":1,"Amount":500,"Bank":60,"NickName":"ann","FaceID":3,"FaceUrl":"http://f/a","Sex":1,)"
    R"("UserWords":"hi","Code":11,"IsGuest":0,"TeacherID":4,"HigherUserID":5,"Grade":2,"ChipAmount":70,)"
    R"("ChipBank":80,"Currency":"","CurrencyIsModify":1,"UTMSource":"fb","Charm":9}])";

// Kept in one constant so that the request and the search through the log use the same text.
const std::string kPassword = "pw-secret-1";

// kPasswordAnswer carries no user id, so the id a test sees in the record comes from this request:
// PasswordLogin(7) logs in user 7 with the same account data that any other id would get.
std::string PasswordLogin(std::int64_t userId) {
  return R"({"UserID":)" + std::to_string(userId) + R"(,"Password":")" + kPassword + R"(","PartnerId":3,"Version":12})";
}

// One row of "WS_AllUser_LoginByIMei" in the procedure's column order.
struct DeviceRow {
  // These are the columns that tests vary; the rest are fixed in Rows. Named initialisers have to
  // follow the order of the members, as in DeviceRow{.IsReturn = true, .IsRegister = true,
  // .Currency = ""}.
  std::int64_t RetCode = 1, UserID = 7, Money = 1000, Chip = 70, ChipBank = 80, AutoLoginChip = 10, ChipSend = 90;
  bool IsReturn = false, IsRegister = false;
  std::string NickName = "dev", FaceUrl = "http://f/d", Currency = "USD";

  db::Answer Rows() const {
    // The 28 values are matched by position, so none may be moved or dropped. ChipSend stands
    // before AutoLoginChip here, unlike in the members. The fixed 6 in the 17th place is the
    // HigherUserID that the nickname and agent test expects when no agent is bound.
    return db::Rows({{db::Int(RetCode),  db::Int(UserID),    db::Text(NickName),   db::Int(2),
                      db::Text(FaceUrl), db::Text("pw"),     db::Int(Money),       db::Decimal("12.5"),
                      db::Int(3),        db::Text(""),       db::Int(50),          db::Int(1),
                      db::Text("words"), db::Int(11),        db::Int(0),           db::Int(5),
                      db::Int(6),        db::Int(2),         db::Int(Chip),        db::Int(ChipBank),
                      db::Int(ChipSend), db::Int(AutoLoginChip), db::Int(IsReturn ? 1 : 0), db::Int(IsRegister ? 1 : 0),
                      db::Text(Currency), db::Int(0),        db::Text("src"),      db::Int(42)}});
  }
};

// The account read behind a token login. It has no RetCode; the failing case answers an empty
// array instead. Its name, gold and currency differ from those of the password and device
// accounts, so a reply shows which source filled it.
const std::string kMyInfoAnswer =
    R"([{"UserID":9,"NickName":"tok","FaceID":4,"FaceUrl":"http://f/t","Sex":2,"Amount":300,"Bank":30,)"
    R"("EPassword":"hash","PayMoney":7.5,"UserWords":"w","Code":3,"IsGuest":1,"TeacherId":1,"HigherUserID":2,)"
    R"("Grade":3,"ChipAmount":40,"ChipBank":50,"Currency":"EUR","CurrencyIsModify":0,"UTMSource":"g","Charm":6}])";

// Puts ClientLogins in the place of the TestLogins that the base class installs. The base
// constructor runs first, so the SetLogins made through UseLogins here is the one that counts.
class LoginsTest : public GateFixture {
 protected:
  // One server serves the whole suite, and the constructor empties it before a test uses it, so
  // that tokens stored by an earlier test cannot let a login through.
  static void SetUpTestSuite() { redis_ = std::make_unique<testkit::RedisServer>(); }
  static void TearDownTestSuite() { redis_.reset(); }

  LoginsTest() {
    redis_->Command({"FLUSHALL"});
    redis::Options options;
    options.address = redis_->Address();
    // The pool has to exist before UseLogins, which hands its raw pointer to the login component.
    pool_ = std::make_unique<redis::Pool>(std::move(options));
    UseLogins({});

    config::Server server;
    server.PartnerApiBase = partner_.Url();
    // This setting is not part of the fixture and outlasts the test, so it is written anew for
    // each one. A test that points it elsewhere has to put it back for its own later logins.
    config::SetServer(server);

    auto& h = testkit::ServiceHarness::Get();
    for (const char* s : {us::kService, micros::badge::kService, micros::dotservice::kService,
                          micros::remotemessage::kService, micros::userlabel::kService})
      h.Register(s);
    auto& host = h.Host();
    // The profile replies that the password test finds again in the record: decoration 2001, badge
    // 12, VIP level 3 with 40 points, and level 8 with 90 experience.
    host.Reply(us::kService, "GetUserInfo",
               codec::msgpack::Encode(us::Response{
                   .UserInfo = us::UserHotInfo{.Decorations = std::vector<us::UserDecoration>{{2, 2001}}}}));
    host.Reply(us::kService, "GetUserVip",
               codec::msgpack::Encode(us::Reponse_vip{.UserVip = us::UserVip{.Level = 3, .Point = 40, .Expire = 999}}));
    host.Reply(us::kService, "GetUserLevel",
               codec::msgpack::Encode(us::Response{
                   .LevelBase = {.Level = 8, .Experience = 90, .IsWhite = 1, .LoginAward = 1}}));
    host.Reply(micros::badge::kService, "GetBadgeWearAndShow",
               codec::msgpack::Encode(micros::badge::Response{
                   .Badges = std::vector<micros::badge::BadgePosition>{{1, 12, 3}}}));
    host.Reply(micros::dotservice::kService, "AddDot", codec::msgpack::Encode(micros::dotservice::Response{}));
    host.Reply(micros::remotemessage::kService, "SetUserToken",
               codec::msgpack::Encode(micros::remotemessage::Response{}));
    host.Reply(micros::userlabel::kService, "TriggerEvent", "");
    // The host is shared by the tests of the program and still lists the calls of earlier ones.
    // This mark is where HostCalls starts to look.
    calls_before_ = host.Calls().size();

    core_.Answer("CheckRedPoint", {.RetCode = 1, .Data = R"({"MailVipTip":true})"});
    // Defaults answer whenever a test has put nothing in front of them with Push, so a test states
    // just the call that should go differently.
    db_.Default("WS_AllUser_CheckLogin", db::Json(kPasswordAnswer));
    db_.Default("WS_AllUser_LoginByIMei", DeviceRow{}.Rows());
    db_.Default("WS_AllUser_GetMyInfo", db::Json(kMyInfoAnswer));
  }

  void TearDown() override {
    // The base step runs first because it waits for the sessions to end, and those may still use
    // the pool. After that the installed component is replaced, so that nothing installed keeps a
    // pointer to this test's pool once the fixture is destroyed.
    GateFixture::TearDown();
    SetLogins(std::make_shared<ClientLogins>());
  }

  // Overwrites the redis option with the current pool, so callers set the other options alone. It
  // must be called again after pool_ is replaced, as the component holds a plain pointer to the
  // pool it was given.
  void UseLogins(LoginOptions options) {
    options.redis = pool_.get();
    logins_impl_ = std::make_shared<ClientLogins>(std::move(options));
    SetLogins(logins_impl_);
  }

  // Calls of a service method that arrived on the harness host during this test.
  std::vector<testkit::FakeRpcHost::Call> HostCalls(const std::string& service, const std::string& method) const {
    auto all = testkit::ServiceHarness::Get().Host().Calls();
    std::vector<testkit::FakeRpcHost::Call> out;
    // With 12 calls on the host when the test was set up, the search starts at index 12, the first
    // call that arrived since.
    for (std::size_t i = calls_before_; i < all.size(); ++i)
      if (all[i].service == service && all[i].method == method) out.push_back(all[i]);
    return out;
  }

  // Reads the login reply and "isChipRoom" and checks that nothing else came.
  user::UserInfo_Login ExpectLoggedIn(testkit::WSClient& c, const Answer& reply, const std::string& name,
                                      const std::string& kind = R"({"IsChipRoom":false,"IsLadderRoom":false})") {
    EXPECT_EQ(reply.name, name) << reply.data;
    auto next = Next(c);
    EXPECT_EQ(next.name + " " + next.data, "isChipRoom " + kind);
    // A session answers in order, so an extra message sent by the login would be read here in
    // place of the echo and fail the comparison.
    EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));
    return View(reply);
  }

  // The session was answered "login_failed" with text and is closed soon after.
  void ExpectRefused(testkit::WSClient& c, const Answer& reply, const std::string& text) {
    EXPECT_EQ(reply.name, "login_failed");
    EXPECT_EQ(reply.data, text);
    // A message that arrives instead of the end of the connection fails the check and is printed.
    auto [more, err] = c.Read(3s);
    EXPECT_TRUE(err) << "still open, got " << more;
  }

  // Numbers come back as text too, which is why callers convert a TTL with std::stoll and compare
  // EXISTS with "0".
  std::string Redis(const std::vector<std::string>& args) const { return redis_->Command(args); }

  // The texts that are no procedure call: the money overwrite of a partner login.
  std::vector<std::string> MoneyOverwrites() const { return db_.Texts(""); }

  static std::unique_ptr<testkit::RedisServer> redis_;
  // Declared before logins_impl_ and therefore destroyed after it, since the component points into
  // this pool without owning it.
  std::unique_ptr<redis::Pool> pool_;
  std::shared_ptr<ClientLogins> logins_impl_;
  testkit::FakePartnerPlatform partner_;
  std::size_t calls_before_ = 0;
};

std::unique_ptr<testkit::RedisServer> LoginsTest::redis_;

TEST_F(LoginsTest, PasswordLoginFillsTheRecordFromTheAccountAndTheServices) {
  // Opened before the gate starts, so the search for the password and the token at the end covers
  // the whole login.
  testkit::LogCapture logs;
  StartGate();
  auto& c = Connect();
  auto v = ExpectLoggedIn(c, Ask(c, "login", PasswordLogin(7)), "login");

  // The id is the one from the request; the fields after it come from kPasswordAnswer unless
  // noted.
  EXPECT_EQ(v.UserId, 7);
  EXPECT_EQ(v.Gold, 500);
  EXPECT_EQ(v.BankAmount, 60);
  EXPECT_EQ(v.NickName, "ann");
  EXPECT_EQ(v.FaceId, 3);
  EXPECT_EQ(v.FaceUrl, "http://f/a");
  EXPECT_EQ(v.UserWords, "hi");
  EXPECT_EQ(v.Chip, 70);
  EXPECT_EQ(v.ChipBank, 80);
  EXPECT_EQ(v.TeacherId, 4);
  EXPECT_EQ(v.HigherUserID, 5);
  EXPECT_EQ(v.Charm, 9);
  EXPECT_EQ(v.Code, 11);
  EXPECT_EQ(v.CurrencyIsModify, 1);
  EXPECT_EQ(v.Currency, "SAR");  // the account has none
  // Neither the request nor the account row holds this amount, so the login supplies it. Token and
  // device logins end with other amounts.
  EXPECT_EQ(v.DovrixGold, 9000000);
  // From the services: decorations, badges, VIP, level, red point.
  ASSERT_TRUE(v.Decorations && v.Decorations->size() == 1);
  EXPECT_EQ((*v.Decorations)[0].ItemId, 2001);
  ASSERT_TRUE(v.Badges && v.Badges->size() == 1);
  EXPECT_EQ((*v.Badges)[0].BadgeId, 12);
  EXPECT_EQ(v.Vip, 3);
  EXPECT_EQ(v.VipPoint, 40);
  EXPECT_EQ(v.VipExpire, 999);
  EXPECT_EQ(v.Level, 8);
  EXPECT_EQ(v.Experience, 90);
  EXPECT_EQ(v.LoginAward, 1);
  EXPECT_EQ(v.IsWhite, 1);
  EXPECT_TRUE(v.MailVipTip);

  // A fresh UUID v4 token, stored for 1800 s.
  EXPECT_TRUE(IsUuidV4(v.Session)) << v.Session;
  // The key is "Section:" followed by the user id, and its value must be the very token the player
  // was sent, or a later token login would be refused.
  EXPECT_EQ(Redis({"GET", "Section:7"}), v.Session);
  // Ten seconds less than the full time, to allow for what passes between storing the token and
  // reading its TTL.
  EXPECT_GE(std::stoll(Redis({"TTL", "Section:7"})), 1790);

  // Online status and the application told.
  EXPECT_TRUE(sink_->WaitFor("OnUserLogined", 1));
  ASSERT_TRUE(db_.WaitForTexts("Game_AllUser_SetGameStatus", 1));
  EXPECT_NE(db_.Texts("Game_AllUser_SetGameStatus")[0].find("@IsOnline=1"), std::string::npos)
      << db_.Texts("Game_AllUser_SetGameStatus")[0];
  // The status reports may arrive after the reply, so the test waits for them before it looks at
  // their content.
  ASSERT_TRUE(core_.WaitForCalls("FriendSetUserStatus", 1));
  EXPECT_NE(core_.Calls("FriendSetUserStatus")[0].Data.find(R"("UserId":7)"), std::string::npos);
  // The first session of a gate has user index 1.
  auto info = GetUserInfo(1);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetUserStatus(), 1);

  // Neither the password nor the token reaches the log.
  EXPECT_EQ(logs.Text().find(kPassword), std::string::npos);
  EXPECT_EQ(logs.Text().find(v.Session), std::string::npos);
}

TEST_F(LoginsTest, ProfileServicesThatDoNotAnswerLeaveEmptyValues) {
  auto& host = testkit::ServiceHarness::Get().Host();
  // The scripted errors come before the constructor's replies, so the three profile reads and the
  // badge read fail. The login must succeed all the same.
  for (const char* method : {"GetUserInfo", "GetUserVip", "GetUserLevel"})
    host.Script(us::kService, method, testkit::FakeRpcHost::ErrorStatus("down"));
  host.Script(micros::badge::kService, "GetBadgeWearAndShow", testkit::FakeRpcHost::ErrorStatus("down"));
  // Empty data cannot be decoded, which is the source of the single error line expected at the
  // end.
  core_.Answer("CheckRedPoint", {.RetCode = 0, .Data = ""});
  testkit::LogCapture logs;
  StartGate();
  auto& c = Connect();
  auto v = ExpectLoggedIn(c, Ask(c, "login", PasswordLogin(7)), "login");
  EXPECT_EQ(v.UserId, 7);
  // The lists stay unset, which differs from being present with no entries; the numbers fall back
  // to 0.
  EXPECT_FALSE(v.Decorations);
  EXPECT_FALSE(v.Badges);
  EXPECT_EQ(v.Vip, 0);
  EXPECT_EQ(v.Level, 0);
  EXPECT_FALSE(v.MailVipTip);
  EXPECT_EQ(logs.Count("[E]checkRedPoint unmarshal data failed "), 1);
}

TEST_F(LoginsTest, FailedLoginsAnswerTheReasonAndClose) {
  // A free port has nobody listening on it, so a request to the partner address fails at
  // connecting.
  const std::string dead_partner = "http://127.0.0.1:" + std::to_string(testkit::FreePort()) + "/";
  // A valid token is stored for user 9, so the wrong and the empty token are refused for not
  // matching and not because the key is missing.
  Redis({"SETEX", "Section:9", "100", "right-token"});
  struct Case {
    std::string name, data;
    std::function<void()> setup;
    std::string text;
    // Left empty, the log line is expected to carry the same text as the reply. A %v in either
    // text marks the place of the decoder's error.
    std::string logged = "";  // the log line's text when it differs
    int refusal_lines = 0;    // "loginByIMei DoAction fail" lines
  };
  // The device cases share the answer "13" and differ in the log. RetCode 5 and an answer without
  // rows add one "DoAction fail" line, whereas RetCode 13 and the two partner failures add none.
  const std::vector<Case> cases = {
      {"login", "not json", nullptr, "login Unmarshal data failed", ""},
      {"login", PasswordLogin(7),
       [&] { db_.Push("WS_AllUser_CheckLogin", db::Json(R"([{"RetCode":2}])")); },
       "CheckUserPassword DoAction fail", ""},
      {"login", PasswordLogin(7), [&] { db_.Push("WS_AllUser_CheckLogin", db::CallFails()); },
       "CheckUserPassword DoAction fail", ""},
      {"loginByIMei", "{", nullptr, "loginByIMei Unmarshal data failed", ""},
      {"loginByIMei", R"({"PlatType":1,"DovrixUid":404})", nullptr, "13", ""},  // unknown to the partner
      {"loginByIMei", R"({"PlatType":1,"DovrixUid":404})",
       [&] {
         // Stays in force until the end of the loop body, which restores the address that answers.
         config::Server server;
         server.PartnerApiBase = dead_partner;
         config::SetServer(server);
       },
       "13", ""},
      {"loginByIMei", R"({"PlatType":2})", [&] { db_.Push("WS_AllUser_LoginByIMei", DeviceRow{.RetCode = 5}.Rows()); },
       "13", "", 1},
      {"loginByIMei", R"({"PlatType":2})", [&] { db_.Push("WS_AllUser_LoginByIMei", DeviceRow{.RetCode = 13}.Rows()); },
       "13", ""},
      {"loginByIMei", R"({"PlatType":2})", [&] { db_.Push("WS_AllUser_LoginByIMei", db::NoRows()); }, "13", "", 1},
      {"loginByToken", R"({"UserId":9,"Token":"wrong"})", nullptr, "登录已超时，请重新登录", ""},
      {"loginBySection", R"({"UserId":9,"Token":""})", nullptr, "登录已超时，请重新登录", ""},
      {"loginBySection", R"({"UserId":9,"Token":"right-token"})",
       [&] { db_.Push("WS_AllUser_GetMyInfo", db::Json("[]")); }, "登录失败，获取个人信息失败", ""},
      // The token of an undecodable request stays out of the reply and the whole text out of the log.
      {"loginByToken", R"({"UserId":"9","Token":"right-token"})", nullptr,
       R"(send session login return Marshal failed err=%v,data = {"UserId":"9","Token":""})",
       "send session login return Marshal failed err=%v,data = "},
  };
  StartGate();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name + " " + tc.data);
    // A case without a setup runs on the constructor's defaults.
    if (tc.setup) tc.setup();
    // A new capture per case lets the counts below start from zero.
    testkit::LogCapture logs;
    // A refusal closes the connection, so the next case needs its own.
    auto& c = Connect();
    auto reply = Ask(c, tc.name, tc.data);
    std::string text = tc.text;
    std::string logged = tc.logged.empty() ? tc.text : tc.logged;
    if (auto at = text.find("%v"); at != std::string::npos) {
      // The decoder's error text sits in place of %v.
      auto err_end = reply.data.find(",data = ");
      // The text before %v is the same in the reply and in the pattern, so its position holds in
      // both. The error runs from there to ",data = ", and is then put into both expected texts in
      // place of the two characters.
      ASSERT_NE(err_end, std::string::npos) << reply.data;
      std::string err = reply.data.substr(at, err_end - at);
      EXPECT_FALSE(err.empty());
      text.replace(at, 2, err);
      logged.replace(logged.find("%v"), 2, err);
    }
    ExpectRefused(c, reply, text);
    // The count must be exactly one: a refusal is logged, and logged once.
    EXPECT_EQ(logs.Count("[R]client.onLoginFailed " + logged), 1) << logs.Text();
    // Holds for the whole table, including the cases whose request carries the stored token.
    EXPECT_EQ(logs.Text().find("right-token"), std::string::npos);
    EXPECT_EQ(logs.Count("[R]loginByIMei DoAction fail RetCode = "), tc.refusal_lines);
    config::Server server;
    server.PartnerApiBase = partner_.Url();
    config::SetServer(server);
  }
}

TEST_F(LoginsTest, TokenLoginOfUserZeroIsNeitherAnsweredNorClosed) {
  testkit::LogCapture logs;
  StartGate();
  auto& c = Connect();
  // Sent without reading, because no reply is due; Ask would wait for one.
  ASSERT_FALSE(c.Send(Envelope("loginByToken", R"({"UserId":0,"Token":"x"})")));
  // The echo is the next message, which shows that the login was handled and left unanswered.
  EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));
  EXPECT_EQ(logs.Count("[R]client.loginByToken section.UserId == 0"), 1);
  EXPECT_EQ(sink_->Count("OnUserExit"), 0u);
  std::this_thread::sleep_for(300ms);  // past the failure step's 100 ms
  // A close put off by the failure step would have taken effect by now, so a second echo shows
  // that the connection stays open.
  EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));
}

TEST_F(LoginsTest, TokenLoginKeepsTheTokenAndRenewsIt) {
  testkit::LogCapture logs;
  StartGate();
  const std::string token = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  // Both message names take the same request and must lead to the same record; the reply goes out
  // under the name that was asked for.
  for (const std::string name : {"loginByToken", "loginBySection"}) {
    SCOPED_TRACE(name);
    // Stored for 100 s, so a TTL of 1790 or more after the login can only come from a renewal.
    Redis({"SETEX", "Section:9", "100", token});
    auto& c = Connect();
    auto v = ExpectLoggedIn(
        c,
        Ask(c, name,
            R"({"UserId":9,"Token":")" + token +
                R"(","PartnerId":2,"VersionCode":5,"DovrixUid":77,"DovrixFaceId":"pf","DovrixName":"pn","DovrixGold":5})"),
        name);
    // A password login makes a new token, while this one hands back the token it was given.
    EXPECT_EQ(v.Session, token);
    EXPECT_EQ(Redis({"GET", "Section:9"}), token);
    EXPECT_GE(std::stoll(Redis({"TTL", "Section:9"})), 1790);
    EXPECT_EQ(v.UserId, 9);
    EXPECT_EQ(v.NickName, "tok");
    EXPECT_EQ(v.Gold, 300);
    EXPECT_EQ(v.BankAmount, 30);
    EXPECT_EQ(v.PayAmount, 7.5);
    EXPECT_EQ(v.Chip, 40);
    EXPECT_EQ(v.Currency, "EUR");
    EXPECT_EQ(v.IsGuest, 1);
    // The identity is taken from the request, except for the gold: the request says 5 and the
    // reply has 20000.
    EXPECT_EQ(v.DovrixUid, 77);
    EXPECT_EQ(v.DovrixFaceId, "pf");
    EXPECT_EQ(v.DovrixName, "pn");
    EXPECT_EQ(v.DovrixGold, 20000);
  }
  EXPECT_EQ(logs.Text().find(token), std::string::npos);
}

// A token login reads its token at the check and renews it only once the login stands: with a
// pool that keeps no idle connection, a right token dials the server twice, a wrong one once
// and leaves the stored token's time as it was.
TEST_F(LoginsTest, TokenIsReadAtTheCheckAndRenewedOnceTheLoginStands) {
  redis::Options options;
  options.address = redis_->Address();
  options.max_idle = 0;
  // This destroys the pool that the component from the constructor points to, so UseLogins must
  // follow before the gate starts and a login can reach it.
  pool_ = std::make_unique<redis::Pool>(std::move(options));
  UseLogins({});
  StartGate();
  const std::string token = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  Redis({"SETEX", "Section:9", "100", token});
  auto& c = Connect();
  // Read after Connect and right before the login. From a count of n, the token read makes n+1,
  // the renewal n+2 and the next Info call n+3.
  long long dialled = redis_->Info("total_connections_received");
  ExpectLoggedIn(c, Ask(c, "loginByToken", R"({"UserId":9,"Token":")" + token + R"("})"), "loginByToken");
  EXPECT_EQ(redis_->Info("total_connections_received"), dialled + 3) << "the read, the renewal and Info's own";
  EXPECT_GE(std::stoll(Redis({"TTL", "Section:9"})), 1790);
  // With no idle connections kept, both must have been closed after use.
  EXPECT_EQ(pool_->OpenCount(), 0);

  // Another token: the read alone, no renewal, and the stored token keeps its time.
  Redis({"EXPIRE", "Section:9", "100"});
  auto& other = Connect();
  dialled = redis_->Info("total_connections_received");
  ExpectRefused(other, Ask(other, "loginByToken", R"({"UserId":9,"Token":"not-it"})"), "登录已超时，请重新登录");
  // One connection fewer than for the right token: the read and Info's own.
  EXPECT_EQ(redis_->Info("total_connections_received"), dialled + 2);
  // A renewal would have lifted the time to about 1800 s.
  EXPECT_LE(std::stoll(Redis({"TTL", "Section:9"})), 100);
  EXPECT_EQ(Redis({"GET", "Section:9"}), token);
}

TEST_F(LoginsTest, DeviceLoginTakesThePartnerIdentityAndOverwritesMoneyOnlyForPartnerPlayers) {
  // The one player the partner platform knows; his 4321 coins are what the first case expects as
  // gold.
  partner_.AddUser({.UserId = 555, .NickName = "pname", .Avatar = "http://pa", .GoldCoins = 4321});
  struct Case {
    std::string label;
    std::string request;
    bool password_first;  // a password login on the same connection before
    std::int64_t gold, dovrix_gold, dovrix_uid;
    std::string dovrix_name;
    bool overwrite;
  };
  // PlatType 1 asks the partner platform and takes over its name and coins. PlatType 2 takes uid
  // and name from the request but not its 777 gold, and leaves the account's 1000. With 7 or 0 no
  // identity is taken, even if the request has one.
  const std::vector<Case> cases = {
      {"partner player", R"({"PlatType":1,"DovrixUid":555})", false, 4321, 4321, 555, "pname", true},
      {"identity in the request", R"({"PlatType":2,"DovrixUid":66,"DovrixName":"rn","DovrixGold":777})", false, 1000,
       200000, 66, "rn", false},
      {"unknown kind", R"({"PlatType":7,"DovrixUid":66,"DovrixGold":777})", false, 1000, 0, 0, "", false},
      {"unknown kind after a password login", R"({"PlatType":0})", true, 1000, 0, 0, "", false},
  };
  StartGate();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    // Empties the recorded texts, so the single login call and the money overwrite checked below
    // belong to this case. The defaults are set again behind it.
    db_.Reset();
    db_.Default("WS_AllUser_CheckLogin", db::Json(kPasswordAnswer));
    db_.Default("WS_AllUser_LoginByIMei", DeviceRow{}.Rows());
    auto& c = Connect();
    // Leaves 9000000 in the session's record. The device login that follows on the same connection
    // must bring it back to 0 rather than carry it over.
    if (tc.password_first) {
      EXPECT_EQ(ExpectLoggedIn(c, Ask(c, "login", PasswordLogin(7)), "login").DovrixGold, 9000000);
    }
    auto v = ExpectLoggedIn(c, Ask(c, "loginByIMei", tc.request), "loginByIMei");
    EXPECT_EQ(v.UserId, 7);
    EXPECT_EQ(v.Gold, tc.gold);
    EXPECT_EQ(v.DovrixGold, tc.dovrix_gold);
    EXPECT_EQ(v.DovrixUid, tc.dovrix_uid);
    EXPECT_EQ(v.DovrixName, tc.dovrix_name);
    auto login = db_.Texts("WS_AllUser_LoginByIMei");
    ASSERT_EQ(login.size(), 1u);
    // The closing semicolon makes the match exact: without it, 4321 would also be found in 43210.
    EXPECT_NE(login[0].find("@DovrixAmount=" + std::to_string(tc.dovrix_gold) + ";"), std::string::npos) << login[0];
    if (tc.overwrite) {
      EXPECT_EQ(MoneyOverwrites(), (std::vector<std::string>{"update Money set Amount=4321where  UserId=7"}));
    } else {
      // The message is built when the check fails, and then there is a first entry to print.
      EXPECT_TRUE(MoneyOverwrites().empty()) << MoneyOverwrites()[0];
    }
  }
}

TEST_F(LoginsTest, DeviceLoginOutsideGoldHallsZeroesTheChips) {
  struct Case {
    std::int64_t chip_room;
    bool chip_flag;
    std::int64_t chips;
  };
  StartGate();
  // A chip room of -1 or 1 clears the chips and 0 keeps the account's 70. The flag has no part in
  // that; it shows up in the "isChipRoom" message alone.
  for (const Case& tc : std::vector<Case>{{-1, false, 0}, {1, true, 0}, {0, false, 70}}) {
    SCOPED_TRACE(tc.chip_room);
    // Set before the client connects, so the session meets these values from its start.
    sink_->Configure([&](testkit::TestSink::Settings& s) {
      s.ChipRoom = tc.chip_room;
      s.ChipRoomFlag = tc.chip_flag;
      s.LadderRoom = true;
    });
    // User 7 logs in again in each round and displaces the session of the round before, whose
    // client is not read any more.
    auto& c = Connect();
    std::string kind = std::string(R"({"IsChipRoom":)") + (tc.chip_flag ? "true" : "false") + R"(,"IsLadderRoom":true})";
    auto v = ExpectLoggedIn(c, Ask(c, "loginByIMei", R"({"PlatType":2})"), "loginByIMei", kind);
    EXPECT_EQ(v.Chip, tc.chips);
    // The expected chips also serve as a yes or no: 70 means that the bank keeps 80 and the
    // automatic chips 10, while 0 means that both are cleared. ChipSend stays 90 in either case.
    EXPECT_EQ(v.ChipBank, tc.chips ? 80 : 0);
    EXPECT_EQ(v.AutoLoginChip, tc.chips ? 10 : 0);
    EXPECT_EQ(v.ChipSend, 90);
  }
}

TEST_F(LoginsTest, NewDeviceAccountStepsAndSideEffects) {
  core_.Answer("ParseKeyword", [](const testkit::FakeCore::Call&) {
    return coreservice::Response{.RetCode = 1, .Data = R"({"Out":"clean"})"};
  });
  // RetCode 1 accepts the binding, so the 55 from the referrer replaces the account's HigherUserID
  // of 6 in the reply.
  core_.Answer("AgentBind", {.RetCode = 1, .Data = R"({"RetCode":1,"Items":[{"ItemId":1,"Count":2}]})"});
  // Marks the account both as new and as returning, so that the steps for either run in one login.
  // The empty currency is to become "SAR".
  db_.Default("WS_AllUser_LoginByIMei", DeviceRow{.IsReturn = true, .IsRegister = true, .Currency = ""}.Rows());
  db_.Default("WS_UTM_Insert", db::NoRows());
  StartGate();
  auto& c = Connect();
  auto reply = Ask(c, "loginByIMei",
                   R"({"IMei":"im","NickName":"raw","PartnerID":20001,"IpAddress":"6.6.6.6","FaceUrl":"http://new",)"
                   R"("Deviceid":"dev-1","Referrer":"utm_source=agentinvite&utm_content=55","MessageToken":"push-1",)"
                   R"("PlatType":2})");
  auto v = ExpectLoggedIn(c, reply, "loginByIMei");
  EXPECT_EQ(core_.Calls("GiftReturnAward").size(), 0u);  // a second after the login

  EXPECT_TRUE(v.IsRegister);
  EXPECT_EQ(v.FaceUrl, "http://new");
  EXPECT_EQ(v.HigherUserID, 55);
  EXPECT_EQ(v.Currency, "SAR");
  // at() throws if no call was recorded, which ends the test instead of reading past the end.
  auto login = db_.Texts("WS_AllUser_LoginByIMei").at(0);
  EXPECT_NE(login.find("@IPAddress='127.0.0.1'"), std::string::npos) << login;  // the session's address

  // The push token with the device type PartnerID / 10000 - 1.
  auto tokens = HostCalls(micros::remotemessage::kService, "SetUserToken");
  // Looked up without waiting, so the token must have been registered by the time ExpectLoggedIn
  // got its echo.
  ASSERT_EQ(tokens.size(), 1u);
  auto token_req = tokens[0].Decode<micros::remotemessage::Request>();
  EXPECT_EQ(token_req.UserId, 7);
  // PartnerID 20001 divided by 10000 gives 2 in whole numbers, and one less is 1.
  EXPECT_EQ(token_req.DeviceType, 1);
  EXPECT_EQ(token_req.Token, "push-1");

  // The remaining side effects may come after the reply, so their checks wait for the call before
  // reading it.
  ASSERT_TRUE(core_.WaitForCalls("AgentBind", 1));
  EXPECT_NE(core_.Calls("AgentBind")[0].Data.find("55"), std::string::npos) << core_.Calls("AgentBind")[0].Data;
  ASSERT_TRUE(db_.WaitForTexts("WS_AllUser_ChangeFace", 1));
  EXPECT_NE(db_.Texts("WS_AllUser_ChangeFace")[0].find("http://new"), std::string::npos);
  EXPECT_EQ(db_.Texts("WS_UTM_Insert").size(), 1u);
  ASSERT_TRUE(testkit::Eventually([&] { return !HostCalls(micros::dotservice::kService, "AddDot").empty(); }));
  auto dot = HostCalls(micros::dotservice::kService, "AddDot")[0].Decode<micros::dotservice::Request_AddDot>();
  EXPECT_EQ(dot.UserId, 7);
  EXPECT_EQ(dot.DotScope.Scene, "登录");
  EXPECT_EQ(dot.DotScope.Action, 2);
  EXPECT_EQ(dot.DotScope.Extra, "agentinvite");
  ASSERT_TRUE(testkit::Eventually([&] { return !HostCalls(micros::userlabel::kService, "TriggerEvent").empty(); }));
  auto ev = HostCalls(micros::userlabel::kService, "TriggerEvent")[0].Decode<micros::userlabel::Request_TriggerEvent>();
  EXPECT_EQ(ev.TypeId, micros::userlabel::Type_Login);
  EXPECT_EQ(ev.Scope.IPAddress, "127.0.0.1");
  EXPECT_EQ(ev.Scope.IMei, "dev-1");
  EXPECT_EQ(ev.Scope.UTMSource, "agentinvite");
  EXPECT_TRUE(ev.Scope.IsRegister);
  EXPECT_TRUE(ev.Scope.IsReturn);
  EXPECT_TRUE(core_.WaitForCalls("GiftReturnAward", 1));
}

TEST_F(LoginsTest, NewAccountNicknameAndAgentContent) {
  struct Case {
    std::string label, parsed, referrer, bind_answer;
    std::string nickname;
    std::int64_t higher;
    std::string error_line;
  };
  // "dev" and 6 are the values of the device row, so they mean that the account was left as it
  // was. Content "x1" is no number and is logged as an error; 55 is a number, but RetCode 3 turns
  // the binding down and nothing changes.
  const std::vector<Case> cases = {
      {"filtered name replaces the account's", "clean", "", "", "clean", 6, ""},
      {"empty filter result keeps the account's", "", "", "", "dev", 6, ""},
      {"agent content not a number", "", "utm_source=agentinvite&utm_content=x1", R"({"RetCode":0})", "dev", 6,
       R"([E]loginByIMei UTM content error strconv.Atoi: parsing "x1": invalid syntax)"},
      {"agent refused", "", "utm_source=agentinvite&utm_content=55", R"({"RetCode":3})", "dev", 6, ""},
  };
  db_.Default("WS_AllUser_LoginByIMei", DeviceRow{.IsRegister = true}.Rows());
  StartGate();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    // Copied into the lambda, because core_ keeps the answer beyond this round and outlives the
    // test's local variables.
    std::string parsed = tc.parsed;
    core_.Answer("ParseKeyword", [parsed](const testkit::FakeCore::Call&) {
      return coreservice::Response{.RetCode = 1, .Data = codec::json::Marshal(std::map<std::string, std::string>{{"Out", parsed}})};
    });
    core_.Answer("AgentBind", {.RetCode = 1, .Data = tc.bind_answer});
    testkit::LogCapture logs;
    auto& c = Connect();
    // The texts add up over the cases. The first case finds 0 and waits for 1; the later ones find
    // 1 and expect it to stay 1.
    std::size_t renames = db_.Texts("WS_AllUser_ChangeNickName").size();
    auto v = ExpectLoggedIn(
        c, Ask(c, "loginByIMei", R"({"NickName":"raw","PlatType":2,"Referrer":")" + tc.referrer + R"("})"),
        "loginByIMei");
    EXPECT_EQ(v.NickName, tc.nickname);
    EXPECT_EQ(v.HigherUserID, tc.higher);
    if (!tc.error_line.empty()) {
      EXPECT_EQ(logs.Count(tc.error_line), 1) << logs.Text();
    }
    if (tc.nickname == "clean") {
      ASSERT_TRUE(db_.WaitForTexts("WS_AllUser_ChangeNickName", renames + 1));
    } else {
      // The rename may come after the reply, so a wrong one gets 100 ms to show up before the
      // count is compared.
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(db_.Texts("WS_AllUser_ChangeNickName").size(), renames);
    }
  }
}

TEST_F(LoginsTest, ANewerLoginDisplacesTheOlderSessionAfterItsAnswers) {
  StartGate();
  auto& a = Connect();
  ExpectLoggedIn(a, Ask(a, "login", PasswordLogin(7)), "login");
  // The last argument picks the session: the first client has user index 1 and the second has 2.
  ASSERT_TRUE(sink_->WaitFor("OnUserLogined", 1, 1));
  auto& b = Connect();
  auto v = ExpectLoggedIn(b, Ask(b, "login", PasswordLogin(7)), "login");
  EXPECT_EQ(Next(a).name, "logout");
  ASSERT_TRUE(sink_->WaitFor("OnUserLogined", 1, 2));
  // The older session left before the application heard of the newer login.
  auto ops = sink_->Ops();
  auto exit_a = std::find(ops.begin(), ops.end(), "OnUserExit 1");
  auto logined_b = std::find(ops.begin(), ops.end(), "OnUserLogined 2");
  // Guards the comparison below. The other entry needs no such check, as the wait above has
  // already seen it.
  ASSERT_NE(exit_a, ops.end());
  EXPECT_LT(exit_a, logined_b);
  // The older token no longer works: the newer login stored its own.
  EXPECT_EQ(Redis({"GET", "Section:7"}), v.Session);
}

// Two logins of one user overlap, the first one slow after it set the user id: the second
// displaces the first, and the first ends at its "logout". It sends nothing more, reports no
// login and starts none of its remaining steps.
TEST_F(LoginsTest, ALoginOvertakenByANewerOneEndsAtItsLogout) {
  const std::string token = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  struct Case {
    std::string name, data;
    std::string service, method;  // the first login's slow call
  };
  // The held call decides how far the first login has come when it is overtaken: the first case
  // stops before the account is read, the other two when the login has succeeded and the record is
  // being filled.
  const Case cases[] = {
      // The account read of a token login.
      {"loginByToken", R"({"UserId":9,"Token":")" + token + R"("})", micros::dbengine::kService, "Execute"},
      // The profile read of the success step.
      {"login", PasswordLogin(7), us::kService, "GetUserInfo"},
      {"loginByIMei", R"({"IMei":"i","PartnerID":20001,"MessageToken":"m"})", us::kService, "GetUserInfo"},
  };
  StartGate();
  auto& host = testkit::ServiceHarness::Get().Host();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Redis({"SETEX", "Section:9", "100", token});
    // The host's list grows over the cases, so the check at the end of the round compares with
    // this count.
    const std::size_t pushTokens = HostCalls(micros::remotemessage::kService, "SetUserToken").size();
    auto latch = std::make_shared<testkit::FakeRpcHost::Latch>();
    // The script holds one call, which the first login takes. The second login's call to the same
    // method gets the standing reply, so it can finish while the latch is shut.
    host.Script(tc.service, tc.method, testkit::FakeRpcHost::HoldUntil(latch));
    auto& a = Connect();
    std::int32_t first = 0;
    // Indexes grow from round to round, so the index is looked up instead of assumed. The loop
    // runs to the end and keeps the latest entry, which is the client just connected.
    for (const auto& call : sink_->Calls())
      if (call.op == "OnUserEnter") first = call.userIndex;
    ASSERT_FALSE(a.Send(Envelope(tc.name, tc.data)));
    // From here on the first login is known to be waiting inside its slow call, with its user id
    // already set.
    ASSERT_TRUE(testkit::Eventually([&] { return latch->Arrived() == 1; }));

    auto& b = Connect();
    // The newer login runs to its end while the older one is still held, which makes the overlap
    // certain and not a matter of timing.
    ExpectLoggedIn(b, Ask(b, tc.name, tc.data), tc.name);
    EXPECT_EQ(Next(a).name, "logout");
    // Lets the older login go on, now that it has been displaced; what it does from here is under
    // test.
    latch->Open();
    // The ping is answered once the first login is over: nothing came before its echo.
    EXPECT_EQ(PingThrough(a), Envelope("ping", "p"));
    EXPECT_EQ(sink_->Count("OnUserLogined", first), 0u);
    // The device login's push token is registered by the second login only.
    const std::size_t pushed = tc.name == "loginByIMei" ? 1 : 0;
    EXPECT_EQ(HostCalls(micros::remotemessage::kService, "SetUserToken").size(), pushTokens + pushed);
  }
}

// A login sent on a connection whose session a newer login of its user displaced is refused in
// every form, and the connection closes; the standing session's token stays in Redis and still
// logs in.
TEST_F(LoginsTest, ALoginOnADisplacedConnectionIsRefused) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string& token)> data;
  };
  const Case cases[] = {
      {"login", [](const std::string&) { return PasswordLogin(7); }},
      {"loginByIMei", [](const std::string&) { return std::string(R"({"PlatType":2})"); }},
      {"loginByToken", [](const std::string& t) { return R"({"UserId":7,"Token":")" + t + R"("})"; }},
      {"loginBySection", [](const std::string& t) { return R"({"UserId":7,"Token":")" + t + R"("})"; }},
  };
  StartGate();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto& a = Connect();
    // Logging in twice as user 7 leaves two tokens: the displaced session's and the one now stored
    // in Redis.
    const std::string first = ExpectLoggedIn(a, Ask(a, "login", PasswordLogin(7)), "login").Session;
    auto& b = Connect();
    const std::string standing = ExpectLoggedIn(b, Ask(b, "login", PasswordLogin(7)), "login").Session;
    EXPECT_EQ(Next(a).name, "logout");
    // Must be the same after the refusal, which shows that a displaced connection is turned away
    // before the password is looked at.
    const std::size_t checks = db_.Texts("WS_AllUser_CheckLogin").size();

    testkit::LogCapture logs;
    // The older session's own token, or the standing one's: a displaced connection takes neither.
    const std::string token = tc.name == "loginByToken" ? first : standing;
    // The two token forms cover both tokens: loginByToken sends the old one and loginBySection the
    // valid one. The password and device forms ignore the argument.
    ExpectRefused(a, Ask(a, tc.name, tc.data(token)), "账号已在其他地方登录");
    EXPECT_EQ(logs.Count("[R]client.onLoginFailed 账号已在其他地方登录"), 1);
    EXPECT_EQ(db_.Texts("WS_AllUser_CheckLogin").size(), checks) << "refused before any check";
    EXPECT_EQ(Redis({"GET", "Section:7"}), standing);

    auto& c = Connect();
    // The same token is accepted on a fresh connection, so the refusal was about the connection
    // and did no harm to the token. This login in turn displaces the second client.
    EXPECT_EQ(ExpectLoggedIn(c, Ask(c, "loginByToken", R"({"UserId":7,"Token":")" + standing + R"("})"),
                             "loginByToken")
                  .Session,
              standing);
    EXPECT_EQ(Next(b).name, "logout");
  }
}

// Every message that comes to a connection until the echo of a ping sent now.
std::vector<Answer> UntilEcho(testkit::WSClient& c, const std::string& mark) {
  std::vector<Answer> got;
  // The mark tells the echoes of two calls on one connection apart.
  EXPECT_FALSE(c.Send(Envelope("ping", mark)));
  // Ten messages are more than a login and a "logout" produce, so the limit just keeps a missing
  // echo from looping on.
  for (int i = 0; i < 10; ++i) {
    auto a = Next(c);
    if (a.name == "ping" && a.data == mark) return got;
    if (a.name.empty()) break;
    got.push_back(a);
  }
  ADD_FAILURE() << "no echo of " << mark;
  return got;
}

// Two password logins of one user at the same moment, many times over: one session stands, the
// other ends at its "logout", and the token in Redis is always the standing session's.
TEST_F(LoginsTest, OverlappingLoginsOfOneUserLeaveTheStandingTokenInRedis) {
  StartGate();
  // Which login wins depends on timing, so the race is run 40 times to meet different orders.
  constexpr int kTries = 40;
  for (int i = 0; i < kTries; ++i) {
    SCOPED_TRACE(i);
    auto& a = Connect();
    auto& b = Connect();
    // Both logins are sent before anything is read, so that the gate can work on them at the same
    // time.
    ASSERT_FALSE(a.Send(Envelope("login", PasswordLogin(7))));
    ASSERT_FALSE(b.Send(Envelope("login", PasswordLogin(7))));
    // A session handles one message at a time: by the first echoes both logins are over, and a
    // "logout" one of them sent reaches the other before the second echo.
    std::vector<Answer> seen[2] = {UntilEcho(a, "1"), UntilEcho(b, "1")};
    for (auto* c : {&a, &b}) {
      auto more = UntilEcho(*c, "2");
      // Messages of the second round go behind those of the first, which keeps a late "logout" at
      // the end of the list.
      auto& to = seen[c == &a ? 0 : 1];
      to.insert(to.end(), more.begin(), more.end());
    }
    int standing = -1;
    for (int k = 0; k < 2; ++k) {
      // A displaced session ends with "logout", whether its login was answered before or not.
      // Lists such as "logout" alone and "login", "isChipRoom", "logout" both count.
      const bool displaced = !seen[k].empty() && seen[k].back().name == "logout";
      if (displaced) continue;
      EXPECT_EQ(standing, -1) << "two sessions stand";
      standing = k;
    }
    // Must hold before standing is used as an index.
    ASSERT_NE(standing, -1) << "no session stands";
    const auto& answers = seen[standing];
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].name, "login");
    EXPECT_EQ(answers[1].name, "isChipRoom");
    // If the displaced login had stored its token last, Redis would hold that one and the player
    // still connected could not log in with his own.
    EXPECT_EQ(Redis({"GET", "Section:7"}), View(answers[0]).Session);
  }
}

TEST_F(LoginsTest, ATokenThatCannotBeMadeIsEmptyAndNotStored) {
  // Takes the place of the token maker and throws, as a failing random source would.
  UseLogins({.newToken = []() -> std::string { throw std::runtime_error("no entropy"); }});
  testkit::LogCapture logs;
  StartGate();
  auto& c = Connect();
  auto v = ExpectLoggedIn(c, Ask(c, "login", PasswordLogin(7)), "login");
  // The player gets in without a token. No key is written either, so there is no empty token in
  // Redis for a later login to match.
  EXPECT_EQ(v.Session, "");
  EXPECT_EQ(Redis({"EXISTS", "Section:7"}), "0");
  EXPECT_EQ(logs.Count("[R]genSection failed no entropy"), 1);
}

TEST_F(LoginsTest, RobotsLogInWithoutAConnection) {
  StartGate();
  // The null argument stands where a connection would be, so there is no reply to read; the test
  // looks at the record and the sink instead.
  auto robot = NewClient(gate_->GenUserIndex(), nullptr, gate_, true);
  const auto& ex = robot->Executor();
  // BlockOn waits for the coroutine to finish on the session's own executor, so the session is
  // running before Login and the login is over when the checks begin.
  utils::BlockOn(ex, robot->Run());
  utils::BlockOn(ex, robot->Login("login", R"({"UserID":8,"Password":"robot-pw","PartnerId":0,"Version":0})"));
  EXPECT_EQ(robot->userInfo()->GetUserId(), 8);
  // The gold of kPasswordAnswer, under the id 8 from the request.
  EXPECT_EQ(robot->userInfo()->GetUserGold(), 500);
  EXPECT_TRUE(sink_->WaitFor("OnUserLogined", 1, robot->UserIndex()));
  EXPECT_TRUE(core_.Calls("CheckRedPoint").empty());  // players only
  // There is no client whose closing would end this session, and TearDown waits for the user count
  // to reach zero.
  EXPECT_TRUE(KickUser(robot->UserIndex()));

  // A refused robot login tears its session down.
  db_.Push("WS_AllUser_CheckLogin", db::Json(R"([{"RetCode":2}])"));
  auto refused = NewClient(gate_->GenUserIndex(), nullptr, gate_, true);
  utils::BlockOn(refused->Executor(), refused->Run());
  utils::BlockOn(refused->Executor(), refused->Login("login", R"({"UserID":8,"Password":"bad"})"));
  EXPECT_TRUE(sink_->WaitFor("OnUserExit", 1, refused->UserIndex()));
  // The record is gone once the session is removed, which may be a little after the application
  // heard of the exit.
  EXPECT_TRUE(testkit::Eventually([&] { return GetUserInfo(refused->UserIndex()) == nullptr; }));
}

}  // namespace
}  // namespace tidedeck::gate
