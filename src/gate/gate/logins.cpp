/*
 * Runs the password, device and token logins of a client session and renews its session token.
 * Each login decodes its JSON request, asks a backend transaction about the account, fills the
 * session's UserInfo and ends in onLoginSuccess, which loads the profile extras and lets
 * Gate::userLogined store the token and send the answers in the user's login turn. Refusals go
 * through onLoginFailed, which answers at once and ends the session after a delay. A session can
 * be displaced while a coroutine is suspended, so the user id is set on the record early and
 * compared again after later awaits. The token lives in Redis under SectionKey, where logins and
 * renewals meet.
 */
#include "gate/gate/logins.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <charconv>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "backend/coreservice/command.h"
#include "backend/micros/badge/badge.h"
#include "backend/micros/dotservice/dotservice.h"
#include "backend/micros/item_inventory/item_pack.h"
#include "backend/micros/remotemessage/remotemessage.h"
#include "backend/micros/userlabel/userlabel.h"
#include "backend/micros/userservices/userservices.h"
#include "backend/transaction/account.h"
#include "backend/transaction/login.h"
#include "backend/transaction/write_money.h"
#include "base/codec/json.h"
#include "base/codec/secrets.h"
#include "base/log/log.h"
#include "base/outbound/partner.h"
#include "base/redis/redis.h"
#include "base/user/user_info.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"
#include "gate/config/server.h"
#include "gate/gate/client.h"
#include "gate/gate/gate.h"
#include "gate/gate/sink.h"
#include "gate/message/message.h"

namespace tidedeck::gate {

namespace asio = boost::asio;

// Answers of the core service that the login coroutines of ClientLogins hold in their frames,
// so they are not file-local (HACKING.md, "Unity build").
namespace logins_detail {

struct RedPoint {
  bool MailVipTip = false;
};
// Boost.Describe exposes just the members listed here, so a field added to the struct must be
// added to this list too before reflecting code can see it.
BOOST_DESCRIBE_STRUCT(RedPoint, (), (MailVipTip))

struct AgentBindResult {
  // Stays 0 when the bind call fails or its JSON cannot be decoded, which bindAgent then reports
  // as not bound.
  std::int64_t RetCode = 0;
  // Reaches only the debug line of bindAgent; the login does not act on it.
  std::optional<std::vector<micros::item_inventory::ItemPack>> Items;
};
BOOST_DESCRIBE_STRUCT(AgentBindResult, (), (RetCode, Items))

}  // namespace logins_detail

using logins_detail::AgentBindResult;
using logins_detail::RedPoint;

namespace {

// The partner gold a login gives the session when the partner platform reports none.
constexpr std::int64_t kPasswordPartnerGold = 9000000;
// Stored as the partner gold of a device login with PlatType 2 and passed to its transaction; the
// player's own gold still comes from the account.
constexpr std::int64_t kRequestPartnerGold = 200000;
// Kept in DovrixGold only; a token login takes the player's gold from the account's Amount.
constexpr std::int64_t kTokenPartnerGold = 20000;

// PlatType of a device login: the partner identity comes from the partner platform (1) or
// with the request (2).
constexpr std::int64_t kPlatFromPartner = 1;
// With any other PlatType the partner fields keep the cleared values of BeginLogin, so the
// transaction gets a partner gold of 0.
constexpr std::int64_t kPlatFromRequest = 2;

// Message name of every refusal, whichever login message was sent; the reason travels as the data.
constexpr const char* kFailedName = "login_failed";
// The reason given to a login sent on a connection whose session a newer login displaced.
constexpr const char* kDisplacedReason = "账号已在其他地方登录";

// as_tuple delivers the timer's error code as a result instead of an exception, so a cancelled
// wait simply ends the sleep early.
asio::awaitable<void> Sleep(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// For user 42 the key is "Section:42". Storing, matching and renewing the token all build it here,
// so they cannot drift apart.
std::string SectionKey(std::int64_t userId) { return gofmt::Sprintf("Section:%d", userId); }

// Makes a random UUID in its 36-character text form. The generator may throw when the system gives
// no entropy; genSection catches that.
std::string NewUuidToken() {
  boost::uuids::random_generator gen;
  return boost::uuids::to_string(gen());
}

std::int64_t UnixSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Go's strconv.Atoi: an optional sign and decimal digits, with its error texts.
std::pair<std::int64_t, Error> Atoi(const std::string& s) {
  // from_chars takes no '+' and, for an unsigned target, no '-', so the sign is removed first. A
  // second sign, as in "+-5", is left in the digits and fails as a syntax error.
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Unsigned, so that the magnitude of the smallest int64, 9223372036854775808, fits before the
  // sign is applied.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // Parsing must reach the end of the text: "12a" stops at 'a' and is refused. This test comes
  // before the range test, so an overlong number with trailing letters counts as bad syntax.
  if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size())
    return {0, Error(gofmt::Sprintf("strconv.Atoi: parsing %q: invalid syntax", s))};
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The negative range is one larger: "-9223372036854775808" passes, the same digits without the
  // minus are out of range.
  if (ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0))
    return {0, Error(gofmt::Sprintf("strconv.Atoi: parsing %q: value out of range", s))};
  // Negating in unsigned arithmetic avoids signed overflow for the smallest value; a magnitude of
  // 5 wraps to 2^64 - 5, which converts to -5.
  std::int64_t v = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return {v, Error()};
}

// The start of a password or device login: the attempt's time, and no partner value of an
// earlier login on the same connection carries over. Gives the session's record.
user::UserInfo& BeginLogin(client& session) {
  // FillFromAccount later receives this time, in Unix seconds, as the record's logon time.
  session.SetLog_login_time(std::chrono::system_clock::now());
  auto& info = *session.userInfo();
  info.DovrixUid = 0;
  info.DovrixFaceId.clear();
  info.DovrixName.clear();
  info.DovrixGold = 0;
  return info;
}

// The account values that the three login answers carry under the same names.
template <class Answer>
void FillFromAccount(user::UserInfo& info, const Answer& out, std::int64_t loginTime) {
  // Gold, chips, teacher and paid amount are left to the callers, because the answers name them
  // differently (Amount or Money, ChipAmount or Chip, TeacherID or TeacherId).
  info.SetUserNickName(out.NickName);
  info.SetUserFaceId(out.FaceID);
  info.SetUserFaceUrl(out.FaceUrl);
  info.SetUserSex(out.Sex);
  info.SetUserBankamount(out.Bank);
  info.SetUserWords(out.UserWords);
  info.SetLogonTime(loginTime);
  info.SetHigherUserID(out.HigherUserID);
  info.SetGrade(out.Grade);
  info.SetChipBank(out.ChipBank);
  info.SetCurrency(out.Currency);
  info.SetCurrencyIsModify(out.CurrencyIsModify);
  info.SetUTMSource(out.UTMSource);
  info.SetUserCharm(out.Charm);
}

// The name serves both as the envelope's Msg and as the name given to WriteMsg; data must already
// be text, either JSON or a plain reason.
void Send(client& session, const std::string& name, std::string data) {
  message::BaseMsg msg;
  msg.Msg = name;
  msg.Data = std::move(data);
  session.WriteMsg(name, msg);
}

// Started detached through utils::Go, so it takes its arguments by value: the login that started
// it may finish first and take its locals along.
asio::awaitable<void> ChangeFace(std::int64_t userId, std::int64_t sex, std::string faceUrl) {
  auto t = transaction::NewChangeFace();
  t->IN.UserID = userId;
  t->IN.Sex = sex;
  t->IN.FaceID = 0;
  t->IN.FaceUrl = std::move(faceUrl);
  co_await t->DoAction();
}

asio::awaitable<void> ChangeNickName(std::int64_t userId, std::string name) {
  auto t = transaction::NewTransChangeNickName();
  t->In.UserID = userId;
  t->In.NewNickName = std::move(name);
  co_await t->DoAction();
}

// Runs as a task of its own, so the delay does not hold up the login.
asio::awaitable<void> ReturnGift(std::chrono::milliseconds delay, std::int64_t userId) {
  co_await Sleep(delay);
  co_await coreservice::GiftReturnAward(userId);
}

asio::awaitable<void> SetOnline(std::int64_t userId, std::int64_t gameId, std::string roomName, bool isChipRoom) {
  co_await transaction::Trans_SetGameStatus(userId, gameId, 1, std::move(roomName), isChipRoom);
}

asio::awaitable<void> SetFriendOnline(std::int64_t userId, std::string roomName) {
  co_await coreservice::FriendSetUserStatus(userId, 1, std::move(roomName));
}

// Only logs. The session is neither answered nor closed here, since whatever took the user id off
// the record has dealt with it already.
void LoginEnds(client& session, std::int64_t userId) {
  log::Release("client login [%d] of user %d ends: the session no longer carries it", session.UserIndex(), userId);
}

// True when the session no longer carries the user id its login set: a newer login of the same
// user displaced it (clearing its record), or it ended. The login ends there, and the "logout"
// the session got stays its last answer.
bool Overtaken(client& session, std::int64_t userId) {
  // Meant for the points after a co_await once SetUserId has run, as other tasks may change the
  // record during the suspension. It is an early way out; the deciding check is made by
  // Gate::userLogined in the user's turn.
  if (session.userInfo()->GetUserId() == userId) return false;
  LoginEnds(session, userId);
  return true;
}

// Holds the session by shared_ptr so that it outlives the delay, during which the queued refusal
// can still go out.
asio::awaitable<void> EndFailedSession(std::shared_ptr<client> session, std::chrono::milliseconds delay) {
  co_await Sleep(delay);
  session->onMainExit();
  // A robot session has no loop to end; it is torn down directly.
  if (session->IsRobot()) session->Close();
}

}  // namespace

ClientLogins::ClientLogins(LoginOptions options) : options_(std::move(options)) {
  // genSection calls newToken without testing it, so an empty option has to be replaced here.
  if (!options_.newToken) options_.newToken = NewUuidToken;
}

bool ClientLogins::refuseDisplaced(const std::shared_ptr<client>& session) {
  // A displaced session has left the registry: no login on its connection could stand.
  if (session->Registered()) return false;
  // The refusal is sent on the connection itself, which stays open after a displacement;
  // onLoginFailed then ends it.
  onLoginFailed(session, kDisplacedReason);
  return true;
}

// Between SetUserId and onLoginSuccess there is no co_await, so this path needs no Overtaken check
// of its own. An await added in that stretch would need one.
asio::awaitable<void> ClientLogins::Login(std::shared_ptr<client> session, std::string msg, std::string data) {
  if (refuseDisplaced(session)) co_return;
  auto& info = BeginLogin(*session);
  transaction::checkUserPassword_in in;
  if (Error err = codec::json::Unmarshal(data, in)) {
    onLoginFailed(session, "login Unmarshal data failed");
    co_return;
  }
  auto check = transaction::NewCheckUserPassword();
  // The request is moved into the transaction, so the user id, partner id and version below are
  // read from check->IN and no longer from in.
  check->IN = std::move(in);
  co_await check->DoAction();
  // Both are required: the transaction itself has to succeed and the account check has to answer
  // 1.
  if (!check->State || check->Out.RetCode != 1) {
    onLoginFailed(session, "CheckUserPassword DoAction fail");
    co_return;
  }
  const auto& out = check->Out;
  info.DovrixGold = kPasswordPartnerGold;
  const std::int64_t userId = check->IN.UserID;
  info.SetUserId(userId);
  FillFromAccount(info, out, UnixSeconds(session->Log_login_time()));
  info.SetUserGold(out.Amount);
  info.SetUserTeacher(out.TeacherID);
  info.SetChip(out.ChipAmount);
  info.SetPartnerId(check->IN.PartnerId);
  info.SetVersionCode(check->IN.Version);
  // The empty last argument asks for a new token; 0 and false say that no chips were sent and no
  // account was registered.
  co_await onLoginSuccess(session, msg, userId, out.Code, out.IsGuest, 0, false, std::nullopt);
}

asio::awaitable<void> ClientLogins::loginByIMei(std::shared_ptr<client> session, std::string msg, std::string data) {
  if (refuseDisplaced(session)) co_return;
  auto& info = BeginLogin(*session);
  transaction::trans_login_in in;
  if (Error err = codec::json::Unmarshal(data, in)) {
    onLoginFailed(session, "loginByIMei Unmarshal data failed");
    co_return;
  }
  // Set after decoding, so the connection's address replaces whatever the request may have held.
  in.IpAddress = session->IP();
  // Filtered before the request is copied into the transaction, so registration and the later
  // rename both work with the filtered name.
  std::string filtered = co_await coreservice::ParseKeyword(std::move(in.NickName));
  in.NickName = std::move(filtered);

  if (in.PlatType == kPlatFromPartner) {
    std::string apiBase = config::GetServer()->PartnerApiBase;
    auto rsp = co_await outbound::GetUserInfoData(std::move(apiBase), in.DovrixUid);
    // Without an entry there is no identity to log in with, and front() below needs at least one
    // element.
    if (rsp.Data.empty()) {
      onLoginFailed(session, "13");
      co_return;
    }
    const auto& partner = rsp.Data.front();
    info.DovrixUid = partner.UserId;
    info.DovrixName = partner.NickName;
    info.DovrixGold = partner.GoldCoins;
    info.DovrixFaceId = partner.Avatar;
  } else if (in.PlatType == kPlatFromRequest) {
    info.DovrixUid = in.DovrixUid;
    info.DovrixName = in.DovrixName;
    info.DovrixFaceId = in.DovrixFaceId;
    info.DovrixGold = kRequestPartnerGold;
  }

  auto t = transaction::NewTransLogin();
  // Copied, not moved: the face URL, nickname, device id, partner id and message token of the
  // request are still read below.
  t->In = in;
  co_await t->DoAction({}, info.DovrixGold);
  auto& out = t->Out;
  if (!t->State || out.RetCode != 1) {
    // The client gets "13" for every failure here; the real code appears only in the log, and a
    // plain 13 is not logged at this point.
    if (out.RetCode != 13) log::Release("loginByIMei DoAction fail RetCode = %d", out.RetCode);
    onLoginFailed(session, "13");
    co_return;
  }
  auto& app = session->sink();
  // Has to come before the record is filled: chips, bank chips and auto-login chips are all copied
  // from out further down, so zeroing them here keeps account chips out of the session.
  if (app.GetChipRoom() != 0) {
    out.Chip = 0;
    out.ChipBank = 0;
    out.AutoLoginChip = 0;
  }
  log::Debug("client.loginByIMei [%d] logined", out.UserID);

  // From here the record carries the user, which is what Overtaken and Gate::Stands compare
  // against after the awaits that follow.
  info.SetUserId(out.UserID);
  FillFromAccount(info, out, UnixSeconds(session->Log_login_time()));
  info.SetUserGold(out.Money);
  info.SetUserPayAmount(out.PayAmount);
  info.SetUserTeacher(out.TeacherId);
  info.SetChip(out.Chip);
  info.SetAutoLoginChip(out.AutoLoginChip);
  info.SetPartnerId(in.PartnerID);
  info.SetVersionCode(in.Version);

  const auto& ex = session->Executor();
  // A face URL in the request wins over the stored one. The record changes at once, so the login
  // answer can use it, while the account is updated in the background.
  if (!in.FaceUrl.empty() && in.FaceUrl != out.FaceUrl) {
    info.SetUserFaceUrl(in.FaceUrl);
    utils::Go(ex, ChangeFace(out.UserID, out.Sex, in.FaceUrl), "client.loginByIMei changeFace");
  }

  // The account's money follows the partner platform only for its own players, with the
  // amount the platform reported; every other login keeps the account's money.
  if (in.PlatType == kPlatFromPartner) {
    // If the account held 500 and the partner reported 1200, the session shows 1200 and ChangeCoin
    // is called with 1200. This overwrites the out.Money set above, so it must stay after it.
    info.SetUserGold(info.DovrixGold);
    co_await t->ChangeCoin(info.DovrixGold, out.UserID);
    if (Overtaken(*session, out.UserID)) co_return;
  }

  if (out.IsRegister) {
    // Only a new account takes the name from the request; a returning player keeps the stored one.
    if (!in.NickName.empty() && in.NickName != out.NickName) {
      info.SetUserNickName(in.NickName);
      utils::Go(ex, ChangeNickName(out.UserID, in.NickName), "client.loginByIMei changeNickName");
    }
    auto [source, content] = co_await t->UTMInsert();
    // A source found here replaces the account's value before the tracking and label events below
    // read it from the record.
    if (!source.empty()) info.SetUTMSource(source);
    // For an agent invitation the content is the agent's user id as text: "1234" binds the player
    // under 1234, and the record names that agent only when the bind succeeds.
    if (source == "agentinvite") {
      auto [agent, err] = Atoi(content);
      if (err) log::Error("loginByIMei UTM content error %v", log::Bounded(err.Message()));
      if (co_await bindAgent(out.UserID, agent, session->IP())) info.SetHigherUserID(agent);
    }
    // Covers both awaits of this block, UTMInsert and bindAgent.
    if (Overtaken(*session, out.UserID)) co_return;
  }

  micros::dotservice::DotScope dot;
  dot.Scene = "登录";
  dot.Action = micros::dotservice::Action_Complete;
  dot.Extra = info.GetUTMSource();
  utils::Go(ex, micros::dotservice::AddDot(out.UserID, std::move(dot)), "client.loginByIMei AddDot");

  // Like the dot above, this event starts before the login is announced, so it is sent even if a
  // newer login overtakes this one inside onLoginSuccess.
  micros::userlabel::Scope scope;
  scope.IPAddress = session->IP();
  scope.IMei = in.Deviceid;
  scope.UTMSource = info.GetUTMSource();
  scope.IsRegister = out.IsRegister;
  scope.IsReturn = out.IsReturn;
  utils::Go(ex, micros::userlabel::TriggerEvent(out.UserID, micros::userlabel::Type_Login, std::move(scope)),
            "client.loginByIMei TriggerEvent");

  const bool announced = co_await onLoginSuccess(session, msg, out.UserID, out.Code, out.IsGuest, out.ChipSend,
                                                 out.IsRegister, std::nullopt);
  // A login that did not stand must not register its push token or earn the return gift.
  if (!announced) co_return;
  log::Debug("client.loginByIMei [%d] loginSuccess", out.UserID);

  // The division drops the remainder before 1 is taken off: a partner id of 25000 gives 2 - 1 = 1.
  if (!in.MessageToken.empty())
    co_await micros::remotemessage::SetUserToken(out.UserID, in.PartnerID / 10000 - 1, in.MessageToken);
  if (out.IsReturn) utils::Go(ex, ReturnGift(options_.returnGiftDelay, out.UserID), "client.loginByIMei GiftReturnAward");
}

asio::awaitable<void> ClientLogins::loginByToken(std::shared_ptr<client> session, std::string msg, std::string data) {
  if (refuseDisplaced(session)) co_return;
  TokenLogin_in section;
  if (Error err = codec::json::Unmarshal(data, section)) {
    // The client's text may hold its token: the reply carries it without, the log line not at all.
    const char* format = "send session login return Marshal failed err=%v,data = %v";
    std::string logged = gofmt::Sprintf(format, log::Bounded(err.Message()), "");
    onLoginFailed(session, gofmt::Sprintf(format, err, codec::json::BlankSecrets(data)), &logged);
    co_return;
  }
  // A user id of 0 marks a record that is not logged in, so it can name no account; the request is
  // logged and gets no answer.
  if (section.UserId == 0) {
    log::Release("client.loginByToken section.UserId == 0");
    co_return;
  }
  // Only read here: the token is renewed once the login stands.
  const bool known = co_await sectionMatches(section.UserId, section.Token);
  // The match used a copy of the token, which leaves the original to be moved on and kept as the
  // session's token.
  if (known) {
    co_await doLoginByToken(session, section.UserId, std::move(section.Token), std::move(msg), section.PartnerId,
                            section.VersionCode, section.DovrixUid, std::move(section.DovrixFaceId),
                            std::move(section.DovrixName));
    co_return;
  }
  onLoginFailed(session, "登录已超时，请重新登录");
}

asio::awaitable<void> ClientLogins::doLoginByToken(std::shared_ptr<client> session, std::int64_t userId,
                                                   std::string token, std::string msg, std::int64_t partnerId,
                                                   std::int64_t versionCode, std::int64_t dovrixUid,
                                                   std::string dovrixFaceId, std::string dovrixName) {
  auto& info = *session->userInfo();
  // Set before the account is read, so that a displacement during that await shows up in
  // Overtaken.
  info.SetUserId(userId);
  info.SetUserSession(token);
  auto t = transaction::NewTransGetMyInfo();
  t->In.UserID = userId;
  co_await t->DoAction();
  // Checked before the transaction's result: a displaced session has already had its "logout" and
  // must not get a login_failed on top.
  if (Overtaken(*session, userId)) co_return;
  if (!t->State) {
    onLoginFailed(session, "登录失败，获取个人信息失败");
    co_return;
  }
  // This path does not go through BeginLogin, so these four assignments are what replace partner
  // values left by an earlier login on the connection.
  info.DovrixUid = dovrixUid;
  info.DovrixName = std::move(dovrixName);
  info.DovrixFaceId = std::move(dovrixFaceId);
  info.DovrixGold = kTokenPartnerGold;
  const auto& out = t->Out;
  FillFromAccount(info, out, UnixSeconds(session->Log_login_time()));
  info.SetUserGold(out.Amount);
  info.SetUserPayAmount(out.PayMoney);
  info.SetUserTeacher(out.TeacherId);
  info.SetChip(out.ChipAmount);
  info.SetPartnerId(partnerId);
  info.SetVersionCode(versionCode);
  // Handing the token over as kept makes onLoginSuccess store the same token with a fresh lifetime
  // instead of creating a new one, so the client's copy stays valid.
  co_await onLoginSuccess(session, std::move(msg), userId, out.Code, out.IsGuest, 0, false, std::move(token));
}

// Gives an empty string, and stores nothing, when the record carries no user or the generator
// throws. Called from the store step of onLoginSuccess, thus within the user's login turn.
asio::awaitable<std::string> ClientLogins::genSection(std::shared_ptr<client> session) {
  std::int64_t userId = session->userInfo()->GetUserId();
  if (userId <= 0) {
    log::Debug("client.genSection UserId = %d", userId);
    co_return std::string();
  }
  std::string token;
  try {
    token = options_.newToken();
  } catch (const std::exception& e) {
    log::Release("genSection failed %v", e.what());
    co_return std::string();
  }
  co_await redis::String_SetEx(SectionKey(userId), token, kSectionSeconds, options_.redis);
  co_return token;
}

asio::awaitable<bool> ClientLogins::sectionMatches(std::int64_t userId, std::string token) {
  // Refused before Redis is asked, so an empty token cannot match whatever the read gives for a
  // key that is not there.
  if (token.empty()) co_return false;
  auto [stored, ok] = co_await redis::String_Get(SectionKey(userId), options_.redis);
  co_return stored == token;
}

asio::awaitable<bool> ClientLogins::checkSection(std::shared_ptr<client> session, std::int64_t userId,
                                                 std::string token) {
  if (token.empty()) co_return false;
  // In the user's turn and only while the session stands: a login of the user that stood
  // meanwhile has stored its own token, which this renewal must not put back.
  auto& registry = session->gate();
  // Held until the coroutine returns, so no other login of the user can store a token between the
  // comparison and the renewal below.
  LoginTurn turn = co_await registry.TakeLoginTurn(userId);
  // Asked only once the turn is held; an answer obtained before the wait could be outdated by a
  // login that finished meanwhile.
  if (!registry.Stands(session->UserIndex(), userId)) co_return false;
  std::string key = SectionKey(userId);
  // The read and the renewal over one connection of the pool.
  redis::Session tokens(options_.redis);
  auto [stored, ok] = co_await tokens.String_Get(key);
  // On a mismatch the stored token is left as it is, lifetime included.
  if (stored != token) co_return false;
  // Writes the same value again to restart its lifetime at kSectionSeconds.
  co_await tokens.String_SetEx(std::move(key), std::move(token), kSectionSeconds);
  co_return true;
}

// The common end of all three logins: loads the profile extras into the record, then passes two
// steps to Gate::userLogined, store and announce, which run only if the session still stands. The
// caller must have set the user id and gold already. Gives false when nothing was announced.
asio::awaitable<bool> ClientLogins::onLoginSuccess(std::shared_ptr<client> session, std::string msg,
                                                   std::int64_t userId, std::int64_t code, std::int64_t guest,
                                                   std::int64_t chipSend, bool isRegister,
                                                   std::optional<std::string> kept) {
  auto& info = *session->userInfo();
  // Taken before the first await, as the gold the caller has just put on the record.
  session->SetLoginGold(info.GetUserGold());
  info.SetUserStatus(1);

  auto summary = co_await micros::userservices::GetUserInfo(userId);
  std::vector<user::UserDecoration> decorations;
  if (summary && summary->Decorations) decorations = std::move(*summary->Decorations);
  // Set even when the service gave nothing: the empty list replaces decorations of an earlier
  // login on the same connection. The badges below follow the same rule.
  info.SetDecorations(std::move(decorations));

  auto badges = co_await micros::badge::GetBadgeWearAndShow(userId);
  info.SetBadges(badges ? std::move(*badges) : std::vector<user::BadgePosition>{});

  auto vip = co_await micros::userservices::GetUserVipInfo(userId);
  if (vip) info.SetUserVipLevel(vip->Level, vip->Point, vip->Expire);

  auto level = co_await micros::userservices::GetUserLevel(userId);
  info.SetUserLevel(level.Level);
  info.SetUserExperience(level.Experience);

  // Robots skip the query, and their mail tip is left untouched.
  if (!info.IsRobot()) {
    auto resp = co_await coreservice::CheckRedPoint(userId);
    RedPoint red;
    if (Error err = codec::json::Unmarshal(resp.Data, red)) {
      log::Error("checkRedPoint unmarshal data failed %v", err);
      red.MailVipTip = false;
    }
    info.SetMailVipTip(red.MailVipTip);
  }

  // Fills the gap for accounts without a currency, before announce builds the answer from the
  // record.
  if (info.GetCurrency().empty()) info.SetCurrency("SAR");

  // The token is stored, and the answers go out, in the turn of logins of the user and only
  // while the session still carries the user: a newer login that displaced it meanwhile has
  // the last word, in Redis too.
  const std::function<asio::awaitable<void>()> store = [&]() -> asio::awaitable<void> {
    // The references captured here and in announce stay valid because this coroutine remains
    // suspended in userLogined while both run.
    if (kept) {
      co_await redis::String_SetEx(SectionKey(userId), *kept, kSectionSeconds, options_.redis);
      co_return;
    }
    std::string token = co_await genSection(session);
    // userLogined awaits this step before it announces, so the record has its new token by the
    // time the login view is built.
    info.SetUserSession(std::move(token));
  };
  const std::function<void()> announce = [&] {
    auto view = info.GetUserInfo_Login(code, guest, chipSend, level.LoginAward, level.IsWhite, isRegister);
    // The answer goes out under the name of the request, so a "loginByIMei" is answered by
    // "loginByIMei"; the room kind follows as a second message.
    Send(*session, msg, codec::json::Marshal(view));

    auto& app = session->sink();
    message::IsChipRoomInfo kind;
    kind.IsChipRoom = app.IsChipRoom();
    kind.IsLadderRoom = app.IsLadderRoom();
    Send(*session, "isChipRoom", codec::json::Marshal(kind));

    std::string roomName = app.GetRoomName();
    const auto& ex = session->Executor();
    // Both status updates start from within announce, so a login that was overtaken does not mark
    // the user online; as tasks of their own they do not prolong the login turn.
    utils::Go(ex, SetOnline(userId, app.GetGameID(), roomName, app.IsChipRoom()), "client.onLoginSuccess gameStatus");
    utils::Go(ex, SetFriendOnline(userId, roomName), "client.onLoginSuccess friendStatus");
  };
  const bool announced =
      co_await session->gate().userLogined(session->UserIndex(), userId, store, announce);
  if (!announced) LoginEnds(*session, userId);
  co_return announced;
}

// Returns at once, so callers simply leave after it. logged, when given, replaces the reason in
// the log only, for texts that the client may see but the log should not hold.
void ClientLogins::onLoginFailed(const std::shared_ptr<client>& session, const std::string& reason,
                                 const std::string* logged) {
  log::Release("client.onLoginFailed %s", logged ? *logged : reason);
  Send(*session, kFailedName, reason);
  utils::Go(session->Executor(), EndFailedSession(session, options_.failClose), "client.onLoginFailed");
}

asio::awaitable<bool> ClientLogins::bindAgent(std::int64_t userId, std::int64_t higherUserId, std::string ipAddress) {
  // Kept for the debug line, because ipAddress is moved into the call.
  std::string ip = ipAddress;
  auto resp = co_await coreservice::AgentBind(userId, higherUserId, std::move(ipAddress));
  AgentBindResult result;
  // Two codes are in play: this one says the call worked, the one inside Data says the bind did.
  // Only both being 1 gives true, as result.RetCode otherwise stays 0.
  if (resp.RetCode == 1) {
    if (Error err = codec::json::Unmarshal(resp.Data, result)) log::Error("client.bindAgent unmarshal err %v", err);
  }
  log::Debug("client.bindAgent userId=%d higherUserId=%d ipAddress=%s resp.Data=%+v", userId, higherUserId, ip, result);
  co_return result.RetCode == 1;
}

}  // namespace tidedeck::gate
