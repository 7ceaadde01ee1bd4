/*
 * Carries one player session from its first read to its removal from the registry. A read
 * completes, the decoded message is offered to the mailbox, HandleItem starts the matching work,
 * and the next read starts once the message has been taken. The mailbox, the reader and the ping
 * tick belong to the session's executor, while conn_ and appObject_ are shared under mu_ and the
 * stage is atomic. Every way out meets in Destroy, where an atomic exchange picks the one caller
 * that does the work; a delayed task then writes the offline status and unregisters the session.
 */
#include "gate/gate/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "backend/coreservice/command.h"
#include "backend/transaction/write_money.h"
#include "base/codec/json.h"
#include "base/codec/secrets.h"
#include "base/event/event.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/user/user_info.h"
#include "base/utils/fault.h"
#include "base/utils/frames.h"
#include "base/utils/periodic.h"
#include "base/utils/stack.h"
#include "base/utils/stop_signal.h"
#include "base/utils/task.h"
#include "base/utils/timecost.h"
#include "gate/gate/gate.h"
#include "gate/gate/login.h"
#include "backend/micros/userlabel/userlabel.h"

namespace tidedeck::gate {

namespace asio = boost::asio;
using boost::system::error_code;
using namespace std::chrono_literals;

namespace {

// Turns a failed wait into a returned error code instead of an exception, so a cancelled timer in
// afterDestroy cannot skip the status writes and the registry removal that follow it.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// How long a torn-down session stays registered, so the application can still look its
// record up while it handles the exit.
constexpr auto kRemoveDelay = 50ms;

// Guards the record behind Timings(). It holds a std::function, which cannot be replaced and
// copied at the same time, so the getter returns a whole copy made under the lock.
std::mutex g_timings_mu;
SessionTimings& Timings() {
  static SessionTimings timings;
  return timings;
}

std::int64_t Nanos(std::chrono::steady_clock::time_point t) { return t.time_since_epoch().count(); }

// A session without a connection still needs an executor for its tasks, so it gets one from the
// default runtime.
asio::any_io_executor ExecutorFor(const std::shared_ptr<network::WSConn>& conn) {
  if (conn) return conn->Executor();
  return runtime::Default().Next().get_executor();
}

std::string AddressOf(const std::shared_ptr<network::WSConn>& conn, bool robot) {
  if (robot || !conn) return "127.0.0.1";
  return conn->RemoteAddr().IPString();
}

}  // namespace

void SetSessionTimings(SessionTimings timings) {
  std::lock_guard lk(g_timings_mu);
  Timings() = std::move(timings);
}

SessionTimings GetSessionTimings() {
  std::lock_guard lk(g_timings_mu);
  return Timings();
}

// The client owns this queue through events_, so the way back is weak; a strong pointer would keep
// both alive for good. Senders may hold the queue longer than the session lives, and Send then
// gives false.
class SessionEvents final : public EventQueue {
 public:
  explicit SessionEvents(std::weak_ptr<client> owner) : owner_(std::move(owner)) {}
  asio::awaitable<bool> Send(std::shared_ptr<event::IEventChan> ev) override;

 private:
  std::weak_ptr<client> owner_;
};

// Members are built in the order the class declares them: ex_ and ip_ read conn before conn_ moves
// it away. Declaring conn_ ahead of them would leave them a null pointer.
client::client(std::int32_t userIndex, std::shared_ptr<network::WSConn> conn, std::shared_ptr<Gate> gate, bool robot)
    : userIndex_(userIndex),
      gate_(std::move(gate)),
      robot_(robot),
      ex_(ExecutorFor(conn)),
      ip_(AddressOf(conn, robot)),
      userInfo_(std::make_shared<user::UserInfo>(userIndex)),
      conn_(robot ? nullptr : std::move(conn)) {
  // The clock is fixed here, whereas the tick and the idle limit are read later, in startPingTick.
  // Timings set between the two calls therefore change the periods but not the clock.
  clock_ = GetSessionTimings().now;
  // The gate files sessions by user id from the record's reports, so the watch is set before any
  // login can change the id.
  if (gate_) userInfo_->WatchUserId(gate_);
  if (robot_)
    userInfo_->SetRobot();
  else
    userInfo_->SetUserIp(ip_);
  // Counted from now; a zero here would look like a very long silence to the idle test.
  lastPing_ = Nanos(Now());
  SetLog_login_time(std::chrono::system_clock::now());
}

client::~client() = default;

// The event queue needs a weak pointer to the finished session, which does not exist inside the
// constructor. That is why events_ is filled here, and why a client built directly would have a
// null event channel.
std::shared_ptr<client> NewClient(std::int32_t userIndex, std::shared_ptr<network::WSConn> conn,
                                  std::shared_ptr<Gate> gate, bool robot) {
  auto c = std::make_shared<client>(userIndex, std::move(conn), std::move(gate), robot);
  c->events_ = std::make_shared<SessionEvents>(c);
  return c;
}

GateSink& client::sink() const { return gate_->Sink(); }

std::chrono::steady_clock::time_point client::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Gives a counted copy, so the caller can go on using the connection while Destroy empties conn_
// on another thread.
std::shared_ptr<network::WSConn> client::Conn() const {
  std::lock_guard lk(mu_);
  return conn_;
}

std::chrono::system_clock::time_point client::Log_login_time() const {
  return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(logLoginTime_.load()));
}

// Stores the raw tick count of the system clock's own duration; Log_login_time rebuilds the time
// with the same type, so the two must change together.
void client::SetLog_login_time(std::chrono::system_clock::time_point t) {
  logLoginTime_.store(t.time_since_epoch().count());
}

std::string client::IP() const { return ip_; }

void client::SetAppObject(std::weak_ptr<void> object) {
  std::lock_guard lk(mu_);
  appObject_ = std::move(object);
}

// Null once the application has dropped its object; handleMsg passes the result on as it is.
std::shared_ptr<void> client::AppObject() const {
  std::lock_guard lk(mu_);
  return appObject_.lock();
}

std::shared_ptr<EventQueue> client::GetEventChannel() const { return events_; }

// The order matters. The ended callback and reading_ are set before the first read can complete,
// and the loop asks for its first item only after addUser, so OnUserEnter has run before a message
// is handled. A robot or a session without a connection gets false, and nothing is started or
// registered.
bool client::Start(network::Agent::Ended ended) {
  auto conn = Conn();
  if (robot_ || !conn) return false;
  auto self = shared_from_this();
  ended_ = std::move(ended);
  lastPing_ = Nanos(Now());
  // Destroy empties conn_ but not reading_, so the reader's plain pointer stays valid as long as
  // the session does.
  reading_ = std::move(conn);
  readSocketData(self);
  startPingTick();
  SetLog_login_time(std::chrono::system_clock::now());
  gate_->addUser(userIndex_, self);
  mailbox_.Next();
  return true;
}

// Run and deliverEvent keep their named initiations, lambdas, in their frames
// (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN
asio::awaitable<void> client::Run() {
  if (!robot_ && Conn()) {
    // Served by completions; this waits for their end.
    // A named initiation: g++ 12 destroys a capturing temporary in an awaited expression twice.
    auto start = [self = shared_from_this()](auto handler) {
      // The completion handler can only be moved. Behind a shared pointer, the callback given to
      // Start can be copied.
      auto h = std::make_shared<decltype(handler)>(std::move(handler));
      self->Start([h](std::exception_ptr e) { std::move(*h)(e); });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(std::move(start),
                                                                                           asio::use_awaitable);
    co_return;
  }
  // A robot has no reader or ping tick to start, so registering is the whole of its run; a later
  // Close tears it down.
  lastPing_ = Nanos(Now());
  SetLog_login_time(std::chrono::system_clock::now());
  gate_->addUser(userIndex_, shared_from_this());
}
TIDEDECK_LOCAL_FRAMES_END

void client::logFault(const std::string& name, std::exception_ptr e) const {
  log::Error("client.handleMsg %v [%d] fault: %v\n%v", log::Bounded(name), userIndex_, utils::FaultText(e), utils::Stack());
}

void client::OnClose() { Destroy(); }

// On the session's executor dispatch may run End before this returns; from another thread End is
// queued. The shared pointer keeps the session alive until then.
void client::onMainExit() {
  asio::dispatch(ex_, [self = shared_from_this()] { self->End(); });
}

void client::End() {
  // Asked again (a teardown after an earlier end), it finds everything stopped already.
  Stage serving = Stage::kServing;
  // Only serving becomes ending. When Destroy came first the stage is already torn down and stays
  // so, yet the mailbox and the tick below are still stopped.
  stage_.compare_exchange_strong(serving, Stage::kEnding);
  // A waiting reader or event sender is let go; later hand-overs are refused and a waiting
  // loop is over.
  mailbox_.Close();
  // Null for a robot, whose tick was never started.
  if (ping_) ping_->Stop();
}

// Reached from the loop's end and from a failed handler, and both can happen for one session.
// Destroy returns early the second time, and the exchange empties ended_, so the server is told
// once.
void client::finish() {
  Destroy();
  auto ended = std::exchange(ended_, nullptr);
  if (ended) ended(nullptr);
}

void client::LoopEnded() {
  // Not on the stack of whoever closed the mailbox (the reader, a tick, a handler).
  asio::post(ex_, [self = shared_from_this()] { self->finish(); });
}

// True tells the mailbox that the item is dealt with and the loop may go on; false makes it wait
// for Next. Pings and events give true. Any other message gives false, and the completion of its
// task calls Next, so a second message is not handled while a login, for instance, is still
// waiting on its backend. A fault ends the session instead of calling Next.
bool client::HandleItem(MailItem item) {
  if (auto* ev = std::get_if<std::shared_ptr<event::IEventChan>>(&item)) {
    // Runs beside the loop and is not waited for, so an event may run while a message handler is
    // suspended.
    if (*ev) utils::Go(ex_, handleEvent(std::move(*ev)), "client.handleEvent");
    return true;
  }
  auto& msg = std::get<message::BaseMsg>(item);
  if (msg.Msg == "ping") {
    // Answered here, without a task.
    try {
      answerPing(msg);
    } catch (...) {
      logFault(msg.Msg, std::current_exception());
      finish();
      return false;
    }
    return true;
  }
  auto self = shared_from_this();
  // msg is moved into the coroutine on the next line, so the fault log needs its own copy of the
  // name.
  std::string name = msg.Msg;
  auto handling = handleMsg(self, std::move(msg));
  asio::co_spawn(ex_, std::move(handling), [self, name = std::move(name)](std::exception_ptr e) {
    if (e) {
      self->logFault(name, e);
      self->finish();
      return;
    }
    self->mailbox_.Next();
  });
  return false;
}

// The reader is a chain of completions rather than a coroutine, and the ping tick a periodic
// task: an idle session holds only its pending read and its timer.
void client::readSocketData(std::shared_ptr<client> self) {
  // Taken before self moves into the callback. The callback then holds the session, and with it
  // reading_, while the read is pending.
  auto* conn = self->reading_.get();
  conn->AsyncReadMsg([self = std::move(self)](std::string data, Error err) mutable {
    try {
      if (err) {
        log::Release("read message: %v", err.Message());
        self->onMainExit();
        return;
      }
      auto [msg, derr] = message::DecodeClientMsg(data);
      // A message that cannot be decoded is dropped and reading goes on; only a read error or an
      // exception ends the session here.
      if (derr) {
        log::Release("readSocketData Unmarshal failed %v", codec::json::LoggedText(data));
        readSocketData(std::move(self));
        return;
      }
      // Once the end has begun no further read is started, and the chain lets go of the session.
      if (self->stage_ != Stage::kServing) return;
      // Unbuffered: the next read starts once the session loop took this message.
      auto& box = self->mailbox_;
      box.Offer(MailItem(std::move(msg)), [self](bool taken) mutable {
        // When the mailbox refuses the message the chain stops here, since nobody would take
        // another one.
        if (taken) readSocketData(std::move(self));
      });
    } catch (...) {
      utils::LogTaskFault("client.readSocketData", std::current_exception());
      self->onMainExit();
    }
  });
}

// Tick period and idle limit are copied once, so a later SetSessionTimings leaves running sessions
// as they are.
void client::startPingTick() {
  const SessionTimings timings = GetSessionTimings();
  idleLimit_ = timings.idle_limit;
  ping_ = std::make_shared<utils::StopSignal>(ex_);
  utils::Every(
      ping_, timings.tick,
      [self = shared_from_this()](utils::Done done) { self->checkPingTimeOut(std::move(done)); },
      {.name = "client.checkPingTimeOut"});
}

// Each path has to call done exactly once, because the periodic task learns from it that this tick
// is over.
void client::checkPingTimeOut(std::function<void()> done) {
  // A tick that closed the session stopped the signal: the task ends after it.
  if (handlePing()) {
    done();
    return;
  }
  // The first 99 ticks raise the counter from 0 to 99; the 100th finds 99, resets it and renews
  // the token. With the default tick of 5 s that is every 500 s.
  if (pingTicks_ < 99) {
    ++pingTicks_;
    done();
    return;
  }
  pingTicks_ = 0;
  // done is called only when the renewal is over. A fault is logged and the tick continues, so a
  // failed renewal does not end the session at this point.
  asio::co_spawn(ex_, renewSection(shared_from_this()), [done = std::move(done)](std::exception_ptr e) {
    if (e) utils::LogTaskFault("client.checkPingTimeOut", e);
    done();
  });
}

// Id and token are copied out of the record before the wait, and the result of checkSection is not
// used. Like the other static coroutines here, it holds the session through its parameter.
asio::awaitable<void> client::renewSection(std::shared_ptr<client> self) {
  auto& info = *self->userInfo_;
  std::int64_t userId = info.GetUserId();
  std::string token = info.GetUserSession();
  co_await self->checkSection(userId, std::move(token));
}

bool client::handlePing() {
  auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastPing_.load()));
  // The cast drops fractions: 180.9 s counts as 180 and passes a limit of 180, while 181 s closes.
  // With 5 s ticks, a session whose last message fell on a tick survives the one at 180 s and
  // closes at 185 s.
  auto past = std::chrono::duration_cast<std::chrono::seconds>(Now() - last);
  if (past <= idleLimit_) return false;
  log::Debug("isForceToCloseConnect pastSeconds = %d,userid = %d", past.count(), userInfo_->GetUserId());
  if (auto conn = Conn()) conn->Close();
  onMainExit();
  return true;
}

// Runs inside the loop step and bypasses handleMsg, so it stamps lastPing_ itself. The stamp uses
// the session's clock, but the cost is measured with the real one, so a replaced clock does not
// distort it.
void client::answerPing(const message::BaseMsg& msg) {
  // Timed like every message; the name is only made for the slow line.
  const auto start = std::chrono::steady_clock::now();
  lastPing_ = Nanos(Now());
  WriteMsg(msg.Msg, msg);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed >= utils::kMinTraceTime) utils::ReportCost("client.handleMsg " + msg.Msg, elapsed);
}

// Every message but "ping", which the loop answers itself.
asio::awaitable<void> client::handleMsg(std::shared_ptr<client> self, message::BaseMsg msg) {
  auto cost = utils::TimeCost("client.handleMsg ", log::Bounded(msg.Msg));
  // Stamped when handling begins, not when it ends; time spent in a slow handler counts towards
  // the idle limit.
  self->lastPing_ = Nanos(self->Now());
  if (msg.Msg == "login") {
    co_await self->Login(std::move(msg.Msg), std::move(msg.Data));
  } else if (msg.Msg == "loginByIMei") {
    co_await self->loginByIMei(std::move(msg.Msg), std::move(msg.Data));
  } else if (msg.Msg == "loginByToken" || msg.Msg == "loginBySection") {
    co_await self->loginByToken(std::move(msg.Msg), std::move(msg.Data));
  } else {
    std::int64_t userId = self->userInfo_->GetUserId();
    // Name and data are not moved here, because the debug line below still needs them after the
    // wait.
    bool handled = co_await self->sink().OnSessionMessage(self->AppObject(), self->userIndex_, userId, msg.Msg, msg.Data);
    if (!handled)
      log::Debug("unhandled message %v  data %v", log::Bounded(msg.Msg), codec::json::LoggedText(msg.Data));
  }
}

asio::awaitable<void> client::handleEvent(std::shared_ptr<event::IEventChan> ev) {
  auto cost = utils::TimeCost("client.handleEvent");
  ev->OnEvent();
  co_return;
}

// This and the three calls below are no coroutines: they hand back the login component's
// awaitable, which receives a shared pointer to the session.
asio::awaitable<void> client::Login(std::string msg, std::string data) {
  return GetLogins()->Login(shared_from_this(), std::move(msg), std::move(data));
}
asio::awaitable<void> client::loginByIMei(std::string msg, std::string data) {
  return GetLogins()->loginByIMei(shared_from_this(), std::move(msg), std::move(data));
}
asio::awaitable<void> client::loginByToken(std::string msg, std::string data) {
  return GetLogins()->loginByToken(shared_from_this(), std::move(msg), std::move(data));
}
asio::awaitable<bool> client::checkSection(std::int64_t userId, std::string token) {
  return GetLogins()->checkSection(shared_from_this(), userId, std::move(token));
}

// True does not mean delivered: a dropped message and a failed write give it too. Only the
// torn-down stage drops messages, so a handler finishing after End can still answer.
bool client::WriteMsg(const std::string& name, const message::BaseMsg& msg) {
  if (robot_) return true;
  std::string bytes;
  message::AppendEnvelope(bytes, msg.Msg, msg.Data);
  auto conn = Conn();
  if (!conn || stage_ == Stage::kTornDown) return true;
  if (Error err = conn->WriteData(std::move(bytes))) log::Debug("client.WriteMsg %v", err.Message());
  return true;
}

// With a connection, Destroy is not called here but follows when the session loop ends. After a
// teardown conn_ is null, so a repeated call reaches Destroy, which returns at once.
void client::Close() {
  if (auto conn = Conn()) {
    conn->Close();
    return;
  }
  Destroy();
}

namespace {

asio::awaitable<void> WriteLogoutRecord(bool chip, std::int64_t userId, std::int64_t gameId, std::string roomName,
                                        std::string ip) {
  // A zero record with the game's leave score type (99 in the hall).
  std::int64_t scoreType = gameId * 100 + 99;
  if (chip)
    co_await transaction::WriteChipSync(userId, gameId, 0, 0, 0, scoreType, std::move(roomName), std::move(ip));
  else
    co_await transaction::WriteMoneySync(userId, gameId, 0, 0, 0, scoreType, std::move(roomName), std::move(ip));
}

}  // namespace

void client::Destroy() {
  // The exchange settles races between threads: whoever sees an earlier stage does the teardown,
  // all others return. The old value also tells whether End has already run.
  const Stage before = stage_.exchange(Stage::kTornDown);
  if (before == Stage::kTornDown) {
    log::Debug("Destroy userID=%d this.destroyed", userIndex_);
    return;
  }
  auto self = shared_from_this();
  // Read before the application's exit handler runs and before the record is cleared, because the
  // tasks below need the id.
  std::int64_t userId = userInfo_->GetUserId();
  log::Debug("Destroy userID=%d:%d err=%v", userIndex_, userId,
             before == Stage::kEnding ? Error("context canceled") : Error());
  auto& app = sink();
  // A fault in the application's handler is logged and must not keep the socket open or the
  // session registered.
  try {
    app.OnUserExit(userIndex_);
  } catch (...) {
    log::Error("client.Destroy [%d] OnUserExit fault: %v\n%v", userIndex_, utils::FaultText(), utils::Stack());
  }
  event::RemoveAllEvent(events_.get());

  std::int64_t gameId = app.GetGameID();
  std::string roomName = app.GetRoomName();
  bool chip = app.IsChipRoom();
  if (userId > 0) {
    if (gameId > 0) {
      micros::userlabel::Scope scope;
      scope.GameId = gameId;
      scope.IsFriendRoom = app.IsPrivateRoom();
      scope.OnlineSeconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - Log_login_time()).count();
      // The change since login: 5000 at login and 4200 now give -800.
      scope.GoldAmount = userInfo_->GetUserGold() - loginGold();
      utils::Go(ex_, micros::userlabel::TriggerEvent(userId, micros::userlabel::Type_Game, std::move(scope)),
                "userlabel.TriggerEvent");
    }
    utils::Go(ex_, WriteLogoutRecord(chip, userId, gameId, roomName, ip_), "client.logoutRecord");
  }

  // Taken out under the lock but destroyed after it, so mu_ is not held during the network call.
  // From here on WriteMsg and Close find no connection.
  std::shared_ptr<network::WSConn> conn;
  {
    std::lock_guard lk(mu_);
    conn.swap(conn_);
  }
  if (conn) conn->Destroy();
  utils::Go(ex_, afterDestroy(self, userId, gameId, std::move(roomName), chip), "client.afterDestroy");
  // A teardown without an earlier end (a robot closed, a handler's fault) ends the loop too.
  if (before == Stage::kServing) onMainExit();
}

asio::awaitable<void> client::afterDestroy(std::shared_ptr<client> self, std::int64_t userId, std::int64_t gameId,
                                           std::string roomName, bool isChipRoom) {
  asio::steady_timer timer(co_await asio::this_coro::executor, kRemoveDelay);
  co_await timer.async_wait(use_tuple);
  if (userId > 0) {
    co_await transaction::Trans_SetGameStatus(userId, gameId, 0, roomName, isChipRoom);
    co_await coreservice::FriendSetUserStatus(userId, 0, roomName);
  }
  // Unregistered only after the offline writes have finished, and cleared last, so a lookup by
  // index finds the record still filled until then.
  self->gate_->removeUser(self->userIndex_);
  self->userInfo_->Clear();
}

TIDEDECK_LOCAL_FRAMES_BEGIN
asio::awaitable<bool> client::deliverEvent(std::shared_ptr<client> self, std::shared_ptr<event::IEventChan> ev) {
  // Send starts this on the session's executor, where the mailbox must be used. An ended session
  // refuses at once.
  if (self->stage_ != Stage::kServing) co_return false;
  // A named initiation: g++ 12 destroys a capturing temporary in an awaited expression twice.
  auto offer = [self, ev = std::move(ev)](auto handler) mutable {
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    auto ex = self->ex_;
    // The sender resumes after the loop's own step.
    self->mailbox_.Offer(MailItem(std::move(ev)),
                         [h, ex](bool ok) { asio::post(ex, [h, ok] { std::move(*h)(ok); }); });
  };
  const bool taken =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(std::move(offer), asio::use_awaitable);
  co_return taken;
}
TIDEDECK_LOCAL_FRAMES_END

asio::awaitable<bool> SessionEvents::Send(std::shared_ptr<event::IEventChan> ev) {
  // The local pointer keeps the session alive until the loop has taken or refused the event. The
  // null test also turns away a missing event.
  auto owner = owner_.lock();
  if (!owner || !ev) co_return false;
  co_return co_await asio::co_spawn(owner->Executor(), client::deliverEvent(owner, std::move(ev)),
                                    asio::use_awaitable);
}

}  // namespace tidedeck::gate
