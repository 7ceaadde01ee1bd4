#include "gate/gate/login.h"

#include <mutex>

#include "base/log/log.h"
#include "gate/gate/client.h"

namespace tidedeck::gate {

namespace {

// Stands in until the account, device and token logins are built into the gate: a login
// message is logged and not answered, and no token is renewed.
class NoLogins final : public Logins {
 public:
  boost::asio::awaitable<void> Login(std::shared_ptr<client> session, std::string msg, std::string) override {
    Refuse(*session, msg);
    co_return;
  }
  boost::asio::awaitable<void> loginByIMei(std::shared_ptr<client> session, std::string msg, std::string) override {
    Refuse(*session, msg);
    co_return;
  }
  boost::asio::awaitable<void> loginByToken(std::shared_ptr<client> session, std::string msg,
                                            std::string) override {
    Refuse(*session, msg);
    co_return;
  }
  boost::asio::awaitable<bool> checkSection(std::shared_ptr<client>, std::int64_t, std::string) override {
    co_return false;
  }

 private:
  static void Refuse(const client& session, const std::string& msg) {
    log::Release("client.%s [%d] no login paths in this gate", msg, session.UserIndex());
  }
};

std::mutex g_logins_mu;
std::shared_ptr<Logins>& CurrentLogins() {
  static std::shared_ptr<Logins> current = std::make_shared<NoLogins>();
  return current;
}

}  // namespace

std::shared_ptr<Logins> GetLogins() {
  std::lock_guard lk(g_logins_mu);
  return CurrentLogins();
}

void SetLogins(std::shared_ptr<Logins> logins) {
  if (!logins) return;
  std::lock_guard lk(g_logins_mu);
  CurrentLogins() = std::move(logins);
}

}  // namespace tidedeck::gate
