/*
 * Checks how a procedure name and its typed parameters become one SQL batch, and how that batch is
 * sent. Statements are built through Make and their text is compared in full; a value that does
 * not fit its type code must give an empty text and one error line in the log. The operator test
 * continues from there: an empty text counts as a failed call and does not reach the engine. The
 * last test covers how the fake engine finds the procedure name in a batch, since canned replies
 * are registered under that name.
 */
#include "backend/database/statement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backend/database/dboperator.h"
#include "backend/transaction/trans_base.h"
#include "testkit/await.h"
#include "testkit/fake_dbengine.h"
#include "testkit/log_capture.h"

namespace tidedeck::database {
namespace {

struct P {
  const char* name;
  std::int64_t io;
  std::int64_t type;
  // Ends up in the declared type of text and binary parameters, so 16 gives VARCHAR(16). An
  // integer of length 4 is declared as plain INT, and a float of length 8 as DECIMAL(18, 4).
  std::int64_t len;
  codec::Value value;
};

// Parameters are added in vector order, which is also the order of the declarations and of the
// arguments after exec. The list is taken by value so that each value can be moved into the
// statement.
Statement Make(std::string proc, std::vector<P> params, bool return_value = false, bool record_set = true) {
  Statement st = NewStatement();
  st.SetProcName(std::move(proc));
  st.SetNeedReturnValue(return_value);
  st.SetOpenRecordSet(record_set);
  for (auto& p : params) st.AddParamter(p.name, p.io, p.type, p.len, std::move(p.value));
  return st;
}

constexpr auto In = AdParamInput;

// Each parameter gives a declare and a set, then exec lists the names. Outputs are marked OUTPUT
// and read back by a closing select, with the return value ahead of them when it is asked for, as
// in @RETURN_VALUE,@Balance,@RetCode. Without parameters the return value flag leaves the text
// unchanged.
TEST(GenSqlTest, Texts) {
  struct Case {
    const char* what;
    Statement st;
    std::string sql;
  };
  // Quotes inside text are doubled before the outer pair is added: x'y'' becomes x''y'''' and then
  // gets its enclosing quotes. Floats take an exponent for 1e-05 and 1e+06, while 0.0001 and
  // 123456.7 stay plain. An integer given for a text code is written as quoted text, 87 as '87'.
  std::vector<Case> cases = {
      {"no parameters", Make("WS_AllUser_GetAll", {}), "exec WS_AllUser_GetAll"},
      {"no parameters, return value", Make("WS_AllUser_GetAll", {}, true), "exec WS_AllUser_GetAll"},
      {"one input", Make("WS_AllUser_GetInfo", {{"@UserID", In, AdInteger, 4, std::int64_t{7}}}),
       "declare @UserID INT; set @UserID=7; exec WS_AllUser_GetInfo @UserID"},
      {"input and output",
       Make("WS_AllUser_ChangeNickName", {{"@UserID", In, AdInteger, 4, std::int64_t{7}},
                                          {"@NickName", In, AdNVarChar, 32, "abc"},
                                          {"@RetCode", AdParamOutput, AdInteger, 4, 0}}),
       "declare @UserID INT; set @UserID=7; declare @NickName NVARCHAR(32); set @NickName=N'abc'; declare @RetCode "
       "INT; set @RetCode=0; exec WS_AllUser_ChangeNickName @UserID,@NickName,@RetCode OUTPUT ;select @RetCode"},
      {"return value without outputs",
       Make("WS_AllUser_ChangeFace",
            {{"@UserID", In, AdInteger, 4, 7},
             {"@Sex", In, AdInteger, 4, 1},
             {"@FaceID", In, AdInteger, 4, 3},
             {"@FaceUrl", In, AdVarChar, 1024, ""}},
            true),
       "declare  @RETURN_VALUE int; declare @UserID INT; set @UserID=7; declare @Sex INT; set @Sex=1; declare "
       "@FaceID INT; set @FaceID=3; declare @FaceUrl VARCHAR(1024); set @FaceUrl=''; exec @RETURN_VALUE = "
       "WS_AllUser_ChangeFace @UserID,@Sex,@FaceID,@FaceUrl ;select  @RETURN_VALUE"},
      {"return value with outputs",
       Make("P3",
            {{"@U", In, AdInteger, 4, 1},
             {"@Balance", AdParamOutput, AdBigint, 8, 0},
             {"@RetCode", AdParamOutput, AdTinyInt, 1, 0}},
            true),
       "declare  @RETURN_VALUE int; declare @U INT; set @U=1; declare @Balance BIGINT; set @Balance=0; declare "
       "@RetCode TINYINT; set @RetCode=0; exec @RETURN_VALUE = P3 @U,@Balance OUTPUT,@RetCode OUTPUT ;select  "
       "@RETURN_VALUE,@Balance,@RetCode"},
      {"both output directions, outputs set from their values",
       Make("P2", {{"@In", In, AdInteger, 4, 5},
                   {"@IO", AdParamInputOutput, AdInteger, 4, 6},
                   {"@Out", AdParamOutput, AdVarChar, 8, "x"}}),
       "declare @In INT; set @In=5; declare @IO INT; set @IO=6; declare @Out VARCHAR(8); set @Out='x'; exec P2 "
       "@In,@IO OUTPUT,@Out OUTPUT ;select @IO,@Out"},
      {"every type code, quotes doubled",
       Make("P", {{"@A", In, AdTinyInt, 1, 1},
                  {"@B", In, AdSmallInt, 2, -2},
                  {"@C", In, AdInteger, 4, std::uint32_t{3}},
                  {"@D", In, AdBigint, 8, std::int64_t{-9000000000}},
                  {"@E", In, AdChar, 10, "ab"},
                  {"@F", In, AdVarChar, 16, "x'y''"},
                  {"@G", In, AdBinary, 4, "0aFF"},
                  {"@H", In, AdFloat, 8, 12.5},
                  {"@I", In, AdNVarChar, 8, "O'Brien \xe5\x90\x8d"}}),
       "declare @A TINYINT; set @A=1; declare @B SMALLINT; set @B=-2; declare @C INT; set @C=3; declare @D BIGINT; "
       "set @D=-9000000000; declare @E CHAR(10); set @E='ab'; declare @F VARCHAR(16); set @F='x''y'''''; declare @G "
       "VARBINARY(4); set @G =0x0aFF; declare @H DECIMAL(18, 4); set @H=12.5; declare @I NVARCHAR(8); set "
       "@I=N'O''Brien \xe5\x90\x8d'; exec P @A,@B,@C,@D,@E,@F,@G,@H,@I"},
      {"floats in Go's shortest form",
       Make("F", {{"@a", In, AdFloat, 8, 2.0},
                  {"@b", In, AdFloat, 8, 1e6},
                  {"@c", In, AdFloat, 8, 1e-05},
                  {"@d", In, AdFloat, 8, 123456.7},
                  {"@e", In, AdFloat, 8, 0.0001},
                  {"@f", In, AdFloat, 8, -0.1}}),
       "declare @a DECIMAL(18, 4); set @a=2; declare @b DECIMAL(18, 4); set @b=1e+06; declare @c DECIMAL(18, 4); "
       "set @c=1e-05; declare @d DECIMAL(18, 4); set @d=123456.7; declare @e DECIMAL(18, 4); set @e=0.0001; declare "
       "@f DECIMAL(18, 4); set @f=-0.1; exec F @a,@b,@c,@d,@e,@f"},
      {"integers for text codes, a negative amount",
       Make("Game_Money_WriteMoney", {{"@GameID", In, AdVarChar, 64, std::int64_t{87}},
                                      {"@Code", In, AdNVarChar, 8, -3},
                                      {"@Amount", In, AdBigint, 8, std::int64_t{-100}}}),
       "declare @GameID VARCHAR(64); set @GameID='87'; declare @Code NVARCHAR(8); set @Code=N'-3'; declare @Amount "
       "BIGINT; set @Amount=-100; exec Game_Money_WriteMoney @GameID,@Code,@Amount"},
      {"an injection attempt stays one quoted value",
       Make("WS_UserTel_Exist", {{"@Tel", In, AdVarChar, 32, "1'; drop table Money; --"}}),
       "declare @Tel VARCHAR(32); set @Tel='1''; drop table Money; --'; exec WS_UserTel_Exist @Tel"},
  };
  // Whole strings are compared, so spacing counts too, such as the two spaces before @RETURN_VALUE
  // in its declare and select.
  for (const auto& c : cases) EXPECT_EQ(c.st.GenSql(), c.sql) << c.what;

  // The record-set flag does not change the text.
  auto a = Make("P", {{"@X", In, AdInteger, 4, 1}}, false, true);
  auto b = Make("P", {{"@X", In, AdInteger, 4, 1}}, false, false);
  EXPECT_EQ(a.GenSql(), b.GenSql());
}

// One bad parameter refuses the whole statement. Each case puts a valid @First ahead of it, so a
// text cut short after the good part would fail the test as well.
TEST(GenSqlTest, RefusesValuesThatDoNotFitTheirType) {
  struct Case {
    const char* what;
    P param;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The value's own type has to match the code, not just its number: the integer 2 is refused for
  // AdFloat, where 2.0 is accepted. The NUL cases pass an explicit length because a string built
  // from the bare literal would end at the NUL, leaving "12" and "a", which are ordinary text.
  std::vector<Case> cases = {
      {"text for INT", {"@UserID", In, AdInteger, 4, "7 or 1=1"}},
      {"float for BIGINT", {"@Amount", In, AdBigint, 8, 1.5}},
      {"bool for TINYINT", {"@Status", In, AdTinyInt, 1, true}},
      {"nil for INT", {"@UserID", In, AdInteger, 4, codec::Value()}},
      {"integer for DECIMAL", {"@Odds", In, AdFloat, 8, 2}},
      {"NaN", {"@Odds", In, AdFloat, 8, std::nan("")}},
      {"infinity", {"@Odds", In, AdFloat, 8, -inf}},
      {"non-hex binary", {"@Bin", In, AdBinary, 4, "0x'1"}},
      {"integer binary", {"@Bin", In, AdBinary, 4, 10}},
      {"float for VARCHAR", {"@Tel", In, AdVarChar, 32, 1.0}},
      {"NUL in VARCHAR", {"@Tel", In, AdVarChar, 32, std::string("12\0' --", 7)}},
      {"NUL in NVARCHAR", {"@NickName", In, AdNVarChar, 32, std::string("a\0b", 3)}},
      {"unknown type code", {"@X", In, 9, 4, 1}},
  };
  for (auto& c : cases) {
    // Lives for one case, so the count of exactly one below is not mixed up with the refusals of
    // other cases.
    testkit::LogCapture logs;
    std::string name = c.param.name;
    // Copied here because the parameter is moved into the statement on the next line and its value
    // can't be relied on afterwards.
    std::string text = c.param.value.bytes();
    auto st = Make("WS_Proc", {{"@First", In, AdInteger, 4, 1}, std::move(c.param)});
    EXPECT_EQ(st.GenSql(), "") << c.what;
    EXPECT_EQ(logs.Count("[E]Statement.GenSql WS_Proc refused " + name), 1) << c.what << "\n" << logs.Text();
    if (!text.empty()) {
      // Searching for the second half also catches a value that was logged only in part. For "7 or
      // 1=1" the text looked for is " 1=1".
      EXPECT_EQ(logs.Text().find(text.substr(text.size() / 2)), std::string::npos)
          << "the value stays out of the log: " << c.what;
    }
  }

  testkit::LogCapture logs;
  // The parameter is valid here, so the refusal comes from the empty procedure name alone.
  auto st = Make("", {{"@UserID", In, AdInteger, 4, 1}});
  EXPECT_EQ(st.GenSql(), "");
  EXPECT_EQ(logs.Count("[E]Statement.GenSql faile no procname"), 1);
}

TEST(DbOperatorTest, SendsTextsAndNeverAnEmptyOne) {
  testkit::FakeDbEngine db;
  transaction::Run();
  db.Default("P", testkit::db::Rows({{testkit::db::Int(1), testkit::db::Text("a")}}));
  db.Default("Q", testkit::db::Json(R"([{"A":1}])"));

  Error err;
  auto rows = testkit::Await(CenterDB->ExecSql("exec P", &err));
  EXPECT_FALSE(err);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].GetInt64(), 1);
  EXPECT_EQ(rows[0][1].GetText(), "a");
  EXPECT_EQ(testkit::Await(CenterDB->ExecSqlJson("exec Q", &err)), R"([{"A":1}])");

  // A refused statement is not sent; the caller sees a failed call.
  EXPECT_TRUE(testkit::Await(CenterDB->ExecSql("", &err)).empty());
  EXPECT_TRUE(err);
  EXPECT_EQ(testkit::Await(CenterDB->ExecSqlJson("", &err)), "");
  EXPECT_TRUE(err);
  // Only "exec P" and "exec Q" were recorded; the two empty texts added nothing.
  EXPECT_EQ(db.Calls().size(), 2u);

  // A failed engine call gives no rows and the call's error.
  db.Push("P", testkit::db::CallFails());
  // The pushed failure takes precedence over the default reply registered for P above, which would
  // otherwise return its row again.
  EXPECT_TRUE(testkit::Await(CenterDB->ExecSql("exec P", &err)).empty());
  EXPECT_TRUE(err);
}

TEST(FakeDbEngineTest, ProcName) {
  struct Case {
    const char* sql;
    const char* proc;
  };
  // An exec inside a quoted value must not be taken for the call. In N'x''; exec Evil @N' the
  // doubled quote stays within the literal, which closes only after @N, so the first exec outside
  // quotes is the one for Real. A return value assignment is skipped to reach the name, and a
  // batch without exec gives an empty name.
  const Case cases[] = {
      {"exec WS_AllUser_GetAll", "WS_AllUser_GetAll"},
      {"declare @UserID INT; set @UserID=7; exec WS_AllUser_GetInfo @UserID", "WS_AllUser_GetInfo"},
      {"declare  @RETURN_VALUE int; declare @U INT; set @U=1; exec @RETURN_VALUE = WS_AllUser_ChangeFace @U ;select  "
       "@RETURN_VALUE",
       "WS_AllUser_ChangeFace"},
      {"declare @N NVARCHAR(32); set @N=N'x''; exec Evil @N'; exec Real @N", "Real"},
      {"declare @N NVARCHAR(32); set @N=N'exec Evil'; exec Real @N", "Real"},
      {"update Money set Amount=5where  UserId=7", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(testkit::FakeDbEngine::ProcName(c.sql), c.proc) << c.sql;
}

}  // namespace
}  // namespace tidedeck::database
