// The wallet requests: moving gold between the purse and the bank, the bank balance, the cash and
// finance logs, gold transfers between players, the bank cards and withdrawal limits, and the
// bet and game history. Rows in the order of the wallet table.

#include <string>
#include <utility>

#include "backend/coreservice/command.h"
#include "backend/micros/money/money.h"
#include "backend/transaction/account.h"
#include "base/common/time.h"
#include "base/log/log.h"
#include "base/user/user_info.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/wallet.h"

namespace tidedeck::gatesink {

namespace money = micros::money;
using protocol::BankInOrOut_req;
using protocol::BankInOrOut_resp;
using protocol::BetList_req;
using protocol::CashList_req;
using protocol::GetGameCount_req;
using protocol::Transfer_req;
using protocol::Transfer_resp;

// The kit's coroutine frames hold the answers and results of these rows, so their types are
// not file-local (kit.h).
namespace wallet_detail {

// A bank move and whether the money service answered it.
struct BankMove {
  money::BankResult result;
  bool answered = false;
};

// The answer of a move: the service's amounts as a record. Every answered move, refused or not,
// gives the session the amounts the service reported; after a failed call the session keeps its
// own.
struct SendBankMove {
  const char* failed_line;
  void operator()(const user& u, const std::string& msg, const BankMove& move) const {
    BankInOrOut_resp resp;
    std::tie(resp.RetCode, resp.Gold, resp.BankAmount, resp.OutMsg) = move.result;
    if (resp.RetCode != 1) log::Debug(failed_line, resp);
    auto info = u.Info();
    if (move.answered && info) {
      info->SetUserGold(resp.Gold);
      info->SetUserBankamount(resp.BankAmount);
    }
    ReplyJson(u, msg, resp);
  }
};

// A page of a log as {RecordCount, List}; the list is null when there is none (also after a
// failed call).
template <class Page>
struct SendLogPage {
  template <class List>
  void operator()(const user& u, const std::string& msg, const std::pair<std::int64_t, List>& result) const {
    Page page;
    page.RecordCount = result.first;
    page.List = result.second;
    ReplyJson(u, msg, page);
  }
};

}  // namespace wallet_detail

namespace {

constexpr BadData kBankBadData{"BankInAndOut_req Unmarshal data failed %v"};
constexpr BadData kCashLogBad{"cashLog unmarshal fail %v", BadData::Fill::kError};
constexpr BadData kFinanceLogBad{"financeLog unmarshal fail %v", BadData::Fill::kError};
constexpr BadData kTransferBad{"transfer unmarshal fail %v", BadData::Fill::kError};
constexpr BadData kBetListBad{"betlist unmarshal fail %v", BadData::Fill::kError};
constexpr BadData kGameHistoryBad{"gameHistory unmarshal fail %v", BadData::Fill::kError};
constexpr BadData kGameCountBad{"getGameCount unmarshal fail %v", BadData::Fill::kError};

using BankMoveStub = boost::asio::awaitable<money::BankResult> (*)(std::int64_t, std::int64_t, std::int64_t,
                                                                   std::string, std::string, Error*);

boost::asio::awaitable<wallet_detail::BankMove> MoveBank(BankMoveStub stub, std::int64_t userId,
                                                           std::int64_t amount, std::int64_t gameId) {
  Error call_error;
  std::string server_name, ip;
  wallet_detail::BankMove move;
  move.result = co_await stub(userId, amount, gameId, std::move(server_name), std::move(ip), &call_error);
  move.answered = !call_error;
  co_return move;
}

void SendBankQuery(const user& u, const std::string& msg, const std::pair<std::int64_t, std::int64_t>& result) {
  BankInOrOut_resp resp;
  resp.RetCode = result.first;
  resp.BankAmount = result.second;
  if (resp.RetCode != 1) log::Debug("user.bankQuery failed %v", resp);
  ReplyJson(u, msg, resp);
}

// The log pages start at 1 and hold 50 entries unless the request asks for more than 0.
void LogPageDefaults(CashList_req& q) {
  if (q.PageIndex <= 0) q.PageIndex = 1;
  if (q.PageSize <= 0) q.PageSize = 50;
}

void SendTransfer(const user& u, const std::string& msg, const std::pair<bool, std::string>& result) {
  Transfer_resp resp;
  resp.Success = result.first;
  resp.ErrMsg = result.second;
  if (!resp.Success) log::Debug("user.transfer failed %s", resp.ErrMsg);
  ReplyJson(u, msg, resp);
}

// The output record of a read transaction of the player's account.
template <class T>
boost::asio::awaitable<decltype(T::Out)> AccountOutput(std::shared_ptr<T> trans, std::int64_t userId) {
  trans->In.UserID = userId;
  co_await trans->DoAction();
  co_return trans->Out;
}

// Empty Data counts the player's own games; otherwise the request names the player.
boost::asio::awaitable<void> getGameCount(user& u, std::string msg, std::string data) {
  std::int64_t player = u.getUserId();
  if (!data.empty()) {
    GetGameCount_req q;
    if (!DecodeRequest(u, msg, data, q, kGameCountBad)) co_return;
    player = q.UserID;
  }
  auto resp = co_await coreservice::GetGameCount(player, 0);
  SendData{"user.getGameCount failed %v"}(u, msg, resp);
}

}  // namespace

void RegisterWallet(Routes& r) {
  using wallet_detail::SendBankMove;
  using wallet_detail::SendLogPage;
  // The request's ServerName is read but not passed on; the server name and address go empty.
  r.Exact("bankIn", Decoded<BankInOrOut_req>(
                        kBankBadData,
                        [](user& u, BankInOrOut_req q) { return MoveBank(&money::BankIn, u.getUserId(), q.Amount, q.GameID); },
                        SendBankMove{"user.bankIn failed %v"}));
  r.Exact("bankOut", Decoded<BankInOrOut_req>(
                         kBankBadData,
                         [](user& u, BankInOrOut_req q) { return MoveBank(&money::BankOut, u.getUserId(), q.Amount, q.GameID); },
                         SendBankMove{"user.bankOut failed %v"}));
  r.Exact("bankQuery", Plain([](user& u) { return money::BankQuery(u.getUserId()); }, SendBankQuery));
  // Without both times the log is asked from now to now.
  r.Exact("cashLog", Decoded<CashList_req>(
                         kCashLogBad,
                         [](user& u, CashList_req q) {
                           if (q.BeginTime.empty() || q.EndTime.empty()) q.BeginTime = q.EndTime = common::GetNowTimeStr();
                           LogPageDefaults(q);
                           return money::CashLog(u.getUserId(), q.BeginTime, q.EndTime, q.PageIndex, q.PageSize);
                         },
                         SendLogPage<money::Response_CashLog>{}));
  r.Exact("financeLog", Decoded<CashList_req>(
                            kFinanceLogBad,
                            [](user& u, CashList_req q) {
                              LogPageDefaults(q);
                              return money::FinanceLog(u.getUserId(), q.PageIndex, q.PageSize);
                            },
                            SendLogPage<money::Response_FinanceLog>{}));
  r.Exact("transferGold", Decoded<Transfer_req>(
                              kTransferBad,
                              [](user& u, Transfer_req q) {
                                return money::GoldTransfer(u.getUserId(), q.ToUserID, q.Amount, u.GetIP());
                              },
                              SendTransfer));
  r.Exact("goldTransferLog", Plain([](user& u) { return money::GetGoldTransferLog(u.getUserId()); }, SendText));
  r.Exact("goldTransferCfg", Plain([](user& u) { return money::GetGoldTransferConfig(u.getUserId()); }, SendText));
  r.Exact("bankInfo",
          Plain([](user& u) { return AccountOutput(transaction::NewBankInfoList(), u.getUserId()); }, SendJson));
  r.Exact("withdrawInfo",
          Plain([](user& u) { return AccountOutput(transaction::NewSarnepWithdrawInfo(), u.getUserId()); }, SendJson));
  r.Exact("betlist", Decoded<BetList_req>(
                         kBetListBad,
                         [](user& u, BetList_req q) {
                           return coreservice::BetList(u.getUserId(), q.GameID, q.Days, q.PageIndex, q.PageSize,
                                                       q.BetZone);
                         },
                         SendData{"user.betList failed %v"}));
  // Only a page index or size of 0 is replaced here.
  r.Exact("gameHistory", Decoded<BetList_req>(
                             kGameHistoryBad,
                             [](user& u, BetList_req q) {
                               if (q.PageIndex == 0) q.PageIndex = 1;
                               if (q.PageSize == 0) q.PageSize = 50;
                               return coreservice::GameHistory(u.getUserId(), q.PageIndex, q.PageSize);
                             },
                             SendData{"user.gameHistory failed %v"}));
  r.Exact("getGameCount", getGameCount);
}

}  // namespace tidedeck::gatesink
