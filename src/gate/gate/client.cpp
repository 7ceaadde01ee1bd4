#include "gate/gate/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <list>
#include <variant>

#include "backend/coreservice/command.h"
#include "backend/transaction/write_money.h"
#include "base/codec/json.h"
#include "base/codec/secrets.h"
#include "base/event/event.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/user/user_info.h"
#include "base/utils/stack.h"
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

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// How long a torn-down session stays registered, so the application can still look its
// record up while it handles the exit.
constexpr auto kRemoveDelay = 50ms;

std::mutex g_timings_mu;
SessionTimings& Timings() {
  static SessionTimings timings;
  return timings;
}

std::int64_t Nanos(std::chrono::steady_clock::time_point t) { return t.time_since_epoch().count(); }

asio::any_io_executor ExecutorFor(const std::shared_ptr<network::WSConn>& conn) {
  if (conn) return conn->Executor();
  return runtime::Default().Next().get_executor();
}

std::string AddressOf(const std::shared_ptr<network::WSConn>& conn, bool robot) {
  if (robot || !conn) return "127.0.0.1";
  return conn->RemoteAddr().IPString();
}

// What the reader and the event queue hand to the session loop.
using Item = std::variant<message::BaseMsg, std::shared_ptr<event::IEventChan>>;

}  // namespace

void SetSessionTimings(SessionTimings timings) {
  std::lock_guard lk(g_timings_mu);
  Timings() = std::move(timings);
}

SessionTimings GetSessionTimings() {
  std::lock_guard lk(g_timings_mu);
  return Timings();
}

// The unbuffered hand-over to the session loop, and the ping task's timer. Everything here is
// only touched on the session's executor.
//
// A sender (the reader, or an event) offers one item and is told when the loop took it (true)
// or that the session ended (false); the loop takes one item at a time, in the order offered,
// and the next only once the last one was handled. The reader offers its next message only
// after the last was taken, so it is never more than one message ahead.
struct client::Mailbox {
  explicit Mailbox(const asio::any_io_executor& ex) : ping(ex) {}

  struct Offer {
    Item item;
    std::function<void(bool)> taken;
  };
  std::list<Offer> offers;  // waiting senders, oldest first; no memory while empty
  bool waiting = false;     // the loop waits for an item
  bool closed = false;
  bool loopEnded = false;
  asio::steady_timer ping;
  SessionTimings timings;       // the ping task's
  network::Agent::Ended ended;  // the server's, called when the session loop ends
  std::shared_ptr<network::WSConn> reading;  // the reader's connection
  int ticks = 0;                // ticks since the last token renewal

  static void Hand(const std::shared_ptr<client>& self, Item item, std::function<void(bool)> taken);
  // The loop is ready for the next item.
  static void Next(const std::shared_ptr<client>& self);
  // Handles one item; true when that is done and the loop may go on at once.
  static bool Handle(const std::shared_ptr<client>& self, Item item);
  // Refuses every waiting and later offer and ends a waiting loop.
  static void Close(const std::shared_ptr<client>& self);
};

void client::Mailbox::Hand(const std::shared_ptr<client>& self, Item item, std::function<void(bool)> taken) {
  auto& box = *self->mailbox_;
  if (box.closed) {
    taken(false);
    return;
  }
  if (!box.waiting || !box.offers.empty()) {
    box.offers.push_back({std::move(item), std::move(taken)});
    return;
  }
  box.waiting = false;
  taken(true);
  if (Handle(self, std::move(item))) Next(self);
}

void client::Mailbox::Next(const std::shared_ptr<client>& self) {
  auto& box = *self->mailbox_;
  for (;;) {
    if (box.closed) {
      self->endLoop();
      return;
    }
    if (box.offers.empty()) {
      box.waiting = true;
      return;
    }
    Offer offer = std::move(box.offers.front());
    box.offers.pop_front();
    offer.taken(true);
    if (!Handle(self, std::move(offer.item))) return;
  }
}

bool client::Mailbox::Handle(const std::shared_ptr<client>& self, Item item) {
  if (auto* ev = std::get_if<std::shared_ptr<event::IEventChan>>(&item)) {
    if (*ev) utils::Go(self->ex_, handleEvent(std::move(*ev)), "client.handleEvent");
    return true;
  }
  auto& msg = std::get<message::BaseMsg>(item);
  if (msg.Msg == "ping") {
    // Answered here, without a task.
    try {
      self->answerPing(msg);
    } catch (...) {
      self->logFault(msg.Msg, std::current_exception());
      self->endLoop();
      return false;
    }
    return true;
  }
  std::string name = msg.Msg;
  auto handling = handleMsg(self, std::move(msg));
  asio::co_spawn(self->ex_, std::move(handling), [self, name = std::move(name)](std::exception_ptr e) {
    if (e) {
      self->logFault(name, e);
      self->endLoop();
      return;
    }
    Next(self);
  });
  return false;
}

void client::Mailbox::Close(const std::shared_ptr<client>& self) {
  auto& box = *self->mailbox_;
  box.closed = true;
  std::list<Offer> refused;
  refused.swap(box.offers);
  for (auto& offer : refused) offer.taken(false);
  if (box.waiting) {
    box.waiting = false;
    asio::post(self->ex_, [self] { self->endLoop(); });
  }
}

class SessionEvents final : public EventQueue {
 public:
  explicit SessionEvents(std::weak_ptr<client> owner) : owner_(std::move(owner)) {}
  asio::awaitable<bool> Send(std::shared_ptr<event::IEventChan> ev) override;

 private:
  std::weak_ptr<client> owner_;
};

client::client(std::int32_t userIndex, std::shared_ptr<network::WSConn> conn, std::shared_ptr<Gate> gate, bool robot)
    : userIndex_(userIndex),
      gate_(std::move(gate)),
      robot_(robot),
      ex_(ExecutorFor(conn)),
      ip_(AddressOf(conn, robot)),
      userInfo_(std::make_shared<user::UserInfo>(userIndex)),
      conn_(robot ? nullptr : std::move(conn)),
      mailbox_(std::make_unique<Mailbox>(ex_)) {
  clock_ = GetSessionTimings().now;
  if (gate_) userInfo_->WatchUserId(gate_);
  if (robot_)
    userInfo_->SetRobot();
  else
    userInfo_->SetUserIp(ip_);
  lastPing_ = Nanos(Now());
  SetLog_login_time(std::chrono::system_clock::now());
}

client::~client() = default;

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

std::shared_ptr<network::WSConn> client::Conn() const {
  std::lock_guard lk(mu_);
  return conn_;
}

std::chrono::system_clock::time_point client::Log_login_time() const {
  return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(logLoginTime_.load()));
}

void client::SetLog_login_time(std::chrono::system_clock::time_point t) {
  logLoginTime_.store(t.time_since_epoch().count());
}

std::string client::IP() const { return ip_; }

std::shared_ptr<EventQueue> client::GetEventChannel() const { return events_; }

bool client::Start(network::Agent::Ended ended) {
  auto conn = Conn();
  if (robot_ || !conn) return false;
  auto self = shared_from_this();
  mailbox_->ended = std::move(ended);
  lastPing_ = Nanos(Now());
  mailbox_->reading = std::move(conn);
  readSocketData(self);
  mailbox_->timings = GetSessionTimings();
  checkPingTimeOut(self);
  SetLog_login_time(std::chrono::system_clock::now());
  gate_->addUser(userIndex_, self);
  Mailbox::Next(self);
  return true;
}

asio::awaitable<void> client::Run() {
  if (!robot_ && Conn()) {
    // Served by completions; this waits for their end.
    // A named initiation: g++ 12 destroys a capturing temporary in an awaited expression twice.
    auto start = [self = shared_from_this()](auto handler) {
      auto h = std::make_shared<decltype(handler)>(std::move(handler));
      self->Start([h](std::exception_ptr e) { std::move(*h)(e); });
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(std::move(start),
                                                                                           asio::use_awaitable);
    co_return;
  }
  lastPing_ = Nanos(Now());
  SetLog_login_time(std::chrono::system_clock::now());
  gate_->addUser(userIndex_, shared_from_this());
}

void client::logFault(const std::string& name, std::exception_ptr e) const {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& fault) {
    log::Error("client.handleMsg %v [%d] fault: %v\n%v", name, userIndex_, fault.what(), utils::Stack());
  } catch (...) {
    log::Error("client.handleMsg %v [%d] fault: unknown exception\n%v", name, userIndex_, utils::Stack());
  }
}

void client::endLoop() {
  if (std::exchange(mailbox_->loopEnded, true)) return;
  Destroy();
  onMainExit();
  auto ended = std::exchange(mailbox_->ended, nullptr);
  if (ended) ended(nullptr);
}

void client::OnClose() { Destroy(); }

void client::onMainExit() {
  asio::dispatch(ex_, [self = shared_from_this()] { self->endNow(); });
}

void client::endNow() {
  if (ended_.exchange(true)) return;
  // A waiting reader or event sender is let go; later hand-overs are refused and a waiting
  // loop ends.
  Mailbox::Close(shared_from_this());
  mailbox_->ping.cancel();
}

// The reader and the ping task are chains of completions rather than coroutines: an idle
// session holds only its pending read and its timer.
void client::readSocketData(std::shared_ptr<client> self) {
  // The callbacks hold the session only: they fit in std::function without an allocation.
  auto* conn = self->mailbox_->reading.get();
  conn->AsyncReadMsg([self = std::move(self)](std::string data, Error err) mutable {
    try {
      if (err) {
        log::Release("read message: %v", err.Message());
        self->onMainExit();
        return;
      }
      auto [msg, derr] = message::DecodeClientMsg(data);
      if (derr) {
        log::Release("readSocketData Unmarshal failed %v", codec::json::BlankSecrets(data));
        readSocketData(std::move(self));
        return;
      }
      if (self->ended_) return;
      // Unbuffered: the next read starts once the session loop took this message.
      Mailbox::Hand(self, Item(std::move(msg)), [self](bool taken) mutable {
        if (taken) readSocketData(std::move(self));
      });
    } catch (...) {
      utils::LogTaskFault("client.readSocketData", std::current_exception());
      self->onMainExit();
    }
  });
}

void client::checkPingTimeOut(std::shared_ptr<client> self) {
  auto& timer = self->mailbox_->ping;
  timer.expires_after(self->mailbox_->timings.tick);
  timer.async_wait([self = std::move(self)](error_code) mutable {
    if (self->ended_) return;
    if (self->handlePing(self->mailbox_->timings)) return;
    if (self->mailbox_->ticks == 99) {
      self->mailbox_->ticks = 0;
      auto ex = self->ex_;
      utils::Go(ex, renewSection(std::move(self)), "client.checkPingTimeOut");
      return;
    }
    ++self->mailbox_->ticks;
    checkPingTimeOut(std::move(self));
  });
}

asio::awaitable<void> client::renewSection(std::shared_ptr<client> self) {
  auto& info = *self->userInfo_;
  std::int64_t userId = info.GetUserId();
  std::string token = info.GetUserSession();
  co_await self->checkSection(userId, std::move(token));
  if (!self->ended_) checkPingTimeOut(std::move(self));
}

bool client::handlePing(const SessionTimings& timings) {
  auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastPing_.load()));
  auto past = std::chrono::duration_cast<std::chrono::seconds>(Now() - last);
  if (past <= timings.idle_limit) return false;
  log::Debug("isForceToCloseConnect pastSeconds = %d,userid = %d", past.count(), userInfo_->GetUserId());
  if (auto conn = Conn()) conn->Close();
  onMainExit();
  return true;
}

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
  auto cost = utils::TimeCost("client.handleMsg " + msg.Msg);
  self->lastPing_ = Nanos(self->Now());
  if (msg.Msg == "login") {
    co_await self->Login(std::move(msg.Msg), std::move(msg.Data));
  } else if (msg.Msg == "loginByIMei") {
    co_await self->loginByIMei(std::move(msg.Msg), std::move(msg.Data));
  } else if (msg.Msg == "loginByToken" || msg.Msg == "loginBySection") {
    co_await self->loginByToken(std::move(msg.Msg), std::move(msg.Data));
  } else {
    std::int64_t userId = self->userInfo_->GetUserId();
    bool handled = co_await self->sink().OnGameMessage(self->userIndex_, userId, msg.Msg, msg.Data);
    if (!handled) log::Debug("unhandled message %v  data %v", msg.Msg, codec::json::BlankSecrets(msg.Data));
  }
}

asio::awaitable<void> client::handleEvent(std::shared_ptr<event::IEventChan> ev) {
  auto cost = utils::TimeCost("client.handleEvent");
  ev->OnEvent();
  co_return;
}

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

bool client::WriteMsg(const std::string& name, const message::BaseMsg& msg) {
  std::string bytes;
  if (Error err = codec::json::MarshalTo(bytes, msg)) {
    log::Release("WriteMsg Marshal faild cmdName:%v msg:%v", name, msg);
    return false;
  }
  if (robot_) return true;
  auto conn = Conn();
  if (!conn || destroyed_) return true;
  if (Error err = conn->WriteData(std::move(bytes))) log::Debug("client.WriteMsg %v", err.Message());
  return true;
}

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
  if (destroyed_.exchange(true)) {
    log::Debug("Destroy userID=%d this.destroyed", userIndex_);
    return;
  }
  auto self = shared_from_this();
  std::int64_t userId = userInfo_->GetUserId();
  log::Debug("Destroy userID=%d:%d err=%v", userIndex_, userId, ended_ ? Error("context canceled") : Error());
  auto& app = sink();
  try {
    app.OnUserExit(userIndex_);
  } catch (const std::exception& e) {
    log::Error("client.Destroy [%d] OnUserExit fault: %v\n%v", userIndex_, e.what(), utils::Stack());
  } catch (...) {
    log::Error("client.Destroy [%d] OnUserExit fault: unknown exception\n%v", userIndex_, utils::Stack());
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
      scope.GoldAmount = userInfo_->GetUserGold() - loginGold();
      utils::Go(ex_, micros::userlabel::TriggerEvent(userId, micros::userlabel::Type_Game, std::move(scope)),
                "userlabel.TriggerEvent");
    }
    utils::Go(ex_, WriteLogoutRecord(chip, userId, gameId, roomName, ip_), "client.logoutRecord");
  }

  std::shared_ptr<network::WSConn> conn;
  {
    std::lock_guard lk(mu_);
    conn.swap(conn_);
  }
  if (conn) conn->Destroy();
  utils::Go(ex_, afterDestroy(self, userId, gameId, std::move(roomName), chip), "client.afterDestroy");
}

asio::awaitable<void> client::afterDestroy(std::shared_ptr<client> self, std::int64_t userId, std::int64_t gameId,
                                           std::string roomName, bool isChipRoom) {
  asio::steady_timer timer(co_await asio::this_coro::executor, kRemoveDelay);
  co_await timer.async_wait(use_tuple);
  if (userId > 0) {
    co_await transaction::Trans_SetGameStatus(userId, gameId, 0, roomName, isChipRoom);
    co_await coreservice::FriendSetUserStatus(userId, 0, roomName);
  }
  self->gate_->removeUser(self->userIndex_);
  self->userInfo_->Clear();
}

asio::awaitable<bool> client::deliverEvent(std::shared_ptr<client> self, std::shared_ptr<event::IEventChan> ev) {
  if (self->ended_) co_return false;
  // A named initiation: g++ 12 destroys a capturing temporary in an awaited expression twice.
  auto offer = [self, ev = std::move(ev)](auto handler) mutable {
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    auto ex = self->ex_;
    // The sender resumes after the loop's own step.
    Mailbox::Hand(self, Item(std::move(ev)), [h, ex](bool ok) { asio::post(ex, [h, ok] { std::move(*h)(ok); }); });
  };
  const bool taken =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(std::move(offer), asio::use_awaitable);
  co_return taken;
}

asio::awaitable<bool> SessionEvents::Send(std::shared_ptr<event::IEventChan> ev) {
  auto owner = owner_.lock();
  if (!owner || !ev) co_return false;
  co_return co_await asio::co_spawn(owner->Executor(), client::deliverEvent(owner, std::move(ev)),
                                    asio::use_awaitable);
}

}  // namespace tidedeck::gate
