/*
 * Carries one connection's state: access to its session and player record, the work begun at login
 * and the work done at exit. The reads and writes of player data go through Info, so they turn
 * into defaults or no-ops once the record is gone. A login opens a run, a stop signal shared by
 * the delayed task action and the notification ticker. A newer login or the exit stops that run,
 * and after clear no new one can be opened. The flag and the current run are guarded together by
 * mu_.
 */
#include "hall/gatesink/user.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "backend/coreservice/command.h"
#include "backend/micros/task/task.h"
#include "backend/micros/userlabel/userlabel.h"
#include "base/log/log.h"
#include "base/user/user_info.h"
#include "base/utils/periodic.h"
#include "base/utils/task.h"
#include "gate/config/hall.h"
#include "gate/config/server.h"
#include "gate/gate/gate.h"
#include "hall/gatesink/dispatch.h"
#include "hall/gatesink/sink.h"
#include "slots/slotcommon/manager/manager.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;

// The session is looked up once, here; if that gives null, the methods below work by connection
// index.
user::user(std::shared_ptr<GateSink> sink, std::int32_t userIndex)
    : UserIndex(userIndex), session_(gate::GetSession(userIndex)), sink_(std::move(sink)) {}

// The bare pointer is owned by session_, so it must not be kept beyond this user's life. It is
// null once the session is no longer registered.
gate::client* user::Session() const {
  return session_ && gate::IsRegistered(*session_) ? session_.get() : nullptr;
}

std::shared_ptr<UserInfo> user::Info() const {
  // With a session held, its end means no record. There is no second try by index, which might
  // give the record of another connection.
  if (session_) return gate::IsRegistered(*session_) ? gate::UserInfoOf(*session_) : nullptr;
  return gate::GetUserInfo(UserIndex);
}

namespace {
template <class F, class T = std::invoke_result_t<F, const UserInfo&>>
T Read(const std::shared_ptr<UserInfo>& info, F f) {
  // Without a record the result is the type's empty value: 0, "" or false. A user id of 0
  // therefore stands for no player.
  return info ? f(*info) : T{};
}
}  // namespace

std::int64_t user::getUserId() const { return Read(Info(), [](const UserInfo& i) { return i.GetUserId(); }); }
std::int64_t user::getPartnerId() const { return Read(Info(), [](const UserInfo& i) { return i.GetPartnerId(); }); }
std::int64_t user::getVersionCode() const {
  return Read(Info(), [](const UserInfo& i) { return i.GetVersionCode(); });
}
std::int64_t user::getUserGold() const { return Read(Info(), [](const UserInfo& i) { return i.GetUserGold(); }); }
std::string user::getNickName() const { return Read(Info(), [](const UserInfo& i) { return i.GetUserNickName(); }); }
std::int64_t user::getFaceId() const { return Read(Info(), [](const UserInfo& i) { return i.GetUserFaceId(); }); }
std::string user::getFaceUrl() const { return Read(Info(), [](const UserInfo& i) { return i.GetUserFaceUrl(); }); }
std::int64_t user::getHigherUserId() const {
  return Read(Info(), [](const UserInfo& i) { return i.GetHigherUserID(); });
}
std::int64_t user::getCurrencyIsModify() const {
  return Read(Info(), [](const UserInfo& i) { return i.GetCurrencyIsModify(); });
}
std::string user::getUTMSource() const { return Read(Info(), [](const UserInfo& i) { return i.GetUTMSource(); }); }
bool user::isGuest() const { return Read(Info(), [](const UserInfo& i) { return i.IsGuest(); }); }

// This and the setters below do nothing when the record is gone, and the caller is not told.
void user::setHigherUserId(std::int64_t id) const {
  if (auto info = Info()) info->SetHigherUserID(id);
}
void user::setCurrency(std::string currency) const {
  if (auto info = Info()) info->SetCurrency(std::move(currency));
}
void user::setCurrencyIsModify(std::int64_t v) const {
  if (auto info = Info()) info->SetCurrencyIsModify(v);
}
void user::setUTMSource(std::string source) const {
  if (auto info = Info()) info->SetUTMSource(std::move(source));
}

bool user::WriteMsg(std::string msg, std::string data) const {
  if (auto* s = Session()) return gate::SendMessage(*s, std::move(msg), std::move(data));
  return gate::SendMessage(UserIndex, std::move(msg), std::move(data));
}

std::string user::GetIP() const {
  if (auto* s = Session()) return gate::IPOf(*s);
  return gate::GetUserIP(UserIndex);
}

asio::any_io_executor user::Executor() const {
  if (auto* s = Session()) return gate::ExecutorOf(*s);
  return gate::GetExecutor(UserIndex);
}

// Dispatch works on a reference to this user, so the caller must hold a shared pointer until the
// awaitable ends.
asio::awaitable<bool> user::onGameMessage(std::string msg, std::string data) {
  co_return co_await Dispatch(HallRoutes(), *this, std::move(msg), std::move(data));
}

// A step apart from the constructor, where weak_from_this would still be empty. The weak reference
// keeps session and user from owning each other.
void user::attachToSession() {
  if (auto* s = Session()) gate::SetAppObject(*s, weak_from_this());
}

bool user::Cleared() const {
  std::lock_guard lk(mu_);
  return cleared_;
}

// Replaces the current run, so a second login ends the first one's ticker and pending action.
// Gives null after clear.
std::shared_ptr<StopSignal> user::newRun() {
  auto run = std::make_shared<StopSignal>(Executor());
  std::shared_ptr<StopSignal> earlier;
  {
    std::lock_guard lk(mu_);
    // A login task can get here after the exit. A run stored now would never be stopped, because
    // clear has already taken its turn.
    if (cleared_) return nullptr;
    earlier = std::exchange(run_, run);
  }
  // Stopped outside mu_, so that whatever wakes up does not meet this user's lock held.
  if (earlier) earlier->Stop();
  return run;
}

namespace {

// The slot games' part of a login.
asio::awaitable<void> SlotsLogin(std::int64_t id) { co_await slotcommon::manager::Get()->OnUserLogined(id); }

// The login task action, a while after the login unless the run stopped first.
asio::awaitable<void> LoginAction(std::shared_ptr<StopSignal> run, std::int64_t id, std::chrono::milliseconds delay) {
  const bool slept = co_await run->Sleep(delay);
  if (!slept) co_return;
  const micros::task::TaskScope scope;
  co_await micros::task::DoTaskAction(id, micros::task::TaskAction_login, 1, scope);
}

}  // namespace

asio::awaitable<void> user::onLogined(std::shared_ptr<user> self) {
  if (!self->Info()) co_return;
  // Opened before the first wait, so that an exit or a newer login during the core service call is
  // seen by the check after it.
  auto run = self->newRun();
  if (!run) co_return;
  // Read once before waiting, as the record may be gone afterwards and the id would then read 0.
  const std::int64_t userId = self->getUserId();
  co_await coreservice::OnUserEnter(userId, self->GetIP());
  if (run->Stopped()) co_return;

  utils::Go(self->Executor(), SlotsLogin(userId), "slot manager login");
  // A chip room's login ends here: no task action, no ticker and no hall settings are sent.
  if (self->Sink().IsChipRoom()) co_return;

  utils::Go(self->Executor(), LoginAction(run, userId, self->Sink().Options().login_action_delay),
            "login task action");
  selectNotification(self, run);
  self->sendAdConfig();
}

void user::sendAdConfig() {
  auto hall = config::GetHallConfig();
  WriteMsg("adconfig", gofmt::Sprintf("%d", hall->AdConfig));
  WriteMsg("adbannerclosed", gofmt::Sprintf("%d", hall->AdBannerClosed));
  WriteMsg("agentclosed", gofmt::Sprintf("%d", hall->IsAgentClosed));
  if (hall->ThirdPaymentOpen) {
    const std::string source = getUTMSource();
    const auto& open = *hall->ThirdPaymentOpen;
    // Sent only on a match: with a list of "a" and "b", source "b" gets "1", while source "c" gets
    // no message, not a "0".
    if (std::find(open.begin(), open.end(), source) != open.end()) WriteMsg("thirdPaymentOpen", "1");
  }
}

void user::selectNotification(std::shared_ptr<user> self, std::shared_ptr<StopSignal> run) {
  auto sink = self->sink_;
  // Counted before the ticker starts and taken back by its ended callback, which holds the sink
  // itself and does not need the user.
  sink->TickerStarted();
  const auto period = sink->Options().ticker;
  utils::Every(
      std::move(run), period, [self = std::move(self)] { return self->getNotifications(false); },
      {.name = "notification ticker", .ended = [sink] { sink->TickerEnded(); }});
}

// Runs under the sink's lock, so the calls to services are started as tasks and not awaited. They
// get plain values, not this user, which may be gone when they run.
void user::clear() {
  const std::int64_t userId = getUserId();
  slotcommon::manager::Get()->OnUserExit(userId);

  // Without the record the login time is gone: the session is reported with 0 seconds.
  std::int64_t online = 0;
  if (auto info = Info()) {
    // A login at 1000 and an exit at 1090 give 90 seconds; a clock set back to 990 gives 0, not
    // -10. A login time of 0 counts as unknown.
    if (info->GetLogonTime() > 0) online = std::max<std::int64_t>(0, std::time(nullptr) - info->GetLogonTime());
  }
  auto label = [](std::int64_t id, std::int64_t seconds) -> asio::awaitable<void> {
    micros::userlabel::Scope scope;
    scope.OnlineSeconds = seconds;
    co_await micros::userlabel::TriggerEvent(id, micros::userlabel::Type_Login, scope);
  };
  auto ex = Executor();
  utils::Go(ex, label(userId, online), "user label login event");
  if (config::GetServer()->IsChipRoom <= 0) {
    auto exit = [](std::int64_t id) -> asio::awaitable<void> { co_await coreservice::OnUserExit(id); };
    utils::Go(ex, exit(userId), "core user exit");
  }

  std::shared_ptr<StopSignal> run;
  {
    std::lock_guard lk(mu_);
    // Flag and run change under one lock: a concurrent newRun either stored its run before, and it
    // is stopped below, or comes later and gets null.
    cleared_ = true;
    run = std::move(run_);
  }
  if (run) run->Stop();
}

}  // namespace tidedeck::gatesink
