// The account database of the local platform: the procedures the hall sends through the
// database engine at login, on account changes, on game status and on money writes.

#include <charconv>
#include <string_view>

#include "backend/transaction/login.h"
#include "base/codec/json.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

using testkit::FakeDbEngine;
namespace db = testkit::db;
using Params = std::map<std::string, std::string>;

std::string Text(const Params& p, const std::string& name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : it->second;
}

std::int64_t Int(const Params& p, const std::string& name) {
  const std::string v = Text(p, name);
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) return 0;
  return out;
}

// One row of the money writes: Balance, RetCode (and ModifyAmount).
db::Answer MoneyRow(const Move& m, bool with_modify, std::int64_t amount) {
  micros::dbengine::Row row{db::Int(m.gold), db::Int(m.code)};
  if (with_modify) row.push_back(db::Int(m.code == 1 ? amount : 0));
  return db::Rows({row});
}

// The account columns the password check and the account re-read share by name.
template <class Out>
void FillAccount(Out& out, const Account& a) {
  out.Amount = a.Gold;
  out.Bank = a.Bank;
  out.NickName = a.NickName;
  out.FaceID = a.FaceID;
  out.FaceUrl = a.FaceUrl;
  out.VipLevel = a.VipLevel;
  out.Sex = a.Sex;
  out.UserWords = a.UserWords;
  out.IsGuest = a.IsGuest;
  out.ChipAmount = a.Chip;
  out.ChipBank = a.ChipBank;
  out.Currency = a.Currency;
}

// "WS_AllUser_CheckLogin": a JSON list with one answer; RetCode 2 for an unknown user or a
// wrong password.
db::Answer CheckLogin(Ledger& ledger, const std::string& sql) {
  const Params p = FakeDbEngine::Params(sql);
  transaction::checkUserPassword_out out;
  auto a = ledger.CheckPassword(Int(p, "@UserID"), Text(p, "@EPassword"));
  if (!a) {
    out.RetCode = 2;
  } else {
    out.RetCode = 1;
    FillAccount(out, *a);
  }
  return db::Json(codec::json::Marshal(std::vector<transaction::checkUserPassword_out>{out}));
}

// The row of "WS_AllUser_LoginByIMei": the columns in the procedure's order, the password
// column left empty.
db::Answer LoginRow(std::int64_t ret_code, const Account& a, bool created) {
  return db::Rows({{
      db::Int(ret_code),     db::Int(a.UserID),   db::Text(a.NickName), db::Int(a.FaceID),
      db::Text(a.FaceUrl),   db::Text(""),        db::Int(a.Gold),      db::Decimal("0"),
      db::Int(a.VipLevel),   db::Text(""),        db::Int(a.Bank),      db::Int(a.Sex),
      db::Text(a.UserWords), db::Int(0),          db::Int(a.IsGuest),   db::Int(0),
      db::Int(0),            db::Int(0),          db::Int(a.Chip),      db::Int(a.ChipBank),
      db::Int(0),            db::Int(0),          db::Int(0),           db::Int(created ? 1 : 0),
      db::Text(a.Currency),  db::Int(0),          db::Text(""),         db::Int(0),
  }});
}

// The device's account, made on its first login; RetCode 13 without a device id.
db::Answer LoginByIMei(Ledger& ledger, const std::string& sql) {
  const Params p = FakeDbEngine::Params(sql);
  const std::string imei = Text(p, "@IMei");
  if (imei.empty()) return LoginRow(13, Account{}, false);
  auto [a, created] = ledger.LoginDevice(imei, Text(p, "@NickName"));
  return LoginRow(1, a, created);
}

// "WS_AllUser_GetMyInfo": a JSON list with the account, empty for an unknown user.
db::Answer GetMyInfo(Ledger& ledger, const std::string& sql) {
  auto a = ledger.Find(Int(FakeDbEngine::Params(sql), "@UserID"));
  if (!a) return db::Json("[]");
  transaction::trans_getMyInfo_out out;
  out.UserID = a->UserID;
  FillAccount(out, *a);
  return db::Json(codec::json::Marshal(std::vector<transaction::trans_getMyInfo_out>{out}));
}

// The one plain statement of the device login: "update Money set Amount=N where  UserId=M".
db::Answer UpdateMoney(Ledger& ledger, const std::string& sql) {
  auto number_after = [&](std::string_view key, std::int64_t& out) {
    auto at = sql.find(key);
    if (at == std::string::npos) return false;
    const char* first = sql.data() + at + key.size();
    return std::from_chars(first, sql.data() + sql.size(), out).ec == std::errc();
  };
  std::int64_t amount = 0, user_id = 0;
  if (sql.rfind("update Money set Amount=", 0) == 0 && number_after("Amount=", amount) &&
      number_after("UserId=", user_id))
    ledger.SetGold(user_id, amount);
  return db::Json("");
}

}  // namespace

std::int64_t IntParam(const std::map<std::string, std::string>& params, const std::string& name) {
  return Int(params, name);
}

std::string TextParam(const std::map<std::string, std::string>& params, const std::string& name) {
  return Text(params, name);
}

void ServeDatabase(testkit::FakeDbEngine& db, Ledger& ledger, Notifier& notifier) {
  db.Serve("WS_AllUser_CheckLogin", [&ledger](const std::string& sql) { return CheckLogin(ledger, sql); });
  db.Serve("WS_AllUser_LoginByIMei", [&ledger](const std::string& sql) { return LoginByIMei(ledger, sql); });
  db.Serve("WS_AllUser_GetMyInfo", [&ledger](const std::string& sql) { return GetMyInfo(ledger, sql); });
  db.Serve("", [&ledger](const std::string& sql) { return UpdateMoney(ledger, sql); });
  db.Serve("WS_AllUser_ChangeFace", [&ledger](const std::string& sql) {
    const Params p = FakeDbEngine::Params(sql);
    bool ok = ledger.SetFace(Int(p, "@UserID"), Int(p, "@Sex"), Int(p, "@FaceID"), Text(p, "@FaceUrl"));
    return db::Rows({{db::Int(ok ? 1 : 0)}});
  });
  db.Serve("WS_AllUser_ChangeNickName", [&ledger](const std::string& sql) {
    const Params p = FakeDbEngine::Params(sql);
    bool ok = ledger.SetNickName(Int(p, "@UserID"), Text(p, "@NickName"));
    return db::Rows({{db::Int(ok ? 1 : 0)}});
  });
  db.Serve("Game_AllUser_SetGameStatus", [&ledger, &notifier](const std::string& sql) {
    const Params p = FakeDbEngine::Params(sql);
    const std::int64_t user_id = Int(p, "@UserID");
    if (ledger.Enter(user_id, Int(p, "@GameID"), Int(p, "@IsOnline"))) notifier.Welcome(user_id);
    return db::NoRows();
  });
  auto money = [&ledger](bool chip, bool with_modify) {
    return [&ledger, chip, with_modify](const std::string& sql) {
      const Params p = FakeDbEngine::Params(sql);
      const std::int64_t user_id = Int(p, "@UserID"), amount = Int(p, "@Amount");
      // The hall raises the notification of its own money writes.
      Move m = chip ? ledger.AddChip(user_id, amount)
                    : ledger.AddGold(user_id, amount, Text(p, "@SourceName").empty() ? "game" : Text(p, "@SourceName"),
                                     Tell::kHallTells);
      return MoneyRow(m, with_modify, amount);
    };
  };
  db.Serve("Game_Money_WriteMoney", money(false, false));
  db.Serve("Game_Money_WriteMoney_GetModifyAmount", money(false, true));
  db.Serve("Game_Chip_Write", money(true, false));
}

}  // namespace tidedeck::devplatform
