// "bankIn", "bankOut", "bankQuery": moving gold between the purse and the bank, and the bank
// balance, through the money service.

#include <string>
#include <utility>

#include "backend/micros/money/money.h"
#include "base/log/log.h"
#include "base/user/user_info.h"
#include "hall/gatesink/dispatch.h"
#include "hall/gatesink/handlers.h"
#include "hall/protocol/wallet.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace money = micros::money;

namespace {

constexpr BadData kBankBadData{"BankInAndOut_req Unmarshal data failed %v"};

using BankCall = asio::awaitable<money::BankResult> (*)(std::int64_t, std::int64_t, std::int64_t, std::string,
                                                       std::string, Error*);

// One move; failedLine is the debug line of a move the service did not make.
asio::awaitable<void> bankMove(user& u, std::string msg, std::string data, BankCall call, const char* failedLine) {
  protocol::BankInOrOut_req req;
  if (!DecodeRequest(u, msg, data, req, kBankBadData)) co_return;
  Error err;
  auto [code, gold, bank, out] = co_await call(u.getUserId(), req.Amount, req.GameID, "", "", &err);
  protocol::BankInOrOut_resp resp;
  resp.RetCode = code;
  resp.Gold = gold;
  resp.BankAmount = bank;
  resp.OutMsg = std::move(out);
  if (resp.RetCode != 1) log::Debug(failedLine, resp);
  // Only a move the service made changes the session's amounts: after a failed or refused
  // move they stay as they were.
  if (!err && resp.RetCode == 1) {
    if (auto info = u.Info()) {
      info->SetUserGold(resp.Gold);
      info->SetUserBankamount(resp.BankAmount);
    }
  }
  ReplyJson(u, msg, resp);
}

asio::awaitable<void> bankQuery(user& u, std::string msg, std::string) {
  auto [code, bank] = co_await money::BankQuery(u.getUserId());
  protocol::BankInOrOut_resp resp;
  resp.RetCode = code;
  resp.BankAmount = bank;
  if (resp.RetCode != 1) log::Debug("user.bankQuery failed %v", resp);
  ReplyJson(u, msg, resp);
}

}  // namespace

void RegisterBank(Routes& r) {
  r.Exact("bankIn", [](user& u, std::string msg, std::string data) {
    return bankMove(u, std::move(msg), std::move(data), &money::BankIn, "user.bankIn failed %v");
  });
  r.Exact("bankOut", [](user& u, std::string msg, std::string data) {
    return bankMove(u, std::move(msg), std::move(data), &money::BankOut, "user.bankOut failed %v");
  });
  r.Exact("bankQuery", bankQuery);
}

}  // namespace tidedeck::gatesink
