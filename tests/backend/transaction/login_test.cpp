/*
 * Checks logins, referrer attribution, the reload of a user's own record and robot sessions
 * against a fake database engine. Two answer forms occur: JSON text, matched by key, and rows,
 * read by column position, and they fail in different ways. Most tests use a small lambda that
 * builds and fills a transaction, awaits it and returns it, so an answer has to be pushed before
 * the lambda runs. The assertions then look at State, at how much of the output was filled, at the
 * SQL recorded by the engine and at the log lines, including that password hashes stay out of
 * them.
 */
#include "backend/transaction/login.h"

#include <gtest/gtest.h>

#include "backend/transaction/tx_test_util.h"

namespace tidedeck::transaction {
namespace {

using namespace txtest;  // NOLINT

using LoginTest = TransactionTest;

TEST_F(LoginTest, PasswordCheck) {
  const std::string sql =
      "declare @UserID INT; set @UserID=7; declare @EPassword VARCHAR(64); set @EPassword='p''w'; exec "
      "WS_AllUser_CheckLogin @UserID,@EPassword";
  // The completion queue is optional: an empty function is passed by default and DoAction must
  // cope with it. The transaction is returned so that its State and Out can be inspected after
  // completion.
  auto run = [](CompletionQueue queue = {}) {
    auto t = NewCheckUserPassword();
    // The last two values, 3 and 12, do not appear in the expected SQL; just the user and the
    // password are sent, the latter with its apostrophe doubled.
    t->IN = {7, "p'w", 3, 12};
    Await(t->DoAction(std::move(queue)));
    return t;
  };

  // Keys match without regard to case; the first object is the output.
  db_.Push("WS_AllUser_CheckLogin", db::Json(R"([{"retcode":1,"AMOUNT":100,"NickName":"n","Charm":5},{"RetCode":9}])"));
  Trans_base* queued = nullptr;
  // The callback receives the transaction as its base type. Keeping the raw pointer is fine here
  // because t still owns the object when the two are compared.
  auto t = run([&](Trans_base* b) { queued = b; });
  EXPECT_TRUE(t->State);
  EXPECT_EQ(t->Out.RetCode, 1);
  EXPECT_EQ(t->Out.Amount, 100);
  EXPECT_EQ(t->Out.NickName, "n");
  EXPECT_EQ(t->Out.Charm, 5);
  EXPECT_EQ(queued, t.get());
  auto calls = db_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "Execute");
  EXPECT_EQ(calls[0].sql, sql);

  // An answer that is no JSON: the error line and a blank second line, never the answer itself.
  {
    testkit::LogCapture logs;
    // The closing brace is missing, so the text is not valid JSON although it contains a readable
    // hash, which must not reach the log.
    db_.Push("WS_AllUser_CheckLogin", db::Json(R"({"EPassword":"secret-hash")"));
    EXPECT_FALSE(run()->State);
    EXPECT_EQ(logs.Count("[R]checkUserPassword.transaction load json unmarshal err "), 1);
    EXPECT_EQ(logs.Text().find("secret-hash"), std::string::npos);
    std::string text = logs.Text();
    auto at = text.find("load json unmarshal err");
    auto next = text.find('\n', at);
    ASSERT_NE(next, std::string::npos);
    // Cuts out the line after the error line. It has to end with its tag, which shows that nothing
    // was written behind it.
    std::string second = text.substr(next + 1, text.find('\n', next + 1) - next - 1);
    EXPECT_EQ(second.substr(second.size() - 3), "[R]");
  }
  // An empty list, and a failed call (no text), which says that the call failed rather than that
  // an answer did not decode.
  {
    testkit::LogCapture logs;
    // Valid JSON without an object is a failure of its own, with its own log text, and not a
    // decoding error.
    db_.Push("WS_AllUser_CheckLogin", db::Json("[]"));
    EXPECT_FALSE(run()->State);
    EXPECT_EQ(logs.Count("[R]checkUserPassword.transaction row count == 0"), 1);
    db_.Push("WS_AllUser_CheckLogin", db::CallFails());
    EXPECT_FALSE(run()->State);
    EXPECT_EQ(logs.Count("[R]checkUserPassword.transaction call failed "), 1) << logs.Text();
    EXPECT_EQ(logs.Count("load json unmarshal err"), 0) << logs.Text();
  }
}

// A complete device login answer of 28 columns. Position decides the meaning, and the order
// differs from that of the output struct. The tests below change columns by index: 6 is Money, 7
// PayAmount, 10 Bank and 27 Charm. Inserting a column here shifts those indices.
db::Row LoginRow() {
  return {db::Int(1),      db::Int(7),          db::Text("Nick"), db::Int(2),   db::Text("http://f"), db::Text("pw"),
          db::Int(1000),   db::Decimal("12.5"), db::Int(3),       db::Text(""), db::Int(50),          db::Int(1),
          db::Text("hi"),  db::Int(11),         db::Int(0),       db::Int(5),   db::Int(6),           db::Int(2),
          db::Int(70),     db::Int(80),         db::Int(90),      db::Int(10),  db::Int(1),           db::Int(0),
          db::Text("USD"), db::Int(1),          db::Text("fb"),   db::Int(42)};
}

// Follows one login from input to SQL to output, then the two deviations that are tolerated
// without a fault, and finally a missing row.
TEST_F(LoginTest, DeviceLogin) {
  auto run = [](CompletionQueue queue = {}) {
    auto t = NewTransLogin();
    t->In.IMei = "imei-1";
    t->In.NickName = "Nick";
    t->In.PartnerID = 3;
    t->In.Version = 12;
    t->In.IpAddress = "1.2.3.4";
    t->In.Deviceid = "dev";
    t->In.DeviceName = "Pixel";
    // Set to show that the login statement does not carry the referrer; UTMInsert is what stores
    // it.
    t->In.Referrer = "not sent";
    // No column supplies ErrorMsg. Its survival shows that DoAction fills the output in place and
    // does not clear it first.
    t->Out.ErrorMsg = "kept";
    // The second argument is not part of In; it arrives in the SQL as @DovrixAmount=500.
    Await(t->DoAction(std::move(queue), 500));
    return t;
  };

  db_.Push("WS_AllUser_LoginByIMei", db::Rows({LoginRow()}));
  auto t = run();
  EXPECT_EQ(
      db_.Texts("WS_AllUser_LoginByIMei").at(0),
      "declare @IMei VARCHAR(64); set @IMei='imei-1'; declare @NickName NVARCHAR(32); set @NickName=N'Nick'; "
      "declare @PartnerID INT; set @PartnerID=3; declare @Version INT; set @Version=12; declare @IPAddress "
      "VARCHAR(32); set @IPAddress='1.2.3.4'; declare @deviceid VARCHAR(64); set @deviceid='dev'; declare "
      "@DeviceName NVARCHAR(32); set @DeviceName=N'Pixel'; declare @DovrixAmount INT; set @DovrixAmount=500; exec "
      "WS_AllUser_LoginByIMei @IMei,@NickName,@PartnerID,@Version,@IPAddress,@deviceid,@DeviceName,@DovrixAmount");
  EXPECT_TRUE(t->State);
  EXPECT_EQ(gofmt::Sprintf("%+v", t->Out),
            "{RetCode:1 ErrorMsg:kept UserID:7 NickName:Nick FaceID:2 FaceUrl:http://f Password:pw Money:1000 Bank:50 "
            "PayAmount:12.5 Sex:1 VipLevel:3 ForbidTime: SectionToken: UserWords:hi Code:11 IsGuest:0 TeacherId:5 "
            "HigherUserID:6 Grade:2 Chip:70 ChipBank:80 ChipSend:90 AutoLoginChip:10 IsReturn:true IsRegister:false "
            "Currency:USD CurrencyIsModify:1 UTMSource:fb Charm:42}");

  // 27 columns leave Charm 0; decimal text that is no number gives 0.
  auto row = LoginRow();
  // Charm is the last column and may be absent, so the login still succeeds with 27 columns. Ten
  // columns, in contrast, are a fault in the next test.
  row.pop_back();
  // The column still has the decimal wire type, so just the parsing of its text fails, and that
  // gives 0 without ending the login.
  row[7] = db::Decimal("n/a");
  db_.Push("WS_AllUser_LoginByIMei", db::Rows({row}));
  t = run();
  EXPECT_TRUE(t->State);
  EXPECT_EQ(t->Out.Charm, 0);
  EXPECT_EQ(t->Out.PayAmount, 0);
  EXPECT_EQ(t->Out.UTMSource, "fb");

  // No row: State false, the output as it was.
  db_.Push("WS_AllUser_LoginByIMei", db::NoRows());
  t = run();
  EXPECT_FALSE(t->State);
  EXPECT_EQ(t->Out.UserID, 0);
  EXPECT_EQ(t->Out.ErrorMsg, "kept");
}

// A fault in the middle of a row ends the reading, clears State and still completes the
// transaction. What was read before the fault stays in the output, so Out may be partly filled
// when State is false.
TEST_F(LoginTest, DeviceLoginFaults) {
  struct Case {
    const char* what;
    db::Row row;
    const char* fault;
    // Taken from columns 1, 6 and 10, these three show how far the reading got. A fault at column
    // 6 gives 7, 0, 0; a fault at column 7 or 10 gives 7, 1000, 0.
    std::int64_t user_id, money, bank;  // read before the fault, or not
  };
  auto short_row = LoginRow();
  // Keeps indices 0 to 9, so Bank at index 10 is the first column missing.
  short_row.resize(10);
  auto narrow = LoginRow();
  narrow[6] = db::Int32(1000);  // Money in the 4-byte form
  auto text_decimal = LoginRow();
  // The same characters as in the good row, but with the text wire type. A decimal is expected as
  // bytes, so this is a fault and not a parse that yields 0.
  text_decimal[7] = db::Text("12.5");
  auto nil_column = LoginRow();
  // A null column is refused and not read as 0.
  nil_column[10] = db::Nil();
  const Case cases[] = {
      {"short row", short_row, "runtime error: index out of range [10] with length 10", 7, 1000, 0},
      {"int 32", narrow, "interface conversion: interface {} is int32, not int64", 7, 0, 0},
      {"decimal as text", text_decimal, "interface conversion: interface {} is string, not []uint8", 7, 1000, 0},
      {"nil", nil_column, "interface conversion: interface {} is nil, not int64", 7, 1000, 0},
  };
  for (const auto& c : cases) {
    testkit::LogCapture logs;
    db_.Push("WS_AllUser_LoginByIMei", db::Rows({c.row}));
    auto t = NewTransLogin();
    Trans_base* queued = nullptr;
    // The queue must be called after a fault too, or a caller that waits for the completion would
    // not hear of the failure.
    Await(t->DoAction([&](Trans_base* b) { queued = b; }, 0));
    EXPECT_FALSE(t->State) << c.what;
    EXPECT_EQ(queued, t.get()) << c.what;
    EXPECT_EQ(t->Out.UserID, c.user_id) << c.what;
    EXPECT_EQ(t->Out.Money, c.money) << c.what;
    EXPECT_EQ(t->Out.Bank, c.bank) << c.what;
    EXPECT_TRUE(FaultLogged(logs, "[R]", std::string("transaction recover ") + c.fault)) << c.what;
  }
}

TEST_F(LoginTest, ChangeCoinText) {
  auto t = NewTransLogin();
  Await(t->ChangeCoin(-500, 7));
  auto calls = db_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "Execute");
  EXPECT_EQ(calls[0].sql, "update Money set Amount=-500where  UserId=7");
}

// Splits a referrer into its parts, stores them with one insert and returns source and content to
// the caller.
TEST_F(LoginTest, Attribution) {
  struct Case {
    const char* referrer;
    const char* source;
    const char* content;
    // These are the values as they stand in the SQL, so an apostrophe is doubled here while the
    // returned content keeps a single one.
    const char* stored[5];  // source, medium, term, content, campaign
    const char* line;       // a release line it writes, or ""
  };
  // A known click id sets the source and puts its value in the content: net_123 gives Adjust_net
  // from the part before the underscore, and x without one gives plain Adjust. An unknown key
  // becomes the source itself, with a log line. A part without exactly one equals sign is logged
  // and skipped, but later parts still count. Of two equal keys the last wins. Even a referrer
  // without a usable part, such as a=b=c, is stored, with empty values.
  const Case cases[] = {
      {"utm_source=fb&utm_campaign=spring", "fb", "", {"fb", "", "", "", "spring"}, ""},
      {"gclid=abc", "GoogleAd", "abc", {"GoogleAd", "", "", "abc", ""}, ""},
      {"adjust_external_click_id=net_123", "Adjust_net", "net_123", {"Adjust_net", "", "", "net_123", ""}, ""},
      {"adjust_external_click_id=x", "Adjust", "x", {"Adjust", "", "", "x", ""}, ""},
      {"foo=bar", "foo", "bar", {"foo", "", "", "bar", ""}, "loginByIMei.UTMInsert userId=7 [foo]=[bar] not exist"},
      {"broken&utm_medium=m", "", "", {"", "m", "", "", ""}, "loginByIMei.UTMInsert userId=7 keys=broken is invalid"},
      {"a=b=c", "", "", {"", "", "", "", ""}, "loginByIMei.UTMInsert userId=7 keys=a=b=c is invalid"},
      {"utm_source=a&utm_source=b&utm_term=t&utm_content=it's", "b", "it's", {"b", "", "t", "it''s", ""}, ""},
  };
  for (const auto& c : cases) {
    testkit::LogCapture logs;
    // Needed inside the loop, since the size check below expects exactly one insert per referrer.
    db_.Reset();
    auto t = NewTransLogin();
    t->In.Referrer = c.referrer;
    // The user number is taken from the login output and not from the input, so UTMInsert depends
    // on Out.UserID being filled beforehand.
    t->Out.UserID = 7;
    auto [source, content] = Await(t->UTMInsert());
    EXPECT_EQ(source, c.source) << c.referrer;
    EXPECT_EQ(content, c.content) << c.referrer;
    auto texts = db_.Texts("WS_UTM_Insert");
    ASSERT_EQ(texts.size(), 1u) << c.referrer;
    EXPECT_EQ(texts[0], gofmt::Sprintf("declare @UserID INT; set @UserID=7; declare @Source NVARCHAR(128); set "
                                       "@Source=N'%s'; declare @Medium NVARCHAR(128); set @Medium=N'%s'; declare "
                                       "@Term NVARCHAR(128); set @Term=N'%s'; declare @Content NVARCHAR(256); set "
                                       "@Content=N'%s'; declare @Campaign NVARCHAR(128); set @Campaign=N'%s'; exec "
                                       "WS_UTM_Insert @UserID,@Source,@Medium,@Term,@Content,@Campaign",
                                       c.stored[0], c.stored[1], c.stored[2], c.stored[3], c.stored[4]))
        << c.referrer;
    // An empty text skips the log check; it does not assert that nothing was logged.
    if (*c.line) {
      EXPECT_EQ(logs.Count(std::string("[R]") + c.line), 1) << c.referrer;
    }
  }

  // No referrer: nothing is stored.
  db_.Reset();
  auto t = NewTransLogin();
  auto [source, content] = Await(t->UTMInsert());
  EXPECT_EQ(source + content, "");
  EXPECT_TRUE(db_.Calls().empty());
}

// One JSON object is expected. A decoding error, an empty list and a failed call all clear State
// but leave different log lines.
TEST_F(LoginTest, ReloadOwnRecord) {
  auto run = [] {
    auto t = NewTransGetMyInfo();
    t->In.UserID = 7;
    // Starts as true so that the failing runs below show that DoAction clears it.
    t->State = true;
    Await(t->DoAction());
    return t;
  };
  db_.Push("WS_AllUser_GetMyInfo",
           db::Json(R"([{"userid":7,"NickName":"n","EPassword":"hash","PayMoney":12.5,"Charm":3}])"));
  auto t = run();
  EXPECT_TRUE(t->State);
  EXPECT_EQ(t->Out.UserID, 7);
  EXPECT_EQ(t->Out.EPassword, "hash");
  EXPECT_EQ(t->Out.PayMoney, 12.5);
  auto calls = db_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "Execute");
  EXPECT_EQ(calls[0].sql, "declare @UserID INT; set @UserID=7; exec WS_AllUser_GetMyInfo @UserID");

  testkit::LogCapture logs;
  // The number arrives as text, which fails to decode and causes the answer to be logged for
  // diagnosis.
  db_.Push("WS_AllUser_GetMyInfo", db::Json(R"([{"UserID":"seven","epassword":"hash-secret"}])"));
  EXPECT_FALSE(run()->State);
  EXPECT_EQ(logs.Count(R"([R]trans_getMyInfo.DoAction Unmarshal failed err = json: cannot unmarshal string)"), 1)
      << logs.Text();
  // The answer is logged with the hash blanked and its key kept, here spelled in lower case.
  EXPECT_EQ(logs.Count(R"(,data = [{"UserID":"seven","epassword":""}])"), 1) << logs.Text();
  EXPECT_EQ(logs.Text().find("hash-secret"), std::string::npos);

  db_.Push("WS_AllUser_GetMyInfo", db::Json("[]"));
  EXPECT_FALSE(run()->State);
  // Nothing went wrong in decoding, so the error prints as <nil>; the empty data is what explains
  // the failure.
  EXPECT_EQ(logs.Count("[R]trans_getMyInfo.DoAction Unmarshal failed err = <nil>,data = []"), 1);

  db_.Push("WS_AllUser_GetMyInfo", db::CallFails());
  EXPECT_FALSE(run()->State);
  // A call that returned no text is reported at "[D]" and not as a decoding problem.
  EXPECT_EQ(logs.Count("[D]trans_getMyInfo.DoAction failed data == null"), 1);
}

// Login reads its result from output parameters, while logout has no result to read, so the two
// judge an empty answer differently.
TEST_F(LoginTest, Robots) {
  auto login = [] {
    auto t = NewTransRobotLogin();
    // The upper limit comes before the lower one, 1000 and then 100. The final true does not
    // appear in the expected SQL.
    t->In = {87, "hall-1", 1000, 100, true};
    Await(t->DoAction());
    return t;
  };
  // The five columns follow the order of the select that ends the statement: user, password and
  // the three levels.
  db_.Push("prGS_MachineUserLogin", db::Rows({{db::Int(9001), db::Text("rpw"), db::Int(1), db::Int(2), db::Int(3)}}));
  auto t = login();
  EXPECT_EQ(
      db_.Texts("prGS_MachineUserLogin").at(0),
      "declare @intGameID INT; set @intGameID=87; declare @chvServerName NVARCHAR(128); set "
      "@chvServerName=N'hall-1'; declare @intMaxBeans BIGINT; set @intMaxBeans=1000; declare @intMinBeans "
      "BIGINT; set @intMinBeans=100; declare @intUserID INT; set @intUserID=0; declare @chvPwd VARCHAR(32); set "
      "@chvPwd=''; declare @intLevels1 INT; set @intLevels1=0; declare @intLevels2 INT; set @intLevels2=0; "
      "declare @intLevels3 INT; set @intLevels3=0; exec prGS_MachineUserLogin "
      "@intGameID,@chvServerName,@intMaxBeans,@intMinBeans,@intUserID OUTPUT,@chvPwd OUTPUT,@intLevels1 "
      "OUTPUT,@intLevels2 OUTPUT,@intLevels3 OUTPUT ;select @intUserID,@chvPwd,@intLevels1,@intLevels2,@intLevels3");
  EXPECT_TRUE(t->State);
  EXPECT_EQ(gofmt::Sprintf("%+v", t->Out), "{UserID:9001 Password:rpw Levels1:1 Levels2:2 Levels3:3}");

  {
    testkit::LogCapture logs;
    // Just the first two columns are present. Both are kept in the output, but State is false, so
    // a caller must check State before using the account.
    db_.Push("prGS_MachineUserLogin", db::Rows({{db::Int(9001), db::Text("rpw")}}));
    t = login();
    EXPECT_FALSE(t->State);
    EXPECT_EQ(gofmt::Sprintf("%+v", t->Out), "{UserID:9001 Password:rpw Levels1:0 Levels2:0 Levels3:0}");
    EXPECT_TRUE(FaultLogged(logs, "[R]", "transaction recover runtime error: index out of range [2] with length 2"));
  }
  EXPECT_FALSE(login()->State);  // no row

  auto logout = [] {
    auto t = NewTransRobotLogout();
    t->In = {87, "hall-1", 9001};
    // Preset so that the failed call at the end has something to clear.
    t->State = true;
    Await(t->DoAction());
    return t;
  };
  // In contrast to the login above, State is true here without a row.
  EXPECT_TRUE(logout()->State);  // no rows: the call went through
  EXPECT_EQ(db_.Texts("prGS_MachineUserLogout").at(0),
            "declare @intGameID INT; set @intGameID=87; declare @chvServerName NVARCHAR(128); set "
            "@chvServerName=N'hall-1'; declare @intUserID INT; set @intUserID=9001; exec prGS_MachineUserLogout "
            "@intGameID,@chvServerName,@intUserID");
  db_.Push("prGS_MachineUserLogout", db::CallFails());
  EXPECT_FALSE(logout()->State);
}

}  // namespace
}  // namespace tidedeck::transaction
