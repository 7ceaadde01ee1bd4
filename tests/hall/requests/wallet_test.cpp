// The wallet requests against the fake money service.

#include "backend/micros/money/money.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Row;
namespace money = micros::money;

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
  return [=](handlertable::HandlerTable& t) {
    auto info = t.Record();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetUserGold(), gold);
    EXPECT_EQ(info->GetUserBankamount(), bank);
  };
}

class WalletTable : public handlertable::HandlerTable {};

TEST_F(WalletTable, BankRequests) {
  const std::string kMoved = R"({"RetCode":1,"Gold":400,"BankAmount":600,"OutMsg":""})";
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
      // A refused move and a lost one leave the session's amounts as they were.
      Row("bankIn", R"({"Amount":5000})")
          .Rpc("money", "BankIn", R"({"Amount":5000})", Moved(0, 0, 0, "not enough gold"))
          .Replies(R"({"RetCode":0,"Gold":0,"BankAmount":0,"OutMsg":"not enough gold"})")
          .Logs("[D]user.bankIn failed {0 0 0 not enough gold}")
          .Then(Amounts(500, 500)),
      Row("bankOut", R"({"Amount":10})")
          .RpcDrops("money", "BankOut", R"({"Amount":10})")
          .Replies(R"({"RetCode":0,"Gold":0,"BankAmount":0,"OutMsg":""})")
          .Logs("[D]user.bankOut failed {0 0 0 }")
          .Then(Amounts(500, 500)),
      // Data that does not decode is answered with its own text; nothing is called.
      Row("bankIn", "not json")
          .NoRpc("money", "BankIn")
          .Replies("BankInAndOut_req Unmarshal data failed not json")
          .Logs("[R]BankInAndOut_req Unmarshal data failed not json"),
      Row("bankOut", R"({"Amount":"many"})")
          .NoRpc("money", "BankOut")
          .Replies(R"(BankInAndOut_req Unmarshal data failed {"Amount":"many"})"),
      // The balance: the bank amount only, and the session stores nothing.
      Row("bankQuery", "ignored")
          .Rpc("money", "BankQuery", R"({"UserId":101})", Moved(1, 999, 250))
          .Replies(R"({"RetCode":1,"Gold":0,"BankAmount":250,"OutMsg":""})")
          .Then(Amounts(500, 500)),
      Row("bankQuery", "")
          .Rpc("money", "BankQuery", R"({"UserId":101})", Moved(2, 0, 0))
          .Replies(R"({"RetCode":2,"Gold":0,"BankAmount":0,"OutMsg":""})")
          .Logs("[D]user.bankQuery failed {2 0 0 }"),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
