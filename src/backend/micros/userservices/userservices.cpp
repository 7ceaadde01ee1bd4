/*
 * Wraps remote methods of the user services in coroutines: a stub fills the request record of its
 * area, awaits Call or Send and cuts a small result out of the reply. The stubs share no mutable
 * state, just constants and the helpers Vip, Mails and JsonOrEmpty. Where the error is tested, a
 * failure gives a fixed value; GetUserLevel, LoginAward and UpdateAllSysMail read the reply record
 * regardless, which starts from its defaults. UpdateUserInfo and ChangeSwitchStatus use Send and
 * have no reply.
 */
#include "backend/micros/userservices/userservices.h"

#include "backend/micros/common/stub.h"
#include "base/codec/json.h"
#include "base/common/time.h"
#include "base/log/log.h"

namespace tidedeck::micros::userservices {

// The clock value has to be in Unix seconds, the unit of Expire.
bool UserVip::IsVip() const { return IsVipAt(common::GetTimeStamp()); }

namespace {
// Failure-line prefixes of the level and mail stubs.
constexpr const char* kLevel = "level";
// GetUserRecordList logs under this prefix too, so a "mail" failure line can concern records.
constexpr const char* kMail = "mail";

// A VIP call naming the user (0: none); the reply, or none after a failed call.
boost::asio::awaitable<std::optional<Reponse_vip>> Vip(std::string method, std::int64_t user_id, std::string prefix,
                                                       Error* call_error) {
  Request_vip req{.UserId = user_id};
  Reponse_vip reply;
  // No value means that the call failed. A reply that arrived is handed on even if its Success is
  // false.
  if (Error err = co_await Call(kService, std::move(method), req, &reply, prefix, call_error)) co_return std::nullopt;
  co_return std::move(reply);
}

// The JSON text of a present value; "" otherwise.
template <class T>
std::string JsonOrEmpty(const std::optional<T>& v) {
  // Absent and empty differ: an absent list gives "", a present list without entries is still
  // marshalled.
  return v ? codec::json::Marshal(*v) : std::string();
}
}  // namespace

// Levels.

boost::asio::awaitable<std::string> GetLevelList(Error* call_error) {
  // The request names no user; UserId goes out as 0.
  Request req;
  Response reply;
  if (Error err = co_await Call(kService, "GetLevelList", req, &reply, kLevel, call_error)) co_return "";
  co_return std::move(reply.Data);
}

boost::asio::awaitable<LevelBaseInfo> GetUserLevel(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  // The returned Error is not tested. If nothing was decoded, the defaults remain: level 0 and
  // LoginAward 0, which is Award_Invalid.
  co_await Call(kService, "GetUserLevel", req, &reply, kLevel, call_error);
  co_return reply.LevelBase;
}

boost::asio::awaitable<std::pair<bool, std::int64_t>> LoginAward(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  co_await Call(kService, "LoginAward", req, &reply, kLevel, call_error);
  // Without a decoded reply this is (false, 0), so a RetCode of 0 means little unless Success is
  // read with it.
  co_return std::pair{reply.Success, reply.RetCode};
}

// Mail and records.

namespace {
// Both method and req are taken by value because an Asio awaitable runs only once it is awaited.
// SendUserMail and GetUserMails have returned by then, and references to their temporaries would
// dangle. The target of call_error must likewise live until the await ends.
boost::asio::awaitable<MailsResult> Mails(std::string method, Request_mail req, Error* call_error) {
  Response_mail reply;
  // The failure result is RetCode 0 without a list, which a reply could also carry, so the pair
  // alone does not prove a failure.
  if (Error err = co_await Call(kService, std::move(method), req, &reply, kMail, call_error)) co_return MailsResult{};
  co_return MailsResult{reply.RetCode, std::move(reply.UserMails)};
}
}  // namespace

// An ordinary function, not a coroutine: it moves the texts into the request at once and returns
// the awaitable of Mails, which saves a second coroutine frame.
boost::asio::awaitable<MailsResult> SendUserMail(std::int64_t user_id, std::string title, std::string content,
                                                 std::string img, Error* call_error) {
  return Mails("SendUserMail",
               {.UserId = user_id, .Title = std::move(title), .Content = std::move(content), .Image = std::move(img)},
               call_error);
}

boost::asio::awaitable<MailsResult> GetUserMails(std::int64_t user_id, std::int64_t mail_id, Error* call_error) {
  return Mails("GetUserMails", {.UserId = user_id, .MailId = mail_id}, call_error);
}

boost::asio::awaitable<bool> SendSysMail(std::int64_t user_id, SysMail mail, Error* call_error) {
  // The mail travels whole in SysMailOne; MailId stays 0.
  Request_mail req{.UserId = user_id, .SysMailOne = std::move(mail)};
  Response_mail reply;
  if (Error err = co_await Call(kService, "SendSysMail", req, &reply, kMail, call_error)) co_return false;
  co_return reply.Success;
}

boost::asio::awaitable<std::optional<std::vector<SysMail>>> GetSysMails(std::int64_t user_id, std::int64_t sys_msg_id,
                                                                       Error* call_error) {
  // System mail ids use the same MailId field as the user mails of GetUserMails; the method name
  // tells them apart.
  Request_mail req{.UserId = user_id, .MailId = sys_msg_id};
  Response_mail reply;
  // A reply without a list gives the same empty optional as a failure, while a present empty
  // vector is a list without entries.
  if (Error err = co_await Call(kService, "GetSysMails", req, &reply, kMail, call_error)) co_return std::nullopt;
  co_return std::move(reply.SysMails);
}

boost::asio::awaitable<std::pair<std::int64_t, std::optional<std::vector<ItemPack>>>> UpdateSysMail(
    std::int64_t user_id, std::int64_t sys_msg_id, std::int64_t status, Error* call_error) {
  // The status is passed on as given; the SysMail_Status_ constants run from 0 to 3.
  Request_mail req{.UserId = user_id, .MailId = sys_msg_id, .Status = status};
  Response_mail reply;
  if (Error err = co_await Call(kService, "UpdateSysMail", req, &reply, kMail, call_error))
    co_return std::pair{std::int64_t{0}, std::optional<std::vector<ItemPack>>{}};
  co_return std::pair{reply.RetCode, std::move(reply.Items)};
}

boost::asio::awaitable<std::int64_t> DelSysMail(std::int64_t user_id, std::int64_t sys_msg_id, Error* call_error) {
  Request_mail req{.UserId = user_id, .MailId = sys_msg_id};
  Response_mail reply;
  if (Error err = co_await Call(kService, "DelSysMail", req, &reply, kMail, call_error)) co_return 0;
  // A 0 can come from the reply or from a failed call.
  co_return reply.RetCode;
}

boost::asio::awaitable<std::string> UpdateAllSysMail(std::int64_t user_id, Error* call_error) {
  Request_mail req{.UserId = user_id};
  Response_mail reply;
  co_await Call(kService, "UpdateAllSysMail", req, &reply, kMail, call_error);
  // This gives a JSON object even after a failure, so testing the text for emptiness does not
  // detect one.
  co_return codec::json::Marshal(reply);
}

boost::asio::awaitable<std::optional<std::vector<Record>>> GetUserRecordList(std::int64_t user_id,
                                                                            Error* call_error) {
  Request_record req{.UserId = user_id};
  Response_record reply;
  if (Error err = co_await Call(kService, "GetUserRecordList", req, &reply, kMail, call_error))
    co_return std::vector<Record>{};  // present and empty: "[]" to the player
  // After a good call the list is passed on as it came and can still be absent; the failure path
  // alone forces a present one.
  co_return std::move(reply.RecordList);
}

// The player summary.

boost::asio::awaitable<std::optional<UserHotInfo>> GetUserInfo(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  if (Error err = co_await Call(kService, "GetUserInfo", req, &reply, kService, call_error)) co_return std::nullopt;
  // UserInfo is itself optional, so a good call can also end without a summary.
  co_return std::move(reply.UserInfo);
}

boost::asio::awaitable<std::string> SaveCountry(std::int64_t user_id, std::string country_name, std::string currency,
                                                Error* call_error) {
  Request req{.UserId = user_id, .CountryName = std::move(country_name), .Currency = std::move(currency)};
  Response reply;
  if (Error err = co_await Call(kService, "SaveCountry", req, &reply, kService, call_error)) co_return "0";
  // The text is the service's own; the "0" above is made here.
  co_return std::move(reply.Data);
}

boost::asio::awaitable<std::int64_t> LockCountry(std::int64_t user_id, std::string currency, Error* call_error) {
  // CountryName stays empty in this request, unlike in SaveCountry.
  Request req{.UserId = user_id, .Currency = std::move(currency)};
  Response reply;
  if (Error err = co_await Call(kService, "LockCountry", req, &reply, kService, call_error)) co_return 0;
  co_return reply.RetCode;
}

boost::asio::awaitable<void> UpdateUserInfo(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  // Send takes no reply record, so nothing tells the caller how the service handled the update,
  // and the Error returned is dropped.
  co_await Send(kService, "UpdateUserInfo", req, kService, call_error);
}

boost::asio::awaitable<bool> SetUserDecoration(std::int64_t user_id, std::int64_t decoration_type,
                                               std::int64_t item_id, Error* call_error) {
  Request req{.UserId = user_id, .DecorationType = decoration_type, .ItemId = item_id};
  Response reply;
  if (Error err = co_await Call(kService, "SetUserDecoration", req, &reply, kService, call_error)) co_return false;
  co_return reply.Success;
}

boost::asio::awaitable<void> ChangeSwitchStatus(std::int64_t user_id, SwitchInfo switch_info, Error* call_error) {
  // Copied rather than moved, because the failure line below still prints switch_info.
  Request_Switch req{.UserId = user_id, .SwitchInfo = switch_info};
  // Its failure line names the switch; the helper writes none.
  if (Error err = co_await Send(kService, "ChangeSwitchStatus", req, "", call_error))
    log::Debug("userservices.ChangeSwitchStatus switchInfo: %v, failed to call: %v", switch_info, err);
}

boost::asio::awaitable<std::optional<std::vector<SwitchLevel>>> GetSwitchLevelInfo(Error* call_error) {
  Request req;
  Response reply;
  if (Error err = co_await Call(kService, "GetSwitchLevelInfo", req, &reply, kService, call_error)) co_return std::nullopt;
  co_return std::move(reply.SwitchLevelList);
}

// VIP.

boost::asio::awaitable<std::string> GetUserVip(std::int64_t user_id, Error* call_error) {
  auto reply = co_await Vip("GetUserVip", user_id, "vipservice.GetUserVip", call_error);
  // There are two ways to "": the call failed, or the reply has no UserVip.
  co_return reply ? JsonOrEmpty(reply->UserVip) : std::string();
}

boost::asio::awaitable<std::optional<UserVip>> GetUserVipInfo(std::int64_t user_id, Error* call_error) {
  auto reply = co_await Vip("GetUserVip", user_id, "vipservice.GetUserVip", call_error);
  // The test must come first, as using -> on an empty optional is undefined behaviour.
  if (!reply) co_return std::nullopt;
  co_return std::move(reply->UserVip);
}

boost::asio::awaitable<std::string> GetVipList(Error* call_error) {
  auto reply = co_await Vip("GetVipList", 0, "vipservice.GetVipList", call_error);
  co_return reply ? JsonOrEmpty(reply->VipList) : std::string();
}

boost::asio::awaitable<std::string> GetPurchasePackageList(std::int64_t user_id, Error* call_error) {
  // The prefix says vipsvc here but vipservice in the other VIP stubs, so a log search needs both.
  auto reply = co_await Vip("GetPurchasePackageList", user_id, "vipsvc.GetPurchasePackageList", call_error);
  co_return reply ? JsonOrEmpty(reply->PurchasePackages) : std::string();
}

boost::asio::awaitable<std::pair<bool, std::int64_t>> CheckDailyAward(std::int64_t user_id, Error* call_error) {
  auto reply = co_await Vip("CheckDailyAward", user_id, "vipservice.CheckDailyAward", call_error);
  // The -1 lies outside the VipAward_ codes 0 to 4; a 0 would read as VipAward_Success.
  if (!reply) co_return std::pair{false, std::int64_t{-1}};
  co_return std::pair{reply->Success, reply->Code};
}

boost::asio::awaitable<std::string> GiftDailyAward(std::int64_t user_id, Error* call_error) {
  auto reply = co_await Vip("GiftDailyAward", user_id, "vipservice.GiftDailyAward", call_error);
  co_return reply ? "ok" : "fail";
}

}  // namespace tidedeck::micros::userservices
