/*
 * Checks account transactions and free functions against a fake database engine: the exact SQL
 * text sent, the output decoded from the answer, and the lines logged when an answer cannot be
 * read. Cases() pairs a procedure name with a Runner that reduces one call to a string, and
 * SqlOutputsAndFaults pushes prepared answers under that name before it invokes the Runner.
 * Answers must be pushed before the call that consumes them, and the engine is reset between table
 * entries so that recorded calls belong to the current one. The later tests cover what the table
 * cannot express: lists of several rows, a refused bind, bad item text and a value that is
 * rejected before sending.
 */
#include "backend/transaction/account.h"

#include <gtest/gtest.h>

#include <functional>

#include "backend/transaction/tx_test_util.h"
#include "base/codec/json.h"

namespace tidedeck::transaction {
namespace {

using namespace txtest;  // NOLINT

using AccountTest = TransactionTest;

// Runs a transaction and gives what its caller sees: State and the output, or the result.
using Runner = std::function<std::string()>;

// Wraps a transaction factory and a function that fills its input. T is deduced from the factory's
// return type, so the fill lambda may name the concrete transaction. A new object is made per
// invocation, so fields left by one answer cannot show up in the text for the next.
template <class T, class Fill>
Runner Record(std::shared_ptr<T> (*make)(), Fill fill) {
  // Both are captured by value because the Runner outlives this call, stored in a Case.
  return [make, fill] {
    auto t = make();
    fill(*t);
    Await(t->DoAction());
    // Some transactions name their output OUT and others Out. The test depends on T, so the branch
    // that would not compile for a given type is discarded. State comes first in the text and %+v
    // adds the field names, as in "true {RetCode:1}".
    if constexpr (requires { t->OUT; })
      return gofmt::Sprintf("%v %+v", t->State, t->OUT);
    else
      return gofmt::Sprintf("%v %+v", t->State, t->Out);
  };
}

// The counterpart of Record for free functions that return their value directly and have no State.
// R cannot be deduced from a lambda through std::function, so callers spell it, as in Plain<bool>.
// It takes a function that makes the awaitable, since an awaitable can be awaited once while a
// Runner is invoked repeatedly.
template <class R>
Runner Plain(std::function<boost::asio::awaitable<R>()> call) {
  return [call] { return gofmt::Sprintf("%v", Await(call())); };
}

// One table entry, filled by position in Cases(), so a new or moved field must be matched in the
// initializers there.
struct Case {
  const char* proc;
  // Invoked five times per case: whole row, no row, failed call, short row, wrong type.
  Runner run;
  // Compared as a whole, so spacing counts, including the doubled blanks and the blank before a
  // semicolon.
  std::string sql;
  // Needs at least one column, and column 0 must be a 64-bit integer or a text: the fault test
  // derives both broken rows and the expected messages from it.
  db::Row row;             // a whole row
  std::string read;        // seen after the whole row
  std::string no_row;      // seen without a row
  // Columns before the missing one keep what was read. For WS_AllUser_GetInfo that leaves UserID,
  // NickName and ServerName filled, with FaceID 0 and State false.
  std::string short_row;   // seen when the row lacks its last column
  std::string wrong_type;  // seen when column 0 has another wire type
  const char* tag;         // level of the recover line
  const char* recover;     // its text before the fault
};

// The Record entries tagged "[E]" expect State false even after a whole row was read, so there
// success shows in the output alone. The Record entries tagged "[R]" expect State true after a
// whole row.
std::vector<Case> Cases() {
  return {
      {"WS_AllUser_GetInfo",
       Record(NewTransGetInfo, [](trans_getInfo& t) { t.In.UserID = 7; }),
       "declare @UserID INT; set @UserID=7; exec WS_AllUser_GetInfo @UserID",
       {db::Int(7), db::Text("Nick"), db::Text("hall-1"), db::Int(3)},
       "true {UserID:7 NickName:Nick ServerName:hall-1 FaceID:3}",
       "false {UserID:0 NickName: ServerName: FaceID:0}",
       "false {UserID:7 NickName:Nick ServerName:hall-1 FaceID:0}",
       "false {UserID:0 NickName: ServerName: FaceID:0}",
       "[R]",
       "transaction recover "},
      {"WS_AllUser_ChangeFace",
       Record(NewChangeFace,
              [](changeFace& t) {
                // The apostrophe must arrive doubled, it's becoming 'it''s', or it would end the
                // SQL literal early. FaceUrl is VARCHAR and therefore has no N prefix. The
                // procedure's return value becomes a row through the trailing select.
                t.IN = {7, 1, 3, "http://f/it's"};
              }),
       "declare  @RETURN_VALUE int; declare @UserID INT; set @UserID=7; declare @Sex INT; set @Sex=1; declare @FaceID "
       "INT; set @FaceID=3; declare @FaceUrl VARCHAR(1024); set @FaceUrl='http://f/it''s'; exec @RETURN_VALUE = "
       "WS_AllUser_ChangeFace @UserID,@Sex,@FaceID,@FaceUrl ;select  @RETURN_VALUE",
       {db::Int(1)},
       "true {RetCode:1 ErrorMsg:}",
       "false {RetCode:0 ErrorMsg:}",
       "false {RetCode:0 ErrorMsg:}",
       "false {RetCode:0 ErrorMsg:}",
       "[R]",
       "transaction recover "},
      {"WS_AllUser_ChangeNickName",
       Record(NewTransChangeNickName,
              [](trans_changeNickName& t) {
                // An NVARCHAR value gets the N prefix as well as the doubled apostrophe. @RetCode
                // is an output parameter: it is declared, set to 0, passed with OUTPUT and then
                // selected, which yields the one column read back.
                t.In = {7, "O'Neil"};
              }),
       "declare @UserID INT; set @UserID=7; declare @NickName NVARCHAR(32); set @NickName=N'O''Neil'; declare @RetCode "
       "INT; set @RetCode=0; exec WS_AllUser_ChangeNickName @UserID,@NickName,@RetCode OUTPUT ;select @RetCode",
       {db::Int(1)},
       "true {RetCode:1 ErrorMsg:}",
       "false {RetCode:0 ErrorMsg:}",
       "false {RetCode:0 ErrorMsg:}",
       "false {RetCode:0 ErrorMsg:}",
       "[R]",
       "transaction recover "},
      {"WS_AllUser_ChangeSex",
       Record(NewTransChangeSex,
              [](changeSex& t) {
                // Two columns are read in order. When the second is missing, RetCode is already 1
                // although State is false, so RetCode alone does not prove that the answer was
                // read completely.
                t.IN = {7, 2};
              }),
       "declare @UserID INT; set @UserID=7; declare @Sex INT; set @Sex=2; exec WS_AllUser_ChangeSex @UserID,@Sex",
       {db::Int(1), db::Int(4)},
       "true {RetCode:1 FaceID:4 ErrorMsg:}",
       "false {RetCode:0 FaceID:0 ErrorMsg:}",
       "false {RetCode:1 FaceID:0 ErrorMsg:}",
       "false {RetCode:0 FaceID:0 ErrorMsg:}",
       "[R]",
       "transaction recover "},
      {"WS_AllUser_ChangeUserWord",
       Record(NewChangeUserWord,
              [](changeUserWord& t) {
                // With a single column, dropping the last one leaves an empty row, so the
                // short-row text equals the text for no row.
                t.IN = {7, "hello"};
              }),
       "declare @UserID INT; set @UserID=7; declare @UserWords NVARCHAR(256); set @UserWords=N'hello'; declare "
       "@RetCode INT; set @RetCode=0; exec WS_AllUser_ChangeUserWord @UserID,@UserWords,@RetCode OUTPUT ;select "
       "@RetCode",
       {db::Int(1)},
       "true {RetCode:1}",
       "false {RetCode:0}",
       "false {RetCode:0}",
       "false {RetCode:0}",
       "[R]",
       "transaction recover "},
      {"WS_UserFacebook_Bind",
       Record(NewTransBindFacebook,
              [](trans_bindFacebook& t) {
                // The row holds just the code and a count: 500 turns into one item with ItemId 1
                // and Day 0, while NickName and FaceUrl are copied from the input. The short row
                // shows the order, since both names are already set when reading the count fails.
                t.In = {7, "open-1", "Nick", "http://f"};
              }),
       "declare @UserID INT; set @UserID=7; declare @OpenID VARCHAR(64); set @OpenID='open-1'; declare @NickName "
       "NVARCHAR(32); set @NickName=N'Nick'; declare @FaceUrl VARCHAR(1024); set @FaceUrl='http://f'; exec "
       "WS_UserFacebook_Bind @UserID,@OpenID,@NickName,@FaceUrl",
       {db::Int(1), db::Int(500)},
       "false {RetCode:1 NickName:Nick FaceId:0 FaceUrl:http://f Items:[{ItemId:1 Count:500 Day:0}]}",
       "false {RetCode:0 NickName: FaceId:0 FaceUrl: Items:[]}",
       "false {RetCode:1 NickName:Nick FaceId:0 FaceUrl:http://f Items:[]}",
       "false {RetCode:0 NickName: FaceId:0 FaceUrl: Items:[]}",
       "[E]",
       "transaction recover err "},
      {"WS_UserTel_Bind",
       Record(NewTransBindTel,
              [](trans_bindTel& t) {
                // The third input value does not appear in the expected SQL; just the user and the
                // number are sent. The number is text, which keeps its leading plus sign.
                t.In = {7, "+15550100", "123456"};
              }),
       "declare @UserID INT; set @UserID=7; declare @Tel VARCHAR(32); set @Tel='+15550100'; declare @RetCode INT; set "
       "@RetCode=0; exec WS_UserTel_Bind @UserID,@Tel,@RetCode OUTPUT ;select @RetCode",
       {db::Int(1)},
       "false {RetCode:1 Items:[]}",
       "false {RetCode:0 Items:[]}",
       "false {RetCode:0 Items:[]}",
       "false {RetCode:0 Items:[]}",
       "[E]",
       "transaction recover err "},
      {"WS_AllUser_GetBindInfo",
       Record(NewTransBindingInfo, [](trans_bindingInfo& t) { t.In.UserID = 7; }),
       "declare @UserID INT; set @UserID=7; exec WS_AllUser_GetBindInfo @UserID",
       {db::Int(1), db::Int(0)},
       "false {IsFacebook:1 IsTel:0}",
       "false {IsFacebook:0 IsTel:0}",
       "false {IsFacebook:1 IsTel:0}",
       "false {IsFacebook:0 IsTel:0}",
       "[E]",
       "transaction recover err "},
      {"WS_UserTel_Exist",
       Record(NewTransExistTel,
              [](trans_existTel& t) {
                // The second input value, 1, is likewise absent from the expected SQL.
                t.In = {"+15550100", 1};
              }),
       "declare @Tel VARCHAR(32); set @Tel='+15550100'; declare @RetCode INT; set @RetCode=0; exec WS_UserTel_Exist "
       "@Tel,@RetCode OUTPUT ;select @RetCode",
       {db::Int(1)},
       "false {RetCode:1}",
       "false {RetCode:0}",
       "false {RetCode:0}",
       "false {RetCode:0}",
       "[E]",
       "transaction recover err "},
      {"WS_Feedback_Send",
       Record(NewFeedback,
              [](feedback& t) {
                t.In = {"a@b.c", 9, "it's slow", "1.2.3.4"};
              }),
       "declare @EMail NVARCHAR(64); set @EMail=N'a@b.c'; declare @ToUserID INT; set @ToUserID=9; declare @Msg "
       "NVARCHAR(512); set @Msg=N'it''s slow'; declare @IPAddress VARCHAR(16); set @IPAddress='1.2.3.4'; exec "
       "WS_Feedback_Send @EMail,@ToUserID,@Msg,@IPAddress",
       {db::Int(1)},
       "false {RetCode:1}",
       "false {RetCode:0}",
       "false {RetCode:0}",
       "false {RetCode:0}",
       "[E]",
       "transaction recover err "},
      {"WS_SarnepWithdraw_GetInfo",
       Record(NewSarnepWithdrawInfo, [](sarnepWithdrawInfo& t) { t.In.UserID = 7; }),
       "declare @UserID INT; set @UserID=7; exec WS_SarnepWithdraw_GetInfo @UserID",
       {db::Int(1), db::Int(2), db::Int(3), db::Int(4), db::Int(5), db::Int(6), db::Int(7)},
       "false {SurchargeRate:1 StillFreeSurchargeTimes:2 StillTotalAmount:3 StillDailyNoAuditAmount:4 "
       "StillDailyNoAuditTimes:5 StillDailyMaxTimes:6 MinWithdrawAmount:7}",
       "false {SurchargeRate:0 StillFreeSurchargeTimes:0 StillTotalAmount:0 StillDailyNoAuditAmount:0 "
       "StillDailyNoAuditTimes:0 StillDailyMaxTimes:0 MinWithdrawAmount:0}",
       "false {SurchargeRate:1 StillFreeSurchargeTimes:2 StillTotalAmount:3 StillDailyNoAuditAmount:4 "
       "StillDailyNoAuditTimes:5 StillDailyMaxTimes:6 MinWithdrawAmount:0}",
       "false {SurchargeRate:0 StillFreeSurchargeTimes:0 StillTotalAmount:0 StillDailyNoAuditAmount:0 "
       "StillDailyNoAuditTimes:0 StillDailyMaxTimes:0 MinWithdrawAmount:0}",
       "[E]",
       "transaction recover err "},
      {"WS_AllUser_ChangeNameTimes",
       Plain<std::int64_t>([] { return ChangeNameTimes(7); }),
       "declare @UserID INT; set @UserID=7; exec WS_AllUser_ChangeNameTimes @UserID",
       {db::Int(2)},
       "2",
       "-1",
       "0",
       "0",
       "[E]",
       "transaction recover err "},
      {"WS_AllUser_DelAccount",
       Plain<bool>([] { return DeleteAccount(7); }),
       "declare @UserID INT; set @UserID=7; exec WS_AllUser_DelAccount @UserID",
       {db::Int(1)},
       "true",
       "false",
       "false",
       "false",
       "[E]",
       "transaction recover err "},
      {"WS_Share_GetItems",
       Plain<std::vector<ItemPack>>([] { return GetShareItems(7, 1); }),
       "declare @UserID INT; set @UserID=7; declare @Reward INT; set @Reward=1; exec WS_Share_GetItems @UserID,@Reward",
       {db::Text(R"([{"ItemId":1,"Count":100},{"ItemId":5,"Count":1,"Day":7}])")},
       "[{1 100 0} {5 1 7}]",
       "[]",
       "[]",
       "[]",
       "[R]",
       "GetShareItems err "},
  };
}

// Each entry goes through the same five answers, and the expected fault messages are computed from
// the row itself, so a new entry needs no message of its own beyond its prefix.
TEST_F(AccountTest, SqlOutputsAndFaults) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.proc);
    // Clears what earlier entries recorded; the size check and the index 0 lookups below rely on
    // it.
    db_.Reset();
    db_.Push(c.proc, db::Rows({c.row}));
    EXPECT_EQ(c.run(), c.read);
    // Fatal on purpose, because the next line indexes the list.
    ASSERT_EQ(db_.Texts(c.proc).size(), 1u);
    EXPECT_EQ(db_.Texts(c.proc)[0], c.sql);
    EXPECT_EQ(db_.Calls()[0].method, "ExecuteRs");

    db_.Push(c.proc, db::NoRows());
    EXPECT_EQ(c.run(), c.no_row);
    db_.Push(c.proc, db::CallFails());
    EXPECT_EQ(c.run(), c.no_row) << "a failed call is a missing row";

    {
      // A capture per fault keeps the line of one broken row from satisfying the check for the
      // other.
      testkit::LogCapture logs;
      db::Row row = c.row;
      row.pop_back();
      db_.Push(c.proc, db::Rows({row}));
      EXPECT_EQ(c.run(), c.short_row);
      // Columns are read from left to right, so the first missing index equals the remaining
      // length: four columns cut to three give index 3 with length 3.
      EXPECT_TRUE(FaultLogged(logs, c.tag,
                              gofmt::Sprintf("%sruntime error: index out of range [%d] with length %d", c.recover,
                                             row.size(), row.size())));
    }
    {
      testkit::LogCapture logs;
      db::Row row = c.row;
      // The replacement must differ from the type that the reader expects. A 64-bit integer
      // becomes a 32-bit one of the same value, so 7 is refused for its wire type and not widened;
      // a text becomes a 64-bit integer.
      bool integer = row[0].type() == codec::Value::Type::Int64;
      row[0] = integer ? db::Int32(*row[0].GetInt64()) : db::Int(1);
      db_.Push(c.proc, db::Rows({row}));
      // Column 0 is the first one read, so nothing has been filled yet. For ChangeNameTimes the
      // fault gives 0, whereas a missing row gives -1.
      EXPECT_EQ(c.run(), c.wrong_type);
      EXPECT_TRUE(
          FaultLogged(logs, c.tag,
                      std::string(c.recover) + (integer ? "interface conversion: interface {} is int32, not int64"
                                                        : "interface conversion: interface {} is int64, not string")));
    }
  }
}

// With code 2 the input names are not copied and the 500 in the second column creates no item, in
// contrast to code 1 in the table. A list that was not set marshals as null, not as [].
TEST_F(AccountTest, BindFacebookRefusedKeepsProfileEmpty) {
  db_.Push("WS_UserFacebook_Bind", db::Rows({{db::Int(2), db::Int(500)}}));
  auto t = NewTransBindFacebook();
  t->In = {7, "open-1", "Nick", "http://f"};
  Await(t->DoAction());
  EXPECT_EQ(codec::json::Marshal(t->Out), R"({"RetCode":2,"NickName":"","FaceId":0,"FaceUrl":"","Items":null})");
}

// This transaction collects a list, so the order of rows and the treatment of a broken row after a
// good one matter here.
TEST_F(AccountTest, BankCardsEveryRow) {
  auto run = [] {
    auto t = NewBankInfoList();
    t->In.UserID = 7;
    Await(t->DoAction());
    return codec::json::Marshal(t->Out);
  };
  // Just the first column varies, which is enough to tell the rows apart and to see that their
  // order is kept.
  auto card = [](const char* n) {
    return db::Row{db::Text(n), db::Text("6222"), db::Text("Bank"), db::Text("555"), db::Text("e@x"), db::Text("St")};
  };
  db_.Push("Pay_BankInfo_GetList", db::Rows({card("A"), card("B")}));
  EXPECT_EQ(
      run(),
      R"({"List":[{"RealName":"A","BankCard":"6222","BankName":"Bank","Mobile":"555","EMail":"e@x","Address":"St"},)"
      R"({"RealName":"B","BankCard":"6222","BankName":"Bank","Mobile":"555","EMail":"e@x","Address":"St"}]})");
  EXPECT_EQ(db_.Texts("Pay_BankInfo_GetList").at(0),
            "declare @UserID INT; set @UserID=7; exec Pay_BankInfo_GetList @UserID");

  // Without cards the list is absent; a short second row keeps the first card only.
  EXPECT_EQ(run(), R"({"List":null})");
  testkit::LogCapture logs;
  auto broken = card("B");
  // Drops Address, the column at index 5. The broken card is left out completely, unlike the
  // single-row outputs above, which keep the fields read before a fault.
  broken.resize(5);
  db_.Push("Pay_BankInfo_GetList", db::Rows({card("A"), broken}));
  EXPECT_EQ(
      run(),
      R"({"List":[{"RealName":"A","BankCard":"6222","BankName":"Bank","Mobile":"555","EMail":"e@x","Address":"St"}]})");
  EXPECT_TRUE(FaultLogged(logs, "[E]", "transaction recover err runtime error: index out of range [5] with length 5"));
}

// Covers the text inside the column, where the row itself is well formed.
TEST_F(AccountTest, ShareItems) {
  // An empty award text, and text that is no list of items.
  db_.Push("WS_Share_GetItems", db::Rows({{db::Text("")}}));
  EXPECT_TRUE(Await(GetShareItems(7, 0)).empty());
  testkit::LogCapture logs;
  // The second object has a text where a number belongs. The mismatch is logged, yet both elements
  // are returned and the first keeps its Count, so callers may receive a partly decoded list.
  db_.Push("WS_Share_GetItems", db::Rows({{db::Text(R"([{"ItemId":1,"Count":2},{"ItemId":"x"}])")}}));
  auto items = Await(GetShareItems(7, 0));
  // Fatal, since items[0] is read next.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Count, 2);
  // Text that does not decode is reported at "[E]", whereas a broken row in the same function is
  // reported at "[R]". Only the start of the decoder's message is compared.
  EXPECT_EQ(logs.Count("[E]GetShareItems json unmarshal fail json: cannot unmarshal string"), 1) << logs.Text();
  EXPECT_EQ(
      db_.Texts("WS_Share_GetItems").back(),
      "declare @UserID INT; set @UserID=7; declare @Reward INT; set @Reward=0; exec WS_Share_GetItems @UserID,@Reward");
}

// A value can be rejected while the SQL text is being built, which ends the transaction before the
// engine is reached.
TEST_F(AccountTest, RefusedValueIsNotSent) {
  testkit::LogCapture logs;
  auto t = NewTransChangeNickName();
  // The length 30 is needed to keep the zero byte and what follows it; without it the string would
  // end after "nick" and be an ordinary name. The apostrophe is not the reason for the refusal,
  // since O'Neil is sent in the table above.
  t->In = {7, std::string("nick\0'; drop table AllUser; --", 30)};
  // Set beforehand so that the false below proves that DoAction cleared it.
  t->State = true;
  Await(t->DoAction());
  EXPECT_FALSE(t->State);
  EXPECT_TRUE(db_.Calls().empty());
  EXPECT_EQ(logs.Count("[E]Statement.GenSql WS_AllUser_ChangeNickName refused @NickName"), 1);
}

}  // namespace
}  // namespace tidedeck::transaction
