/*
 * Checks the SQL text that the money, game status and bet record calls send, and what they make of
 * the answers. A test queues answers in db_ under a procedure's name, runs the call, then reads
 * back the texts recorded under that same name. Awaited calls can be checked at once, while the
 * bet record actions are not awaited and need a wait for their text first. LogCapture shows
 * whether an unreadable answer left its recover line.
 */
#include "backend/transaction/write_money.h"

#include <gtest/gtest.h>

#include <cmath>

#include "backend/transaction/tx_test_util.h"

namespace tidedeck::transaction {
namespace {

using namespace txtest;  // NOLINT

using WriteMoneyTest = TransactionTest;

// The arguments are fixed to what the money tests pass: user 7, game 87, amount -100, tax 2,
// status 1, type 8701. The source name slot '87' exercises the quoting, since each inner quote is
// doubled to N'slot ''87'''. With modify set, @ModifyAmount is added in three places: the
// declaration, the OUTPUT arguments and the final select.
std::string MoneySql(const char* proc, bool modify) {
  return gofmt::Sprintf(
      "declare @UserID INT; set @UserID=7; declare @SourceName NVARCHAR(64); set @SourceName=N'slot ''87'''; declare "
      "@GameID VARCHAR(64); set @GameID='87'; declare @Amount BIGINT; set @Amount=-100; declare @Tax BIGINT; set "
      "@Tax=2; declare @Status TINYINT; set @Status=1; declare @IPAddress VARCHAR(16); set @IPAddress='1.2.3.4'; "
      "declare @Type INT; set @Type=8701; declare @Balance BIGINT; set @Balance=0; declare @RetCode TINYINT; set "
      "@RetCode=0;%s exec %s @UserID,@SourceName,@GameID,@Amount,@Tax,@Status,@IPAddress,@Type,@Balance "
      "OUTPUT,@RetCode OUTPUT%s ;select @Balance,@RetCode%s",
      modify ? " declare @ModifyAmount BIGINT; set @ModifyAmount=0;" : "", proc, modify ? ",@ModifyAmount OUTPUT" : "",
      modify ? ",@ModifyAmount" : "");
}

TEST_F(WriteMoneyTest, GoldAndChipWrites) {
  using Write = boost::asio::awaitable<WriteResult> (*)(std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                                        std::int64_t, std::int64_t, std::string, std::string);
  struct Family {
    const char* proc;
    Write write;
  };
  // Both writes share one signature, so a single case table serves the two procedures, and the
  // trace names the one that failed.
  for (const Family& f : {Family{"Game_Money_WriteMoney", WriteMoneySync}, Family{"Game_Chip_Write", WriteChipSync}}) {
    SCOPED_TRACE(f.proc);
    db_.Reset();
    // ok, RetCode, Balance, and whether the outcome is unknown.
    auto run = [&] {
      WriteResult r = Await(f.write(7, 87, -100, 2, 1, 8701, "slot '87'", "1.2.3.4"));
      return gofmt::Sprintf("%v %v %v %v", r.ok, r.RetCode, r.Balance, r.unknown);
    };
    struct Case {
      const char* what;
      db::Answer answer;
      const char* seen;
      const char* fault;  // the recover line's fault, or ""
    };
    // A row holds the balance first and the code second, as in the select, so {900, 1} reads as
    // "true 1 900 false". The last field turns true in the three cases where a row came but could
    // not be read; no row and a failed call leave it false.
    const Case cases[] = {
        {"accepted", db::Rows({{db::Int(900), db::Int(1)}}), "true 1 900 false", ""},
        // A refused write keeps the row's code and balance but is no success.
        {"refused", db::Rows({{db::Int(1000), db::Int(0)}}), "false 0 1000 false", ""},
        {"no row", db::NoRows(), "false 0 0 false", ""},
        {"failed call", db::CallFails(), "false 0 0 false", ""},
        // A row came but cannot be read: the write may well have been applied.
        {"short row", db::Rows({{db::Int(900)}}), "false 0 0 true", "runtime error: index out of range [1] with length 1"},
        {"int 32 balance", db::Rows({{db::Int32(900), db::Int(1)}}), "false 0 0 true",
         "interface conversion: interface {} is int32, not int64"},
        {"int 32 code", db::Rows({{db::Int(900), db::Int32(1)}}), "false 0 0 true",
         "interface conversion: interface {} is int32, not int64"},
    };
    for (const auto& c : cases) {
      // A new capture for each case keeps the recover line of one case from satisfying the next.
      testkit::LogCapture logs;
      db_.Push(f.proc, c.answer);
      EXPECT_EQ(run(), c.seen) << c.what;
      if (*c.fault) {
        EXPECT_TRUE(FaultLogged(logs, "[R]", std::string("DoAction recover err ") + c.fault)) << c.what;
      }
    }
    auto texts = db_.Texts(f.proc);
    // One statement for each case, seven in all: the write is not sent again after a refusal, a
    // failed call or a bad row.
    ASSERT_EQ(texts.size(), std::size(cases));
    EXPECT_EQ(texts[0], MoneySql(f.proc, false));
  }
}

TEST_F(WriteMoneyTest, WriteWithModifyAmount) {
  auto run = [] {
    ModifyResult r = Await(WriteMoneySyncWithModifyAmount(7, 87, -100, 2, 1, 8701, "slot '87'", "1.2.3.4"));
    return gofmt::Sprintf("%v %v", r.Balance, r.ModifyAmount);
  };
  const char* proc = "Game_Money_WriteMoney_GetModifyAmount";
  db_.Push(proc, db::Rows({{db::Int(950), db::Int(1), db::Int(-50)}}));
  EXPECT_EQ(run(), "950 -50");  // the change applied, not the one asked
  EXPECT_EQ(db_.Texts(proc).at(0), MoneySql(proc, true));
  // No answer is queued for this call, and both numbers come back as 0.
  EXPECT_EQ(run(), "0 0");
  testkit::LogCapture logs;
  // The third column is absent, so reading index 2 of a two-column row faults. The balance 950
  // that was there is dropped as well, and the result is "0 0".
  db_.Push(proc, db::Rows({{db::Int(950), db::Int(1)}}));
  EXPECT_EQ(run(), "0 0");
  EXPECT_TRUE(FaultLogged(logs, "[R]", "DoAction recover err runtime error: index out of range [2] with length 2"));
}

TEST_F(WriteMoneyTest, GameStatus) {
  Await(Trans_SetGameStatus(7, 87, 1, "hall-1", true));
  Await(Trans_SetGameStatus(7, 87, 0, "hall-1", false));
  auto texts = db_.Texts("Game_AllUser_SetGameStatus");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0],
            "declare @UserID INT; set @UserID=7; declare @GameID VARCHAR(64); set @GameID='87'; declare @ServerName "
            "NVARCHAR(32); set @ServerName=N'hall-1'; declare @IsOnline TINYINT; set @IsOnline=1; declare @IsChip INT; "
            "set @IsChip=1; exec Game_AllUser_SetGameStatus @UserID,@GameID,@ServerName,@IsOnline,@IsChip");
  // The two flags are what the second call changes: state 0 and a false chip argument are both
  // written as 0.
  EXPECT_NE(texts[1].find("set @IsOnline=0; declare @IsChip INT; set @IsChip=0;"), std::string::npos);

  // A fault in the answer is caught; the result is ignored anyway.
  {
    testkit::LogCapture logs;
    // The money writes fault on an int 32 column; here the same kind of answer must leave no
    // recover line.
    db_.Push("Game_AllUser_SetGameStatus", db::Rows({{db::Int32(1)}}));
    Await(Trans_SetGameStatus(7, 87, 1, "hall-1", false));
    EXPECT_EQ(logs.Count("transaction recover err"), 0);
  }

  // User id 0 sends nothing and writes the stack trace.
  testkit::LogCapture logs;
  // Forgets the calls recorded above, without which the check for an empty list would still see
  // them.
  db_.Reset();
  Await(Trans_SetGameStatus(0, 87, 1, "hall-1", false));
  EXPECT_TRUE(db_.Calls().empty());
  EXPECT_EQ(logs.Count("[R]"), 1) << logs.Text();
}

TEST_F(WriteMoneyTest, BetRecords) {
  WriteBetRecordAction(7, 87, "1.2.3.4", 100, 250, 3, 2.0, "line 1", "win 'x'", 12, "spin", "hall-1");
  // The action hands back nothing to await, so its text may arrive later. Asserting on the wait
  // also guards the index [0] that follows.
  ASSERT_TRUE(db_.WaitForTexts("Game_BetRecord_Write", 1));
  const std::string gold = db_.Texts("Game_BetRecord_Write")[0];
  // The text follows the procedure's parameter order, not the call's: the 12 seconds move up to
  // third place. The odds 2.0 are written as 2, and the quotes in win 'x' are doubled.
  EXPECT_EQ(gold,
            "declare @UserID INT; set @UserID=7; declare @GameID INT; set @GameID=87; declare @BetSecBefore INT; set "
            "@BetSecBefore=12; declare @BetAmount BIGINT; set @BetAmount=100; declare @BetZone VARCHAR(512); set "
            "@BetZone='line 1'; declare @ResultAmount BIGINT; set @ResultAmount=250; declare @ResultZone "
            "VARCHAR(1024); set @ResultZone='win ''x'''; declare @Tax BIGINT; set @Tax=3; declare @Odds DECIMAL(18, "
            "4); set @Odds=2; declare @TransType VARCHAR(32); set @TransType='spin'; declare @IpAddress VARCHAR(16); "
            "set @IpAddress='1.2.3.4'; declare @ServerName NVARCHAR(32); set @ServerName=N'hall-1'; exec "
            "Game_BetRecord_Write "
            "@UserID,@GameID,@BetSecBefore,@BetAmount,@BetZone,@ResultAmount,@ResultZone,@Tax,@Odds,@TransType,"
            "@IpAddress,@ServerName");

  WriteChipBetRecordAction(7, 87, "1.2.3.4", 100, 250, 3, 2.0, "line 1", "win 'x'", 12, "spin", "hall-1");
  ASSERT_TRUE(db_.WaitForTexts("Game_ChipBetRecord_Write", 1));
  std::string chip = db_.Texts("Game_ChipBetRecord_Write")[0];
  // The chip procedure's name is 24 characters long and occurs once, in the exec part. With it
  // swapped for the gold name, both texts must be equal to the letter.
  chip.replace(chip.find("Game_ChipBetRecord_Write"), 24, "Game_BetRecord_Write");
  EXPECT_EQ(chip, gold);

  // A win rate that is no number makes no text; nothing is sent.
  WriteBetRecordAction(7, 87, "", 1, 0, 0, std::nan(""), "", "", 0, "", "");
  // User 8 is the marker for the call before it: if the text for user 7 had been sent too, it
  // could take the second place that is checked here.
  WriteBetRecordAction(8, 87, "", 1, 0, 0, 12.5, "", "", 0, "", "");
  ASSERT_TRUE(db_.WaitForTexts("Game_BetRecord_Write", 2));
  EXPECT_NE(db_.Texts("Game_BetRecord_Write")[1].find("set @UserID=8;"), std::string::npos);
}

}  // namespace
}  // namespace tidedeck::transaction
