// The binding requests: the binding state, the social-account binding, the phone binding and
// the SMS codes it checks. Rows in the order of the profile table.

#include <string>
#include <string_view>
#include <utility>

#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/transaction/account.h"
#include "base/common/logtype.h"
#include "base/log/log.h"
#include "base/outbound/sms.h"
#include "base/redis/redis.h"
#include "base/user/user_info.h"
#include "base/utils/task.h"
#include "base/utils/utf8.h"
#include "gate/config/hall.h"
#include "hall/gatesink/kit.h"
#include "hall/gatesink/requests/sms_code.h"
#include "hall/protocol/profile.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace items = micros::item_inventory;
using protocol::BindFacebook_req;
using protocol::BindPhone_req;
using transaction::ItemPack;

namespace {

// The gold a phone binding brings.
constexpr std::int64_t kBindTelGold = 2000;

// Go's unicode.IsSpace.
bool IsSpace(char32_t r) {
  // Works on a decoded code point, not on a byte: 0x85 and 0xA0 may also occur as bytes inside
  // other UTF-8 characters, where they are no space.
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The run from U+2000 to U+200A counts as space; the zero-width space U+200B lies just past
      // it and is kept.
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Go's strings.TrimSpace: Unicode white space off both ends of UTF-8 text; an invalid byte is
// no space.
std::string TrimSpace(std::string_view s) {
  // DecodeRune sets len to the bytes of the character it read, and both loops step by it, so they
  // do not stop inside a character.
  std::size_t len = 0;
  std::size_t first = 0;
  while (first < s.size() && IsSpace(utils::DecodeRune(s, first, len))) first += len;
  // Starting at first makes a text of nothing but spaces come out empty, because the loop below
  // then never moves last.
  std::size_t last = first;
  // Scans forward and notes the end of the latest character that is no space, so inner spaces
  // survive. For " a b " first is 1, last becomes 2 after "a" and 4 after "b", and the result is
  // the 3 bytes "a b".
  for (std::size_t i = first; i < s.size(); i += len)
    if (!IsSpace(utils::DecodeRune(s, i, len))) last = i + len;
  return std::string(s.substr(first, last - first));
}

// The transactions here share one shape: fill In, await DoAction, then read Out. This one returns
// Out whatever its RetCode, so the client sees the refusal code as well.
asio::awaitable<transaction::trans_bindingInfo_out> BindingInfo(std::int64_t userId) {
  auto t = transaction::NewTransBindingInfo();
  t->In.UserID = userId;
  co_await t->DoAction();
  co_return t->Out;
}

// The binding's award is granted on the request task; its outcome is not reported.
asio::awaitable<void> GrantBindAward(std::int64_t userId, std::optional<std::vector<ItemPack>> award, const char* desc,
                                     std::int64_t logType) {
  std::string text = desc;
  co_await items::AddItems(userId, std::move(award), std::move(text), logType);
}

// The parameters are taken by value because the coroutine suspends in DoAction: the shared pointer
// keeps the player's record alive until the setters below have run.
asio::awaitable<transaction::trans_bindFacebook_out> BindFacebook(std::shared_ptr<UserInfo> info, std::int64_t userId,
                                                                  BindFacebook_req q) {
  auto t = transaction::NewTransBindFacebook();
  t->In.UserID = userId;
  t->In.OpenID = std::move(q.OpenId);
  // Trimmed before the transaction, so the record set further down gets the same name as the
  // transaction did.
  t->In.NickName = TrimSpace(q.NickName);
  t->In.FaceUrl = std::move(q.FaceUrl);
  co_await t->DoAction();
  if (t->Out.RetCode == 1) {
    // Without a record there is nothing to refresh, but the binding is made by then, so the award
    // is granted all the same.
    if (info) {
      info->SetUserNickName(t->In.NickName);
      info->SetUserFaceId(0);
      info->SetUserFaceUrl(t->In.FaceUrl);
    }
    // Items is copied, not moved, because Out is returned afterwards and the client's answer
    // should still list the award.
    co_await GrantBindAward(userId, t->Out.Items, "BindFacebook", common::LOGTYPE_BIND_FACEBOOK);
  }
  co_return t->Out;
}

// Gives the two checks ahead of the transaction an answer of the same type as the transaction's
// own, with just the code set.
transaction::trans_bindTel_out BindTelRefused(std::int64_t code) {
  transaction::trans_bindTel_out out;
  out.RetCode = code;
  return out;
}

// The checks run in order: a bad number gives -3, a wrong code -4, and the transaction starts only
// after both have passed.
asio::awaitable<transaction::trans_bindTel_out> BindPhone(std::int64_t userId, BindPhone_req q) {
  // SendSms normalizes the number with the same function before it builds the code's key, so the
  // spelling may differ between the two requests.
  const std::string tel = sms::NormalizeTel(q.PhoneNumber);
  if (auto [valid, err] = outbound::CheckTelValid(tel); err) {
    log::Debug("bindPhone tel valid err:%v", log::Bounded(err.Message()));
    co_return BindTelRefused(-3);
  }
  const bool accepted = co_await sms::CheckCode(tel, std::move(q.SmsCode), sms::kBindCodeType);
  if (!accepted) {
    log::Debug("bindPhone smscode is failed");
    co_return BindTelRefused(-4);
  }
  auto t = transaction::NewTransBindTel();
  t->In.UserID = userId;
  t->In.Tel = tel;
  co_await t->DoAction();
  if (t->Out.RetCode == 1) {
    // Items is optional and may hold no list; push_back needs one.
    if (!t->Out.Items) t->Out.Items.emplace();
    // The gold is added to Out.Items itself, so the grant and the client's answer show the same
    // list: two packs from the transaction become three, and no list becomes one pack of 2000
    // gold.
    t->Out.Items->push_back(ItemPack{items::Item_Gold, kBindTelGold, 0});
    co_await GrantBindAward(userId, t->Out.Items, "BindTel", common::LOGTYPE_BIND_TEL);
  }
  co_return t->Out;
}

// The gateway post, in a task of its own: the settings are read when it runs.
asio::awaitable<void> SendCode(std::string tel, std::string code) {
  // A copy of the settings, so the coroutine does not lean on the configuration object while the
  // post is under way.
  config::SMSConfig conf = config::GetHallConfig()->SMSConfig;
  auto [answer, err] = co_await outbound::HttpSMSCode(
      std::move(tel), conf.SMSSendMsg, conf.SMSAccessID + conf.SMSAccessSecrect, conf.SMSPostUrl, std::move(code));
  log::Debug("httpSMSCode ==> %s", answer);
}

// Answers with a text code: "12" for an invalid number, "11" for one that exists, "13" when the
// new code could not be stored, "1" once the post has been started.
asio::awaitable<std::string> SendSms(asio::any_io_executor ex, std::int64_t userId, transaction::trans_existTel_in in) {
  in.Tel = sms::NormalizeTel(in.Tel);
  if (auto [valid, err] = outbound::CheckTelValid(in.Tel); err) {
    log::Debug("sendSms tel valid err:%v", log::Bounded(err.Message()));
    co_return "12";
  }
  auto exist = transaction::NewTransExistTel();
  exist->In = in;
  co_await exist->DoAction();
  // Here 1 is the refusal, unlike in the binding transactions above: it says the number is found.
  if (exist->Out.RetCode == 1) {
    log::Debug("sendSms tel is exist ==> userId=%d obj.In=%+v", userId, exist->In);
    co_return "11";
  }
  // A code still pending is sent again instead of a new one, so an earlier message that arrives
  // late holds a valid code too. It is not stored again here.
  std::string code = co_await sms::PendingCode(in.Tel, in.CodeType);
  if (code.empty()) {
    code = sms::MakeCode(config::GetHallConfig()->SMSConfig.SMSTestCode);
    const std::string key = sms::CodeKey(in.Tel, in.CodeType);
    // Stored before the post is started; the other way round a player could receive a code that no
    // check would find.
    const bool stored = co_await redis::String_SetEx(key, code, sms::kCodeSeconds);
    if (!stored) {
      // The code stays out of the line.
      log::Release("send SmsCode redis failed ==> userId=%d key=%s value=%s", userId, key, "");
      co_return "13";
    }
  }
  // The answer does not wait for the gateway, so "1" does not prove delivery. Both strings are
  // moved into the task, which then owns them; they must not be used after this line.
  utils::Go(ex, SendCode(std::move(in.Tel), std::move(code)), "sendSms");
  co_return "1";
}

constexpr BadData kBindFacebookBad{.format = "bindFacebook unmarshal fail %v", .fill = BadData::Fill::kError};
constexpr BadData kBindPhoneBad{.format = "bindPhone unmarshal fail %v", .fill = BadData::Fill::kError};
constexpr BadData kSendSmsBad{.format = "sendSms Unmarshal data failed %v", .level = BadData::Level::kError};

}  // namespace

void RegisterBindings(Routes& r) {
  r.Exact("getBindingInfo", Plain([](user& u) { return BindingInfo(u.getUserId()); }, SendJson));
  r.Exact(
      "bindFacebook",
      Decoded<BindFacebook_req>(
          kBindFacebookBad,
          [](user& u, BindFacebook_req q) { return BindFacebook(u.Info(), u.getUserId(), std::move(q)); }, SendJson));
  r.Exact("bindPhone", Decoded<BindPhone_req>(
                           kBindPhoneBad,
                           [](user& u, BindPhone_req q) { return BindPhone(u.getUserId(), std::move(q)); }, SendJson));
  r.Exact("sendSms", Decoded<transaction::trans_existTel_in>(
                         kSendSmsBad,
                         [](user& u, transaction::trans_existTel_in q) {
                           // Takes the executor and the id out of the session here, so SendSms
                           // itself works without a reference to the user.
                           return SendSms(u.Executor(), u.getUserId(), std::move(q));
                         },
                         SendText));
}

}  // namespace tidedeck::gatesink
