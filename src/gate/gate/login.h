#pragma once
// The login component of the client sessions. The session loop hands it "login",
// "loginByIMei", "loginByToken" and "loginBySection" (the last two both to loginByToken), and
// the ping task asks it to renew the session token (checkSection) on every 100th tick. It runs
// on the session's own task, one message at a time.
//
// A login fills the session's record (client::userInfo), answers through client::WriteMsg, and
// on success reports itself with co_await gate().userLogined(index, userId, ...); a failed one
// ends the session with client::onMainExit.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace tidedeck::gate {

class client;

class Logins {
 public:
  virtual ~Logins() = default;
  // "login": account and password.
  virtual boost::asio::awaitable<void> Login(std::shared_ptr<client> session, std::string msg,
                                             std::string data) = 0;
  // "loginByIMei": device.
  virtual boost::asio::awaitable<void> loginByIMei(std::shared_ptr<client> session, std::string msg,
                                                   std::string data) = 0;
  // "loginByToken" and "loginBySection": session token.
  virtual boost::asio::awaitable<void> loginByToken(std::shared_ptr<client> session, std::string msg,
                                                    std::string data) = 0;
  // Validates the user's session token and renews it.
  virtual boost::asio::awaitable<bool> checkSection(std::shared_ptr<client> session, std::int64_t userId,
                                                    std::string token) = 0;
};

// The process's login component (never null).
std::shared_ptr<Logins> GetLogins();
// Replaces it; sessions use the new one from their next message on.
void SetLogins(std::shared_ptr<Logins> logins);

}  // namespace tidedeck::gate
