// The profile requests: country and currency, nickname (with its price), sex, face and
// signature text, another player's public profile, levels and the hall login award, record
// counters and display switches. Rows in the order of the profile table.

#include <limits>
#include <string>
#include <utility>

#include "backend/coreservice/command.h"
#include "backend/micros/money/money.h"
#include "backend/micros/userservices/userservices.h"
#include "backend/transaction/account.h"
#include "base/common/logtype.h"
#include "base/log/log.h"
#include "base/user/user_info.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"
#include "gate/config/hall.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/profile.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace us = micros::userservices;
namespace money = micros::money;
using protocol::ChangeNameInfo_resp;
using protocol::SaveCountry_req;
using transaction::changeFace_in;
using transaction::changeSex_in;
using transaction::changeUserWord_in;
using transaction::trans_changeNickName_in;
using transaction::trans_changeNickName_out;

namespace {

// The platform's texts of a charged nickname change: the charge's source and its remark.
constexpr const char* kNameChangeSource = "修改昵称";
constexpr const char* kNameChangeRemark = "第%d次修改昵称";
// The answer of a change whose price the player's gold does not cover.
constexpr std::int64_t kNotEnoughGold = 21;
constexpr const char* kNotEnoughGoldText = "金币不足";

// The profile changed in the account database: the user services reload it, beside the session.
void ProfileChanged(const asio::any_io_executor& ex, std::int64_t userId) {
  utils::Go(ex, us::UpdateUserInfo(userId), "UpdateUserInfo");
}

asio::awaitable<std::string> SaveCountry(std::shared_ptr<UserInfo> info, std::int64_t userId, SaveCountry_req q) {
  std::string saved = co_await us::SaveCountry(userId, std::move(q.CountryName), q.Currency);
  if (saved == "1") {
    if (info) info->SetCurrency(std::move(q.Currency));
  } else {
    log::Debug("user.saveCountry failed %v", saved);
  }
  co_return saved;
}

// The ordinal of the player's next nickname change and its price, from the hall setting
// "changeNames" (sorted by Times): the first row of that ordinal, else the last row.
asio::awaitable<ChangeNameInfo_resp> NextNameChange(std::int64_t userId) {
  const auto rows = config::GetHallConfig()->ChangeNames.value_or(std::vector<config::ChangeNameInfo>{});
  ChangeNameInfo_resp next;
  if (rows.empty()) co_return next;
  const std::int64_t earlier = co_await transaction::ChangeNameTimes(userId);
  next.ChangeTimes = earlier + 1;
  next.GoldAmount = rows.back().Gold;
  for (const auto& row : rows) {
    if (row.Times != next.ChangeTimes) continue;
    next.GoldAmount = row.Gold;
    break;
  }
  co_return next;
}

// The price of a name already written. A charge that is refused or fails leaves the new name in
// place and the gold untaken, with an error line for the operators ("outcome unknown" when the
// answer was lost: the gold may have been taken).
asio::awaitable<void> ChargeNameChange(std::int64_t userId, const ChangeNameInfo_resp& price,
                                       const std::string& newName, std::string ip) {
  std::string source = kNameChangeSource;
  std::string remark = gofmt::Sprintf(kNameChangeRemark, price.ChangeTimes);
  Error call_error;
  const bool paid = co_await money::ReduceMoney(userId, price.GoldAmount, common::LOGTYPE_CHANGE_NICKNAME,
                                                std::move(source), std::move(remark), std::move(ip), &call_error);
  if (paid) co_return;
  // A lost answer may hide a charge that was made.
  if (call_error.Unanswered()) {
    log::Error("changeNickName charge of %d gold to userId=%d for the new name %q outcome unknown: %v",
               price.GoldAmount, userId, LoggedData(newName), call_error);
    co_return;
  }
  log::Error("changeNickName could not charge %d gold to userId=%d for the new name %q: %v", price.GoldAmount, userId,
             LoggedData(newName), call_error ? call_error.Message() : std::string("refused"));
}

// A priced change goes ahead only when the player's gold, read from the money service, covers
// the price; a read that fails refuses it too, and nothing is written or charged. The name is
// then written first and charged only once the write succeeded: a failed write costs nothing.
asio::awaitable<trans_changeNickName_out> ChangeNickName(asio::any_io_executor ex, std::int64_t userId, std::string ip,
                                                         trans_changeNickName_in in) {
  in.NewNickName = co_await coreservice::ParseKeyword(std::move(in.NewNickName));
  in.UserID = userId;
  const ChangeNameInfo_resp price = co_await NextNameChange(userId);
  if (price.GoldAmount > 0) {
    const auto [read, gold] = co_await money::GetMoney(userId);
    if (!read || gold < price.GoldAmount) {
      trans_changeNickName_out refused;
      refused.RetCode = kNotEnoughGold;
      refused.ErrorMsg = kNotEnoughGoldText;
      co_return refused;
    }
  }
  auto t = transaction::NewTransChangeNickName();
  t->In = std::move(in);
  co_await t->DoAction();
  if (t->Out.RetCode == 1 && price.GoldAmount > 0) co_await ChargeNameChange(userId, price, t->In.NewNickName, std::move(ip));
  ProfileChanged(ex, userId);
  co_return t->Out;
}

asio::awaitable<transaction::changeSex_out> ChangeSex(asio::any_io_executor ex, std::shared_ptr<UserInfo> info,
                                                      std::int64_t userId, changeSex_in in) {
  auto t = transaction::NewTransChangeSex();
  t->IN.UserID = userId;
  t->IN.Sex = in.Sex;
  co_await t->DoAction();
  if (t->Out.RetCode == 1) {
    if (info) {
      info->SetUserSex(in.Sex);
      info->SetUserFaceId(t->Out.FaceID);
    }
    ProfileChanged(ex, userId);
  }
  co_return t->Out;
}

asio::awaitable<transaction::changeFace_out> ChangeFace(asio::any_io_executor ex, std::int64_t userId,
                                                        changeFace_in in) {
  auto t = transaction::NewChangeFace();
  t->IN = std::move(in);
  t->IN.UserID = userId;
  co_await t->DoAction();
  t->Out.ErrorMsg = gofmt::Sprintf("change face error code = %d", t->Out.RetCode);
  ProfileChanged(ex, userId);
  co_return t->Out;
}

asio::awaitable<transaction::changeUserWord_out> ChangeUserWord(std::int64_t userId, changeUserWord_in in) {
  auto t = transaction::NewChangeUserWord();
  t->IN.UserID = userId;
  t->IN.UserWords = co_await coreservice::ParseKeyword(std::move(in.UserWords));
  co_await t->DoAction();
  co_return t->OUT;
}

asio::awaitable<transaction::trans_getInfo_out> GetInfo(std::int64_t userId) {
  auto t = transaction::NewTransGetInfo();
  t->In.UserID = userId;
  co_await t->DoAction();
  co_return t->Out;
}

void SendLoginAward(const user& u, const std::string& msg, const std::pair<bool, std::int64_t>& award) {
  protocol::LoginAward_resp resp;
  resp.RetCode = award.first;
  resp.Amount = award.second;
  if (!resp.RetCode) log::Debug("user.loginAward failed %v", resp);
  ReplyJson(u, msg, resp);
}

// The player of a record-counter request: the session's for an empty Data, else the Data as a
// decimal integer (0 when it is none, the nearest limit beyond the 64-bit range).
std::int64_t RecordUser(const user& u, std::string_view data) {
  if (data.empty()) return u.getUserId();
  Error err;
  if (auto id = ParseDecimal(data, &err)) return *id;
  if (err.Message().find("value out of range") == std::string::npos) return 0;
  return data.front() == '-' ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

constexpr const char* kUserNotFound = "user not found";

void SendSwitches(const user& u, const std::string& msg, const std::optional<us::UserHotInfo>& info) {
  if (!info) {
    log::Release("user.getSwitchInfo fail to query user info");
    u.WriteMsg(msg, kUserNotFound);
    return;
  }
  ReplyJson(u, msg, info->Switches);
}

constexpr BadData kSetSwitchBad{"setSwitchInfo Unmarshal data failed %v"};

// The summary is fetched before the Data is read: without it the request is refused as is.
asio::awaitable<void> setSwitchInfo(user& u, std::string msg, std::string data) {
  const std::int64_t userId = u.getUserId();
  const std::optional<us::UserHotInfo> info = co_await us::GetUserInfo(userId);
  if (!info) {
    log::Release("user.setSwitchInfo fail to query user info");
    u.WriteMsg(std::move(msg), kUserNotFound);
    co_return;
  }
  us::Request_Switch req;
  if (!DecodeRequest(u, msg, data, req, kSetSwitchBad)) co_return;
  us::SwitchInfo change = req.SwitchInfo;
  co_await us::ChangeSwitchStatus(userId, std::move(change));
  u.WriteMsg(std::move(msg), "ok");
}

constexpr BadData kSaveCountryBad{.format = "user.saveCountry unmarshal data fail %v",
                                  .fill = BadData::Fill::kError,
                                  .level = BadData::Level::kError};
constexpr BadData kChangeNickNameBad{"changeNickName UnMarshal data failed %v"};
constexpr BadData kChangeSexBad{"changeSex UnMarshal data failed %v"};
constexpr BadData kChangeFaceBad{"changeFace Unmarshal data failed %v"};
constexpr BadData kChangeUserWordBad{
    .format = "changeUserWord UnMarshal data failed %v", .level = BadData::Level::kDebug, .no_reply = true};
constexpr BadData kGetInfoBad{"getInfo Unmarshal data failed %v"};

}  // namespace

void RegisterProfile(Routes& r) {
  r.Exact("saveCountry",
          Decoded<SaveCountry_req>(
              kSaveCountryBad,
              [](user& u, SaveCountry_req q) { return SaveCountry(u.Info(), u.getUserId(), std::move(q)); }, SendText));
  r.Exact("changeNickName", Decoded<trans_changeNickName_in>(
                                kChangeNickNameBad,
                                [](user& u, trans_changeNickName_in q) {
                                  return ChangeNickName(u.Executor(), u.getUserId(), u.GetIP(), std::move(q));
                                },
                                SendJson));
  r.Exact("changeNameInfo", Plain([](user& u) { return NextNameChange(u.getUserId()); }, SendJson));
  r.Exact("changeSex",
          Decoded<changeSex_in>(
              kChangeSexBad,
              [](user& u, changeSex_in q) { return ChangeSex(u.Executor(), u.Info(), u.getUserId(), q); }, SendJson));
  r.Exact(
      "changeFace",
      Decoded<changeFace_in>(
          kChangeFaceBad,
          [](user& u, changeFace_in q) { return ChangeFace(u.Executor(), u.getUserId(), std::move(q)); }, SendJson));
  r.Exact("changeUserWord",
          Decoded<changeUserWord_in>(
              kChangeUserWordBad,
              [](user& u, changeUserWord_in q) { return ChangeUserWord(u.getUserId(), std::move(q)); }, SendJson));
  r.Exact("getInfo",
          Decoded<transaction::trans_getInfo_in>(
              kGetInfoBad, [](user&, transaction::trans_getInfo_in q) { return GetInfo(q.UserID); }, SendJson));
  r.Exact("getLevelList", Plain([](user&) { return us::GetLevelList(); }, SendText));
  r.Exact("hallAward", Plain([](user& u) { return us::LoginAward(u.getUserId()); }, SendLoginAward));
  r.Exact("getUserRecordList",
          Text([](user& u, std::string data) { return us::GetUserRecordList(RecordUser(u, data)); }, SendJson));
  r.Exact("setSwitchInfo", setSwitchInfo);
  r.Exact("getSwitchInfo", Plain([](user& u) { return us::GetUserInfo(u.getUserId()); }, SendSwitches));
  r.Exact("getSwitchLevelConf", Plain([](user&) { return us::GetSwitchLevelInfo(); }, SendJson));
}

}  // namespace tidedeck::gatesink
