// The wallet requests: moving gold between the purse and the bank, and the bank balance, through
// the money service. Rows in the order of the wallet table.

#include <string>
#include <utility>

#include "backend/micros/money/money.h"
#include "base/log/log.h"
#include "base/user/user_info.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/wallet.h"

namespace tidedeck::gatesink {

namespace money = micros::money;
using protocol::BankInOrOut_req;
using protocol::BankInOrOut_resp;

namespace {

constexpr BadData kBankBadData{"BankInAndOut_req Unmarshal data failed %v"};

// The answer of a move: the service's amounts as a record. Only a move the service made changes
// the session's amounts: after a failed or refused move they stay as they were.
struct SendBankMove {
  const char* failed_line;
  void operator()(const user& u, const std::string& msg, const money::BankResult& result) const {
    BankInOrOut_resp resp;
    std::tie(resp.RetCode, resp.Gold, resp.BankAmount, resp.OutMsg) = result;
    if (resp.RetCode != 1) {
      log::Debug(failed_line, resp);
    } else if (auto info = u.Info()) {
      info->SetUserGold(resp.Gold);
      info->SetUserBankamount(resp.BankAmount);
    }
    ReplyJson(u, msg, resp);
  }
};

void SendBankQuery(const user& u, const std::string& msg, const std::pair<std::int64_t, std::int64_t>& result) {
  BankInOrOut_resp resp;
  resp.RetCode = result.first;
  resp.BankAmount = result.second;
  if (resp.RetCode != 1) log::Debug("user.bankQuery failed %v", resp);
  ReplyJson(u, msg, resp);
}

}  // namespace

void RegisterWallet(Routes& r) {
  // The request's ServerName is read but not passed on; the server name and address go empty.
  r.Exact("bankIn", Decoded<BankInOrOut_req>(
                        kBankBadData,
                        [](user& u, BankInOrOut_req q) { return money::BankIn(u.getUserId(), q.Amount, q.GameID, "", ""); },
                        SendBankMove{"user.bankIn failed %v"}));
  r.Exact("bankOut", Decoded<BankInOrOut_req>(
                         kBankBadData,
                         [](user& u, BankInOrOut_req q) { return money::BankOut(u.getUserId(), q.Amount, q.GameID, "", ""); },
                         SendBankMove{"user.bankOut failed %v"}));
  r.Exact("bankQuery", Plain([](user& u) { return money::BankQuery(u.getUserId()); }, SendBankQuery));
}

}  // namespace tidedeck::gatesink
