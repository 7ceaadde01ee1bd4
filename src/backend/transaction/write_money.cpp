/*
 * Writes balance changes, the player's game status and bet records through stored procedures. The
 * three balance writes share WriteMoney, which builds one parameter list, reads the answer row
 * through detail::Query and reports both the row and whether the result is in doubt; the public
 * functions reshape that answer for their callers. The status update uses the same guarded Query
 * but ignores its rows. Bet records take another path: the values are copied into a shared record,
 * and a separate task runs its DoAction while the caller goes on.
 */
#include "backend/transaction/write_money.h"

#include "backend/transaction/shape.h"
#include "base/runtime/runtime.h"
#include "base/utils/stack.h"
#include "base/utils/task.h"

namespace tidedeck::transaction {

// The answer of a money write. The writes below hold it in their coroutine frames, so it is not
// file-local (HACKING.md, "Unity build").
namespace write_money_detail {

// One answer row in column order: balance is column 0, code column 1 and modify column 2. modify
// stays 0 for the procedures that do not return it.
struct MoneyRow {
  std::int64_t balance = 0, code = 0, modify = 0;
};

// Keeps "no row" apart from "a row of zeros". An empty row with unknown false means that the call
// ended without a readable row and without doubt about whether it was applied.
struct MoneyAnswer {
  std::optional<MoneyRow> row;  // when one came and was read whole
  // The call went out and no answer came back, or one came that could not be read: either
  // way the database may have applied the write.
  bool unknown = false;
};

}  // namespace write_money_detail

namespace {

using write_money_detail::MoneyAnswer;
using write_money_detail::MoneyRow;

// The three money writes: one statement shape, Balance and RetCode (and ModifyAmount) as outputs.
// Gives the row when one came and was read whole.
asio::awaitable<MoneyAnswer> WriteMoney(std::string proc, bool with_modify, std::int64_t userID,
                                                    std::int64_t gameID, std::int64_t amount, std::int64_t tax,
                                                    std::int64_t status, std::int64_t scoreType, std::string srcName,
                                                    std::string userIP) {
  // The outputs come last, in the order in which the reader below takes the columns. A change of
  // order here has to be matched in that reader, since it goes by position and not by name.
  std::vector<database::Parameter> params{
      sql::Int("@UserID", userID),
      sql::NVarChar("@SourceName", 64, std::move(srcName)),
      sql::VarChar("@GameID", 64, gameID),  // the number's digits inside quotes
      sql::BigInt("@Amount", amount),
      sql::BigInt("@Tax", tax),
      sql::TinyInt("@Status", status),
      sql::VarChar("@IPAddress", 16, std::move(userIP)),
      sql::Int("@Type", scoreType),
      sql::Output(sql::BigInt("@Balance", 0)),
      sql::Output(sql::TinyInt("@RetCode", 0)),
  };
  // Appended after @RetCode so that it lines up with column 2; the other procedures are not sent
  // this parameter.
  if (with_modify) params.push_back(sql::Output(sql::BigInt("@ModifyAmount", 0)));
  MoneyRow row;
  Error call_error;
  auto st = sql::Proc(std::move(proc), std::move(params));
  // The reader captures row and with_modify by reference. Both live in this coroutine's frame,
  // which stays in place until the awaited Query has finished with them.
  Outcome got = co_await detail::Query(
      std::move(st), detail::kDoActionRecover,
      [&](const Columns& c) {
        c.Read({&row.balance, &row.code});
        // Read only on request: a two-column row has no index 2, and asking for it would raise a
        // Fault and turn a readable answer into kFault.
        if (with_modify) row.modify = c.Integer(2);
      },
      false, &call_error);
  MoneyAnswer answer;
  // A fault counts as doubt because the statement may already have run when its row proved
  // unreadable. For example, a row whose second column is not an int64 gives kFault, so unknown is
  // true and the row stays empty.
  answer.unknown = call_error.Unanswered() || got == Outcome::kFault;
  // After a fault the local row may be half filled, say with balance set and code still 0, so it
  // is passed on only when the whole read succeeded.
  if (got == Outcome::kRead) answer.row = row;
  co_return answer;
}

// Turns the answer into the caller's result, with RetCode 1 as the only success. A row with
// balance 500 and code 1 gives ok with Balance 500; code 3 gives ok false but keeps RetCode 3 and
// Balance 500. Without a row only unknown carries information, and the numbers stay 0.
WriteResult Written(const MoneyAnswer& answer) {
  WriteResult r;
  r.unknown = answer.unknown;
  if (!answer.row) return r;
  r.RetCode = answer.row->code;
  r.Balance = answer.row->balance;
  r.ok = r.RetCode == 1;
  return r;
}

}  // namespace

// Passes false for with_modify, so two output columns are expected. The strings are moved along
// because WriteMoney keeps its own copies in its frame across the await.
asio::awaitable<WriteResult> WriteMoneySync(std::int64_t userID, std::int64_t gameID, std::int64_t amount,
                                            std::int64_t tax, std::int64_t status, std::int64_t scoreType,
                                            std::string srcName, std::string userIP) {
  co_return Written(co_await WriteMoney("Game_Money_WriteMoney", false, userID, gameID, amount, tax, status, scoreType,
                                        std::move(srcName), std::move(userIP)));
}

// Differs from WriteMoneySync only in the procedure, so both must accept the same parameters and
// answer with the same first two columns.
asio::awaitable<WriteResult> WriteChipSync(std::int64_t userID, std::int64_t gameID, std::int64_t amount,
                                           std::int64_t tax, std::int64_t status, std::int64_t scoreType,
                                           std::string srcName, std::string userIP) {
  co_return Written(co_await WriteMoney("Game_Chip_Write", false, userID, gameID, amount, tax, status, scoreType,
                                        std::move(srcName), std::move(userIP)));
}

asio::awaitable<ModifyResult> WriteMoneySyncWithModifyAmount(std::int64_t userID, std::int64_t gameID,
                                                             std::int64_t amount, std::int64_t tax, std::int64_t status,
                                                             std::int64_t scoreType, std::string srcName,
                                                             std::string userIP) {
  // true adds the third output and its read. A row of balance 500, code 1 and modify -20 comes
  // back as {500, -20}.
  auto answer = co_await WriteMoney("Game_Money_WriteMoney_GetModifyAmount", true, userID, gameID, amount, tax,
                                    status, scoreType, std::move(srcName), std::move(userIP));
  if (!answer.row) co_return ModifyResult{};
  co_return ModifyResult{answer.row->balance, answer.row->modify};
}

asio::awaitable<void> Trans_SetGameStatus(std::int64_t userID, std::int64_t gameID, std::int64_t isOnline,
                                          std::string serverName, bool isChipRoom) {
  // Checked before the statement is built, so id 0 never reaches the database.
  if (userID == 0) {
    log::Release("%s", utils::Stack());
    co_return;
  }
  auto st = sql::Proc("Game_AllUser_SetGameStatus", {
                                                        sql::Int("@UserID", userID),
                                                        sql::VarChar("@GameID", 64, gameID),
                                                        sql::NVarChar("@ServerName", 32, serverName),
                                                        sql::TinyInt("@IsOnline", isOnline),
                                                        sql::Int("@IsChip", isChipRoom ? 1 : 0),
                                                    });
  // The null reader skips the rows, and the outcome is dropped: a fault is logged by Guard, but
  // the caller is not told.
  co_await detail::Query(std::move(st), detail::kRecoverErrRelease, nullptr);
}

asio::awaitable<void> trans_write_bet_record::DoAction(CompletionQueue) {
  // IsChip changes only the procedure name, so both procedures have to take this same list.
  // Several fields travel under other names: BetDesc as @BetZone, WinAmount as @ResultAmount,
  // ResultDesc as @ResultZone, WinRate as @Odds and RoomName as @ServerName.
  auto st = sql::Proc(IN.IsChip ? "Game_ChipBetRecord_Write" : "Game_BetRecord_Write",
                      {
                          sql::Int("@UserID", IN.UserID),
                          sql::Int("@GameID", IN.GameID),
                          sql::Int("@BetSecBefore", IN.BetSecBefore),
                          sql::BigInt("@BetAmount", IN.BetAmount),
                          sql::VarChar("@BetZone", 512, IN.BetDesc),
                          sql::BigInt("@ResultAmount", IN.WinAmount),
                          sql::VarChar("@ResultZone", 1024, IN.ResultDesc),
                          sql::BigInt("@Tax", IN.Tax),
                          sql::Decimal("@Odds", IN.WinRate),
                          sql::VarChar("@TransType", 32, IN.TransType),
                          sql::VarChar("@IpAddress", 16, IN.IpAddress),
                          sql::NVarChar("@ServerName", 32, IN.RoomName),
                      });
  co_await detail::Center().ExecSql(st.GenSql());
}

namespace {

// Takes the strings by value and moves them into a heap record, so the task depends on nothing the
// caller owns once this returns. IN.TimeStamp is left at 0.
void StartBetRecord(bool chip, std::int64_t userID, std::int64_t gameID, std::string userIP, std::int64_t betAmount,
                    std::int64_t winAmount, std::int64_t tax, double winRate, std::string betDesc,
                    std::string resultDesc, std::int64_t betSecBefore, std::string transType, std::string roomName) {
  auto t = newTransWriteBetRecord();
  auto& in = t->IN;
  in.UserID = userID;
  in.GameID = gameID;
  in.IpAddress = std::move(userIP);
  in.BetAmount = betAmount;
  in.WinAmount = winAmount;
  in.Tax = tax;
  in.WinRate = winRate;
  in.BetDesc = std::move(betDesc);
  in.ResultDesc = std::move(resultDesc);
  in.BetSecBefore = betSecBefore;
  in.TransType = std::move(transType);
  in.RoomName = std::move(roomName);
  in.IsChip = chip;
  // The record is passed as an argument and not captured: a coroutine copies its parameters into
  // its frame, but reaches captures through the lambda object, which is gone after this statement.
  // The shared_ptr in the frame thus keeps the record alive until DoAction ends.
  utils::Go(
      runtime::Default().Next().get_executor(),
      [](std::shared_ptr<trans_write_bet_record> t) -> asio::awaitable<void> { co_await t->DoAction(); }(std::move(t)),
      "trans_write_bet_record");
}

}  // namespace

// Returns nothing, so the caller learns neither when the write is done nor whether it succeeded.
void WriteBetRecordAction(std::int64_t userID, std::int64_t gameID, std::string userIP, std::int64_t betAmount,
                          std::int64_t winAmount, std::int64_t tax, double winRate, std::string betDesc,
                          std::string resultDesc, std::int64_t betSecBefore, std::string transType,
                          std::string roomName) {
  StartBetRecord(false, userID, gameID, std::move(userIP), betAmount, winAmount, tax, winRate, std::move(betDesc),
                 std::move(resultDesc), betSecBefore, std::move(transType), std::move(roomName));
}

void WriteChipBetRecordAction(std::int64_t userID, std::int64_t gameID, std::string userIP, std::int64_t betAmount,
                              std::int64_t winAmount, std::int64_t tax, double winRate, std::string betDesc,
                              std::string resultDesc, std::int64_t betSecBefore, std::string transType,
                              std::string roomName) {
  // true selects "Game_ChipBetRecord_Write" in DoAction; the rest matches WriteBetRecordAction.
  StartBetRecord(true, userID, gameID, std::move(userIP), betAmount, winAmount, tax, winRate, std::move(betDesc),
                 std::move(resultDesc), betSecBefore, std::move(transType), std::move(roomName));
}

}  // namespace tidedeck::transaction
