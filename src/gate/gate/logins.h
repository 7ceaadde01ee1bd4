#pragma once
// The gate's login paths and session tokens: "login" (account and password), "loginByIMei"
// (device), "loginByToken" / "loginBySection" (session token), and the token renewal of the
// ping task. Installed once at start-up:
//
//   gate::SetLogins(std::make_shared<gate::ClientLogins>());
//
// Every path checks the player against the account database, fills the session's UserInfo and
// ends in onLoginSuccess (profile from the micro-services, the login reply, "isChipRoom", the
// online status, displacement of older sessions of the same user, OnUserLogined) or in
// onLoginFailed ("login_failed" with the reason, the session ends 100 ms later).
//
// Session tokens are random version-4 UUID texts kept in Redis under "Section:<user id>" for
// 1800 seconds. Password and device logins issue a new one; a token login keeps the one it
// was given and renews it. A token is stored only in the success step, in the user's turn of
// logins once the login stands, so a login that does not stand never replaces the token of the
// session that does. Tokens and passwords never reach a log line.
//
// A login sent on a connection whose session was displaced (it got "logout" and left the
// registry) is refused with "账号已在其他地方登录", and the connection closes as after any
// failed login.
//
// Robots log in through Login as well: a robot session (no connection) is passed the same
// way, its replies are dropped, and a failed robot login tears the robot session down.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/codec/record.h"
#include "gate/gate/login.h"

namespace tidedeck::redis {
class Pool;
}

namespace tidedeck::gate {

// The request of "loginByToken" and "loginBySection".
struct TokenLogin_in {
  std::int64_t UserId = 0;
  std::string Token;
  std::int64_t PartnerId = 0;
  std::int64_t VersionCode = 0;
  std::int64_t DovrixUid = 0;
  std::string DovrixFaceId;
  std::string DovrixName;
  std::int64_t DovrixGold = 0;
};
BOOST_DESCRIBE_STRUCT(TokenLogin_in, (), (UserId, Token, PartnerId, VersionCode, DovrixUid, DovrixFaceId, DovrixName,
                                          DovrixGold))

// Where the logins keep tokens and how long they wait; the defaults are the production ones.
struct LoginOptions {
  // Redis pool of the tokens; nullptr: the process pool.
  redis::Pool* redis = nullptr;
  // Makes a token text; throws when no random source is available. Null: a version-4 UUID
  // from Boost.UUID's random generator (the operating system's random source).
  std::function<std::string()> newToken;
  // A failed login's session ends this long after "login_failed".
  std::chrono::milliseconds failClose{100};
  // A returning player's gift is asked for this long after the device login.
  std::chrono::milliseconds returnGiftDelay{1000};
};

// Seconds a session token lives after its last issue or renewal.
inline constexpr std::int64_t kSectionSeconds = 1800;

class ClientLogins final : public Logins {
 public:
  explicit ClientLogins(LoginOptions options = {});

  // "login": checkUserPassword_in; robots log in here too.
  boost::asio::awaitable<void> Login(std::shared_ptr<client> session, std::string msg, std::string data) override;
  // "loginByIMei": trans_login_in.
  boost::asio::awaitable<void> loginByIMei(std::shared_ptr<client> session, std::string msg,
                                           std::string data) override;
  // "loginByToken" and "loginBySection": TokenLogin_in. User id 0 is neither answered nor closed.
  boost::asio::awaitable<void> loginByToken(std::shared_ptr<client> session, std::string msg,
                                            std::string data) override;
  // The ping task's renewal: true when token is the one stored for userId and the session
  // still stands with it; then it lives kSectionSeconds again. In the user's turn of logins.
  boost::asio::awaitable<bool> checkSection(std::shared_ptr<client> session, std::int64_t userId,
                                            std::string token) override;

  // Completes a token login with the account's record; no new token is issued.
  boost::asio::awaitable<void> doLoginByToken(std::shared_ptr<client> session, std::int64_t userId, std::string token,
                                              std::string msg, std::int64_t partnerId, std::int64_t versionCode,
                                              std::int64_t dovrixUid, std::string dovrixFaceId,
                                              std::string dovrixName);
  // A new token for the record's user id, stored under "Section:<id>"; "" (and nothing
  // stored) for a user id of 0 or less or when no token can be made.
  boost::asio::awaitable<std::string> genSection(std::shared_ptr<client> session);
  // The common success step of a login that set userId on the session. In the user's turn,
  // once the login stands, the session token is stored: kept (a token login's, renewed), or a
  // new one (genSection) that the record then holds. False when the session no longer carries
  // userId by then (a newer login of the user displaced it): then nothing was stored, sent,
  // reported or started, and the login ends.
  boost::asio::awaitable<bool> onLoginSuccess(std::shared_ptr<client> session, std::string msg, std::int64_t userId,
                                              std::int64_t code, std::int64_t guest, std::int64_t chipSend,
                                              bool isRegister, std::optional<std::string> kept);
  // The common failure step: "login_failed" with reason, the session ends failClose later.
  // logged replaces reason in the log line when the reason carries client data.
  void onLoginFailed(const std::shared_ptr<client>& session, const std::string& reason,
                     const std::string* logged = nullptr);
  // Binds a new account to its inviting agent (core command AgentBind); true when bound.
  static boost::asio::awaitable<bool> bindAgent(std::int64_t userId, std::int64_t higherUserId, std::string ipAddress);

 private:
  // A login on a displaced session's connection: "login_failed" with "账号已在其他地方登录"; true.
  bool refuseDisplaced(const std::shared_ptr<client>& session);
  // true when token is the one stored for userId; a read only.
  boost::asio::awaitable<bool> sectionMatches(std::int64_t userId, std::string token);

  LoginOptions options_;
};

}  // namespace tidedeck::gate
