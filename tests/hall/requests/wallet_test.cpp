// The wallet requests against the fake money service, the core service and the account
// database.

#include <chrono>
#include <ctime>

#include "backend/micros/money/money.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Resp;
using handlertable::Row;
namespace money = micros::money;
namespace db = testkit::db;

// Plays wallet requests through the hall's handlers as table rows. A row gives the request's name
// and Data, scripts a backend answer or failure or rules the call out, and states the expected
// reply, log lines and closing check. Rows in one Run list share a session, so the amounts one row
// leaves are the next row's start, and their order matters. Moved and CashPage build scripted
// answers; Amounts and AskedForNow are checks run through Then. An expected call may name just
// some fields, for example where a time cannot be known beforehand.
money::Response_BankInOrOut Moved(std::int64_t code, std::int64_t gold, std::int64_t bank, std::string out = "") {
  money::Response_BankInOrOut r;
  r.RetCode = code;
  r.Gold = gold;
  r.BankAmount = bank;
  r.OutMsg = std::move(out);
  return r;
}

// The session's gold and bank amount after a row.
auto Amounts(std::int64_t gold, std::int64_t bank) {
  // Captures by value because the row runs this check after Amounts has returned; references to
  // its parameters would dangle by then.
  return [=](handlertable::HandlerTable& t) {
    auto info = t.Record();
    // ASSERT leaves the lambda at once, so a missing record fails the row instead of being
    // dereferenced below. It needs a function that returns void, which this lambda does.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetUserGold(), gold);
    EXPECT_EQ(info->GetUserBankamount(), bank);
  };
}

class WalletTable : public handlertable::HandlerTable {};

// The session takes its figures from the service's answer and does no arithmetic of its own:
// bankIn of 5000 on 500/500 ends at 480/520 because the scripted refusal says so. RetCode 1 is
// success, and the scripted 0 and 2 add a "failed" line. From the lost move on, the session stays
// at 470/530, and the balance rows prove that an answer of 999/250 does not reach it.
TEST_F(WalletTable, BankRequests) {
  // The figures are those of the scripted answer, 1, 400 and 600; the GameID of the request is not
  // echoed.
  const std::string kMoved = R"({"RetCode":1,"Gold":400,"BankAmount":600,"OutMsg":""})";
  // The limit in the 65000-byte row is 1.1 x 1024 rounded down. Its message takes 39 bytes of
  // text, 1024 of data and 16 of "...(65000 bytes)", 1079 together, which leaves 47 for the rest
  // of the line.
  Run({
      // Keys in any case; the request's server name is not passed on.
      Row("bankIn", R"({"amount":600,"GameID":3,"ServerName":"s1"})")
          .Rpc("money", "BankIn", R"({"UserId":101,"Amount":600,"GameID":3,"ServerName":"","IpAddress":""})",
               Moved(1, 400, 600))
          .Replies(kMoved)
          .Then(Amounts(400, 600)),
      Row("bankOut", R"({"Amount":100})")
          .Rpc("money", "BankOut", R"({"UserId":101,"Amount":100,"GameID":0})", Moved(1, 500, 500))
          .Replies(R"({"RetCode":1,"Gold":500,"BankAmount":500,"OutMsg":""})")
          .Then(Amounts(500, 500)),
      // A refused move still reports the amounts the service holds: the session takes them.
      Row("bankIn", R"({"Amount":5000})")
          .Rpc("money", "BankIn", R"({"Amount":5000})", Moved(0, 480, 520, "not enough gold"))
          .Replies(R"({"RetCode":0,"Gold":480,"BankAmount":520,"OutMsg":"not enough gold"})")
          .Logs("[D]user.bankIn failed {0 480 520 not enough gold}")
          .Then(Amounts(480, 520)),
      Row("bankOut", R"({"Amount":900})")
          .Rpc("money", "BankOut", R"({"Amount":900})", Moved(2, 470, 530))
          .Replies(R"({"RetCode":2,"Gold":470,"BankAmount":530,"OutMsg":""})")
          .Logs("[D]user.bankOut failed {2 470 530 }")
          .Then(Amounts(470, 530)),
      // A lost move leaves the session's amounts as they were.
      Row("bankOut", R"({"Amount":10})")
          .RpcDrops("money", "BankOut", R"({"Amount":10})")
          .Replies(R"({"RetCode":0,"Gold":0,"BankAmount":0,"OutMsg":""})")
          .Logs("[D]user.bankOut failed {0 0 0 }")
          .Then(Amounts(470, 530)),
      // Data that does not decode is answered with its own text; nothing is called.
      Row("bankIn", "not json")
          .NoRpc("money", "BankIn")
          .Replies("BankInAndOut_req Unmarshal data failed not json")
          .Logs("[R]BankInAndOut_req Unmarshal data failed not json"),
      Row("bankOut", R"({"Amount":"many"})")
          .NoRpc("money", "BankOut")
          .Replies(R"(BankInAndOut_req Unmarshal data failed {"Amount":"many"})"),
      // 64 KiB of Data: the reply carries it all, the line its first 1024 bytes (1.1 KiB lines).
      Row("bankIn", std::string(65000, 'z'))
          .NoRpc("money", "BankIn")
          .Replies("BankInAndOut_req Unmarshal data failed " + std::string(65000, 'z'))
          .Logs("[R]BankInAndOut_req Unmarshal data failed " + std::string(1024, 'z') + "...(65000 bytes)")
          .LinesAtMost(1126),
      // The balance: the bank amount only, and the session stores nothing.
      Row("bankQuery", "ignored")
          .Rpc("money", "BankQuery", R"({"UserId":101})", Moved(1, 999, 250))
          .Replies(R"({"RetCode":1,"Gold":0,"BankAmount":250,"OutMsg":""})")
          .Then(Amounts(470, 530)),
      Row("bankQuery", "")
          .Rpc("money", "BankQuery", R"({"UserId":101})", Moved(2, 0, 0))
          .Replies(R"({"RetCode":2,"Gold":0,"BankAmount":0,"OutMsg":""})")
          .Logs("[D]user.bankQuery failed {2 0 0 }"),
  });
}

// The count is passed separately because it is the total over all pages, not the size of the list.
// With 21 records and 20 to a page, page 2 holds one, which is what the first cash-log row
// scripts.
money::Response_CashLog CashPage(std::int64_t count, std::vector<money::CashInfo> list) {
  money::Response_CashLog r;
  r.RecordCount = count;
  r.List = std::move(list);
  return r;
}

// The last cash-log call asked from now to now (local time, to the second).
void AskedForNow(handlertable::HandlerTable& t) {
  // The call wanted is the last one recorded, so this check has to run straight after its own row,
  // before another request adds a call.
  auto calls = t.host().Calls();
  // Calling back() on an empty list is undefined, so the test stops here if nothing was called.
  ASSERT_FALSE(calls.empty());
  // The times depend on when the test runs, so the row's expected call leaves them out and they
  // are read from the decoded request here.
  const auto q = calls.back().Decode<money::Request_CashLog>();
  // The request did give a BeginTime, 2024-01-01. Equality therefore shows that it was replaced as
  // well, and not just the missing EndTime filled in.
  EXPECT_EQ(q.BeginTime, q.EndTime);
  std::tm tm{};
  // strptime returns null when the text does not fit the format, but it accepts text left over
  // after the seconds.
  ASSERT_NE(strptime(q.EndTime.c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr) << q.EndTime;
  // The full form has 19 characters, 10 for the date, a space and 8 for the time, so this catches
  // trailing text such as a fraction or a zone.
  ASSERT_EQ(q.EndTime.size(), 19u) << q.EndTime;
  // Lets mktime work out whether daylight saving applies. The 0 left by the initialiser would mean
  // standard time and put the result an hour off in summer.
  tm.tm_isdst = -1;
  // mktime reads the fields as local time, so a handler that wrote UTC would miss by the zone's
  // offset wherever that is not zero.
  const auto sent = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  // Dropping the fraction already puts the sent time up to a second behind the clock; the rest of
  // the five seconds is room for a slow run.
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - sent), std::chrono::seconds(5)) << q.EndTime;
}

// Both requests decode into the same CashList_req, as their error texts show, and share the page
// defaults: a PageIndex that is absent or -1 goes out as 1, and a PageSize that is absent, 0 or -5
// as 50. Text that does not decode is answered with the decoder's own message and no call is made.
TEST_F(WalletTable, CashAndFinanceLogs) {
  // An empty list is written as null, not as []. The two lost calls give the same reply as a page
  // without records, so a client cannot tell them apart.
  const std::string kEmpty = R"({"RecordCount":0,"List":null})";
  money::Response_FinanceLog finance;
  // Differs from the list's single entry on purpose: the reply must carry the service's count, not
  // one taken from the list.
  finance.RecordCount = 7;
  finance.List = {{"2024-02-01 09:00:00", 2, 30000, "done"}};
  Run({
      Row("cashLog", R"({"BeginTime":"2024-01-01 00:00:00","EndTime":"2024-01-31 23:59:59","PageIndex":2,"PageSize":20})")
          .Rpc("money", "CashLog",
               R"({"UserId":101,"BeginTime":"2024-01-01 00:00:00","EndTime":"2024-01-31 23:59:59","PageIndex":2,"PageSize":20})",
               CashPage(21, {{"bank in", -100, 900, "2024-01-02 10:00:00"}}))
          .Replies(R"({"RecordCount":21,"List":[{"Desc":"bank in","Amount":-100,"Balance":900,"Date":"2024-01-02 10:00:00"}]})"),
      // One time missing: both become now; a page size below 1 becomes 50.
      Row("cashLog", R"({"BeginTime":"2024-01-01 00:00:00","PageSize":-5})")
          .Rpc("money", "CashLog", R"({"PageIndex":1,"PageSize":50})", money::Response_CashLog{})
          .Replies(kEmpty)
          .Then(AskedForNow),
      Row("cashLog", "{}").RpcDrops("money", "CashLog", R"({"PageIndex":1,"PageSize":50})").Replies(kEmpty),
      Row("cashLog", R"({"PageIndex":"two"})")
          .NoRpc("money", "CashLog")
          .Replies("cashLog unmarshal fail json: cannot unmarshal string into Go struct field CashList_req.PageIndex of type int")
          .Logs("[R]cashLog unmarshal fail json: cannot unmarshal string"),
      // The finance log takes the page only.
      Row("financeLog", R"({"BeginTime":"2024-01-01 00:00:00","PageIndex":3,"PageSize":10})")
          .Rpc("money", "FinanceLog", R"({"UserId":101,"BeginTime":"","EndTime":"","PageIndex":3,"PageSize":10})",
               finance)
          .Replies(R"({"RecordCount":7,"List":[{"Crdate":"2024-02-01 09:00:00","Type":2,"Amount":30000,"State":"done"}]})"),
      Row("financeLog", R"({"PageIndex":-1,"PageSize":0})")
          .RpcDrops("money", "FinanceLog", R"({"PageIndex":1,"PageSize":50})")
          .Replies(kEmpty),
      Row("financeLog", "[]")
          .NoRpc("money", "FinanceLog")
          .Replies("financeLog unmarshal fail json: cannot unmarshal array into Go value of type protocol.CashList_req")
          .Logs("[R]financeLog unmarshal fail"),
  });
}

// The sender's id and address come from the session, so the request names just the receiver and
// the amount. A refusal passes on the service's ErrMsg, while a lost call gets "server error". A
// lost log request, by contrast, is answered with empty text.
TEST_F(WalletTable, GoldTransfers) {
  money::Response_Transfer done;
  done.RetCode = 1;
  // Neither StillAmount nor RetCode shows up in the reply, which carries Success and ErrMsg alone.
  done.StillAmount = 500;
  done.Success = true;
  // Success keeps its default here, and the expected reply shows that this reads as false.
  money::Response_Transfer refused;
  refused.ErrMsg = "not enough gold";
  money::Response_GoldTransferLog log_text;
  // This is JSON held in a string. The reply must be the bare text, neither quoted nor escaped
  // again, and the same answer serves the log row and the settings row.
  log_text.Data = R"([{"AcceptUserID":102}])";
  Run({
      // The receiver and amount of the request, the player's own id and address.
      Row("transferGold", R"({"toUserId":102,"Amount":500})")
          .Rpc("money", "GoldTransfer", R"({"UserId":101,"ToUserId":102,"Amount":500,"IpAddress":"127.0.0.1"})", done)
          .Replies(R"({"Success":true,"ErrMsg":""})"),
      Row("transferGold", R"({"ToUserID":102,"Amount":5000000})")
          .Rpc("money", "GoldTransfer", R"({"Amount":5000000})", refused)
          .Replies(R"({"Success":false,"ErrMsg":"not enough gold"})")
          .Logs("[D]user.transfer failed not enough gold"),
      Row("transferGold", R"({"ToUserID":102,"Amount":1})")
          .RpcDrops("money", "GoldTransfer", R"({"Amount":1})")
          .Replies(R"({"Success":false,"ErrMsg":"server error"})")
          .Logs("[D]user.transfer failed server error"),
      Row("transferGold", R"({"ToUserID":"bob"})")
          .NoRpc("money", "GoldTransfer")
          .Replies("transfer unmarshal fail json: cannot unmarshal string into Go struct field Transfer_req.ToUserID of type int")
          .Logs("[R]transfer unmarshal fail"),
      // The log and the settings pass through as the service wrote them.
      Row("goldTransferLog", "ignored")
          .Rpc("money", "GetGoldTransferLog", R"({"UserId":101,"Days":0})", log_text)
          .Replies(R"([{"AcceptUserID":102}])"),
      Row("goldTransferLog", "").RpcDrops("money", "GetGoldTransferLog", R"({"UserId":101})").Replies(""),
      Row("goldTransferCfg", "")
          .Rpc("money", "GetGoldTransferConfig", R"({"UserId":101,"Days":0})", log_text)
          .Replies(R"([{"AcceptUserID":102}])"),
  });
}

// Columns map to reply fields by position. The withdrawal row uses seven different numbers, so two
// swapped columns would show: 2 must arrive as SurchargeRate and 3 as StillFreeSurchargeTimes. A
// failed procedure still gets a well-formed reply, with a null list or zeros.
TEST_F(WalletTable, BankCardsAndWithdrawalLimits) {
  // The reply when the procedure fails: all fields are present and zero, so it reads the same as
  // real limits of zero.
  const std::string kNoLimits =
      R"({"SurchargeRate":0,"StillFreeSurchargeTimes":0,"StillTotalAmount":0,"StillDailyNoAuditAmount":0,)"
      R"("StillDailyNoAuditTimes":0,"StillDailyMaxTimes":0,"MinWithdrawAmount":0})";
  Run({
      // Every row is a card.
      Row("bankInfo", "")
          .Db("Pay_BankInfo_GetList", {"set @UserID=101", "exec Pay_BankInfo_GetList @UserID"},
              db::Rows({{db::Text("A"), db::Text("6222"), db::Text("B1"), db::Text("+1"), db::Text("a@x"), db::Text("S")},
                        {db::Text("A"), db::Text("6333"), db::Text("B2"), db::Text(""), db::Text(""), db::Text("")}}))
          .Replies(R"({"List":[{"RealName":"A","BankCard":"6222","BankName":"B1","Mobile":"+1","EMail":"a@x","Address":"S"},)"
                   R"({"RealName":"A","BankCard":"6333","BankName":"B2","Mobile":"","EMail":"","Address":""}]})"),
      // No card, or no answer: a null list.
      Row("bankInfo", "").Db("Pay_BankInfo_GetList", {"@UserID=101"}, db::NoRows()).Replies(R"({"List":null})"),
      Row("bankInfo", "").DbFails("Pay_BankInfo_GetList", {"@UserID=101"}).Replies(R"({"List":null})"),
      Row("withdrawInfo", "")
          .Db("WS_SarnepWithdraw_GetInfo", {"set @UserID=101"},
              db::Rows({{db::Int(2), db::Int(3), db::Int(500000), db::Int(100000), db::Int(4), db::Int(5), db::Int(1000)}}))
          .Replies(R"({"SurchargeRate":2,"StillFreeSurchargeTimes":3,"StillTotalAmount":500000,)"
                   R"("StillDailyNoAuditAmount":100000,"StillDailyNoAuditTimes":4,"StillDailyMaxTimes":5,)"
                   R"("MinWithdrawAmount":1000})"),
      Row("withdrawInfo", "").DbFails("WS_SarnepWithdraw_GetInfo", {"@UserID=101"}).Replies(kNoLimits),
  });
}

// The reply is the Data of the core's answer whatever the code; a code other than 1 just adds a
// log line. The page rules differ by request: betlist sends 0 and 0 as they are, gameHistory turns
// them into 1 and 50 but lets -2 and -5 through. gameHistory also drops the request's GameID, so 9
// goes out as 0. For getGameCount empty Data is valid and skips decoding, whereas "7" is valid
// JSON but not an object and is refused.
TEST_F(WalletTable, BetAndGameHistory) {
  Run({
      Row("betlist", R"({"GameID":50,"Days":7,"PageIndex":1,"PageSize":20,"BetZone":"red"})")
          .Core("BetList", R"({"UserId":101,"GameID":50,"Days":7,"PageIndex":1,"PageSize":20,"BetZone":"red"})",
                Resp(1, "[bets]"))
          .Replies("[bets]"),
      // No page defaults here; the Data of a refusal is still the reply.
      Row("betlist", "{}")
          .Core("BetList", R"({"PageIndex":0,"PageSize":0})", Resp(0, "busy"))
          .Replies("busy")
          .Logs("[D]user.betList failed {0 [] busy}"),
      Row("betlist", "{}").CoreFails("BetList", "{}").Replies("").Logs("[D]user.betList failed {0 [] }"),
      Row("betlist", R"({"Days":"7"})")
          .NoCall("BetList")
          .Replies("betlist unmarshal fail json: cannot unmarshal string into Go struct field BetList_req.Days of type int")
          .Logs("[R]betlist unmarshal fail"),
      // The page only; 0 becomes 1 and 50, other values stay.
      Row("gameHistory", R"({"GameID":9,"PageIndex":0,"PageSize":0})")
          .Core("GameHistory", R"({"UserId":101,"GameID":0,"PageIndex":1,"PageSize":50})", Resp(1, "[games]"))
          .Replies("[games]"),
      Row("gameHistory", R"({"PageIndex":-2,"PageSize":-5})")
          .Core("GameHistory", R"({"PageIndex":-2,"PageSize":-5})", Resp(3, ""))
          .Replies("")
          .Logs("[D]user.gameHistory failed {3 [] }"),
      Row("gameHistory", "bad")
          .NoCall("GameHistory")
          .Replies("gameHistory unmarshal fail invalid character at offset 0 looking for beginning of value")
          .Logs("[R]gameHistory unmarshal fail"),
      // Empty Data counts the player's own games, a request another player's.
      Row("getGameCount", "").Core("GetGameCount", R"({"UserId":101,"GameID":0})", Resp(1, "12")).Replies("12"),
      Row("getGameCount", R"({"UserID":7})")
          .Core("GetGameCount", R"({"UserId":7,"GameID":0})", Resp(2, ""))
          .Replies("")
          .Logs("[D]user.getGameCount failed {2 [] }"),
      Row("getGameCount", "7")
          .NoCall("GetGameCount")
          .Replies("getGameCount unmarshal fail json: cannot unmarshal number into Go value of type protocol.GetGameCount_req")
          .Logs("[R]getGameCount unmarshal fail"),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
