// The micro-services of the local platform that the hall calls at login and for the wallet
// requests, answered from the ledger (gold transfers: family_wallet.cpp).

#include "backend/micros/badge/badge.h"
#include "backend/micros/dotservice/dotservice.h"
#include "backend/micros/money/money.h"
#include "backend/micros/remotemessage/remotemessage.h"
#include "backend/micros/task/task.h"
#include "backend/micros/userlabel/userlabel.h"
#include "backend/micros/userservices/userservices.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

// Answers the hall's balance, bank, cash log, charge, profile and badge calls. Handlers that need
// account data look the account up in the ledger by user id on each call, so a bank move or charge
// shows in the next balance read. Refusals travel in the reply's own fields, Success or RetCode,
// while the returned Error stays empty. The handlers keep a reference to the ledger after the
// registering function returns, so the ledger must outlive them. Methods without ledger data give
// fixed or untouched replies.
void ServeMoney(testkit::ServiceHarness& h, Ledger& ledger) {
  namespace money = micros::money;
  const std::string svc = money::kService;
  h.Register(svc);
  // The auto parameters get their types from On, which wraps the lambda in a std::function over
  // the two records named as template arguments.
  On<money::Request_base, money::Response_GetMoney>(h, svc, "GetMoney", [&ledger](const auto& q, auto& p) {
    auto a = ledger.Find(q.UserId);
    p.Success = a.has_value();
    p.Gold = a ? a->Gold : 0;
    return Error();
  });
  // The chip count goes out in the Gold field because this method shares GetMoney's reply record.
  On<money::Request_base, money::Response_GetMoney>(h, svc, "GetUserChip", [&ledger](const auto& q, auto& p) {
    auto a = ledger.Find(q.UserId);
    p.Success = a.has_value();
    p.Gold = a ? a->Chip : 0;
    return Error();
  });
  On<money::Request_BankInOrOut, money::Response_BankInOrOut>(h, svc, "BankQuery", [&ledger](const auto& q, auto& p) {
    auto a = ledger.Find(q.UserId);
    p.RetCode = a ? 1 : 0;
    p.Gold = a ? a->Gold : 0;
    p.BankAmount = a ? a->Bank : 0;
    return Error();
  });
  // Builds one handler per direction. The inner lambda copies the flag but refers to the ledger
  // itself, so it stays valid after this local factory is gone.
  auto bank = [&ledger](bool into) {
    return [&ledger, into](const money::Request_BankInOrOut& q, money::Response_BankInOrOut& p) {
      // The sign carries the direction: an amount of 500 reaches BankMove as 500 for BankIn and as
      // -500 for BankOut. Zero and negative amounts are stopped first, since -500 sent to BankOut
      // would otherwise turn into a deposit.
      Move m = q.Amount <= 0 ? Move{0, "invalid amount", 0, 0} : ledger.BankMove(q.UserId, into ? q.Amount : -q.Amount);
      // An amount refused above never reached the ledger, so its Move holds zero balances. The
      // real ones are filled in here for the reply; an unknown account keeps the zeros.
      if (m.code != 1 && q.Amount <= 0)
        if (auto a = ledger.Find(q.UserId)) m.gold = a->Gold, m.bank = a->Bank;
      p.RetCode = m.code;
      p.GameID = q.GameID;
      p.Gold = m.gold;
      p.BankAmount = m.bank;
      p.OutMsg = m.message;
      return Error();
    };
  };
  On<money::Request_BankInOrOut, money::Response_BankInOrOut>(h, svc, "BankIn", bank(true));
  On<money::Request_BankInOrOut, money::Response_BankInOrOut>(h, svc, "BankOut", bank(false));
  On<money::Request_CashLog, money::Response_CashLog>(h, svc, "CashLog", [&ledger](const auto& q, auto& p) {
    auto [count, page] = ledger.CashLog(q.UserId, q.PageIndex, q.PageSize);
    p.RecordCount = count;
    // The list is created only when the page has entries; an empty page leaves it unset, with
    // RecordCount still giving the ledger's count.
    if (!page.empty()) {
      p.List.emplace();
      for (CashEntry& e : page) p.List->push_back(money::CashInfo{e.Desc, e.Amount, e.Balance, e.Date});
    }
    return Error();
  });
  On<money::Request_CashLog, money::Response_FinanceLog>(h, svc, "FinanceLog",
                                                         [](const auto&, auto&) { return Error(); });
  On<money::Request_GiveReduceMoney, money::Response_GiveReduceMoney>(
      h, svc, "ReduceMoney", [&ledger](const auto& q, auto& p) {
        // A charge is a negative AddGold: an amount of 200 adds -200. A negative amount would add
        // gold, so it is refused with code 0 and a Gold of 0, not the balance. Zero is passed on
        // to the ledger.
        Move m = q.Amount < 0 ? Move{0, "invalid amount", 0, 0}
                              : ledger.AddGold(q.UserId, -q.Amount, q.SourceName.empty() ? "charge" : q.SourceName);
        p.Success = m.code == 1;
        p.Gold = m.gold;
        p.RetCode = m.code;
        return Error();
      });
  On<money::Request_GoldTransferLog, money::Response_GoldTransferLog>(h, svc, "GetGoldTransferLog",
                                                                      [](const auto&, auto& p) {
                                                                        // The log is JSON carried as text, so no transfers
                                                                        // is an empty array, not an empty string.
                                                                        p.Data = "[]";
                                                                        return Error();
                                                                      });
  On<money::Request_GoldTransferLog, money::Response_GoldTransferLog>(h, svc, "GetGoldTransferConfig",
                                                                      [](const auto&, auto& p) {
                                                                        p.Data = "{}";
                                                                        return Error();
                                                                      });
}

micros::userservices::UserHotInfo Summary(const Account& a) {
  micros::userservices::UserHotInfo info;
  info.UserId = a.UserID;
  info.NickName = a.NickName;
  info.Vip = a.VipLevel;
  info.FaceUrl = a.FaceUrl;
  info.FaceId = a.FaceID;
  info.Sex = a.Sex;
  info.UserWords = a.UserWords;
  info.Currency = a.Currency;
  info.Gold = a.Gold;
  for (const auto& [type, item] : a.Decorations) {
    // Created at the first decoration, so an account without any has no list at all instead of an
    // empty one.
    if (!info.Decorations) info.Decorations.emplace();
    info.Decorations->push_back(micros::userservices::UserDecoration{type, item});
  }
  return info;
}

void ServeUsers(testkit::ServiceHarness& h, Ledger& ledger) {
  namespace us = micros::userservices;
  namespace badge = micros::badge;
  const std::string svc = us::kService;
  h.Register(svc);
  On<us::Request, us::Response>(h, svc, "GetUserInfo", [&ledger](const us::Request& q, us::Response& p) {
    auto a = ledger.Find(q.UserId);
    // An unknown account is not an RPC error: the reply goes back as it came in, without UserInfo,
    // and Success is set only further down.
    if (!a) return Error();
    p.UserInfo = Summary(*a);
    p.Success = true;
    return Error();
  });
  On<us::Request_vip, us::Reponse_vip>(h, svc, "GetUserVip", [&ledger](const us::Request_vip& q, us::Reponse_vip& p) {
    auto a = ledger.Find(q.UserId);
    if (!a) return Error();
    p.UserVip = us::UserVip{.Level = a->VipLevel};
    p.Success = true;
    return Error();
  });
  On<us::Request, us::Response>(h, svc, "GetUserLevel", [&ledger](const us::Request& q, us::Response& p) {
    if (!ledger.Find(q.UserId)) return Error();
    // Every known account is reported at level 1; the ledger is asked only whether the account
    // exists.
    p.LevelBase = us::LevelBaseInfo{.Level = 1};
    p.Success = true;
    return Error();
  });
  On<us::Request, us::Response>(h, svc, "UpdateUserInfo", [](const auto&, auto&) { return Error(); });

  h.Register(badge::kService);
  On<badge::Request, badge::Response>(h, badge::kService, "GetBadgeWearAndShow", [](const auto&, auto& p) {
    p.RetCode = 1;
    // Makes the list present but empty, unlike an unset one.
    p.Badges.emplace();
    return Error();
  });
  // These two methods return their badges as JSON text in Data, so they share a handler apart from
  // the one above, which fills the typed list.
  for (const char* method : {"GetSysBadgeList", "GetUserBadgeList"})
    On<badge::Request, badge::Response>(h, badge::kService, method, [](const auto&, auto& p) {
      p.RetCode = 1;
      p.Data = "[]";
      return Error();
    });
}

void ServeRecorders(testkit::ServiceHarness& h) {
  namespace task = micros::task;
  h.Register(task::kService);
  // Success does not depend on the request, so an unknown user or action gets it too.
  On<task::Request_Action, task::Response>(h, task::kService, "DoTaskAction", [](const auto&, auto& p) {
    p.Success = true;
    return Error();
  });
  On<task::Request, task::Response_Tasks>(h, task::kService, "GetUserTasks", [](const auto&, auto& p) {
    // A player with no tasks gets a present, empty list.
    p.Tasks.emplace();
    return Error();
  });

  namespace userlabel = micros::userlabel;
  h.Register(userlabel::kService);
  On<userlabel::Request_TriggerEvent, rpc::NoArgs>(h, userlabel::kService, "TriggerEvent",
                                                      [](const auto&, auto&) { return Error(); });

  namespace dot = micros::dotservice;
  h.Register(dot::kService);
  On<dot::Request_AddDot, dot::Response>(h, dot::kService, "AddDot", [](const auto&, auto& p) {
    p.RetCode = 1;
    return Error();
  });

  namespace rm = micros::remotemessage;
  h.Register(rm::kService);
  On<rm::Request, rm::Response>(h, rm::kService, "SetUserToken", [](const auto&, auto&) { return Error(); });
}

}  // namespace tidedeck::devplatform
