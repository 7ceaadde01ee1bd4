#pragma once
// One client session per WebSocket connection (and per robot): the connection's Agent.
//
// Its session loop runs on the connection's executor for the whole life of the connection and
// takes the player's messages one at a time in arrival order: "ping" is echoed, the four login
// names go to the login component (gate/gate/login.h), every other message to the
// application's OnGameMessage. The reader hands each decoded message over through the
// session's mailbox (gate/gate/mailbox.h) without any buffer; a periodic ping tick closes the
// session after more than 180 whole seconds without a message and renews the session token
// every 100th tick.
//
// The end: End (onMainExit from outside) stops the hand-over and the ping tick; once the loop
// has finished the message in hand, the teardown runs (Destroy, once, in a fixed order) and the
// server is told. The stage only moves forward: serving, ending, torn down.
//
// A robot session has no connection: no reader, no ping tick, nothing is sent, its client
// address is "127.0.0.1", and it ends when it is closed (KickUser).
//
// WriteMsg, IP, Close and the accessors may be used from any thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/network/ws_conn.h"
#include "gate/gate/mailbox.h"
#include "gate/message/message.h"

namespace tidedeck::event {
class IEventChan;
}
namespace tidedeck::user {
class UserInfo;
}
namespace tidedeck::utils {
class StopSignal;
}

namespace tidedeck::gate {

class Gate;
class GateSink;

// The periods of every session's ping tick. Tests shorten the tick and drive the clock.
struct SessionTimings {
  std::chrono::nanoseconds tick = std::chrono::seconds(5);
  // Closed once more whole seconds than this have passed since the last message.
  std::chrono::seconds idle_limit{180};
  // The clock of the idle test; null: steady_clock::now.
  std::function<std::chrono::steady_clock::time_point()> now;
};
// Sessions started afterwards use these.
void SetSessionTimings(SessionTimings timings);
SessionTimings GetSessionTimings();

// A session's event queue: unbuffered, like its message hand-over.
class EventQueue {
 public:
  virtual ~EventQueue() = default;
  // Hands the event to the session loop, which runs its OnEvent in a task of its own; waits
  // until the loop has taken it. false once the session has ended.
  virtual boost::asio::awaitable<bool> Send(std::shared_ptr<event::IEventChan> ev) = 0;
};

class client final : public network::Agent, public std::enable_shared_from_this<client>, private MailboxLoop {
 public:
  // Use NewClient.
  client(std::int32_t userIndex, std::shared_ptr<network::WSConn> conn, std::shared_ptr<Gate> gate, bool robot);
  ~client() override;
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // The session loop: registers the session (OnUserEnter), then serves messages until the
  // session ends, then Destroy. A robot session returns right after registering. Start does
  // the same for a connection without a coroutine frame held while idle (the server's way).
  boost::asio::awaitable<void> Run() override;
  bool Start(network::Agent::Ended ended) override;
  // After the server closed the connection: Destroy (which finds the session torn down).
  void OnClose() override;

  // Encodes and queues one message and gives true; a robot session, a closed connection or a
  // torn-down session drop it.
  bool WriteMsg(const std::string& name, const message::BaseMsg& msg);
  // The client address: the connection's client IP, "127.0.0.1" for a robot or a session
  // without a connection.
  std::string IP() const;
  // Orderly close of the connection (queued messages still go out); a session without a
  // connection is torn down at once.
  void Close();
  // The teardown; runs once: OnUserExit, event registrations removed, the zero logout money
  // or chip record in a task, the socket destroyed, and after 50 ms the offline game and
  // friend status, registry removal and Clear of the record.
  void Destroy();
  // Ends the session loop and the ping tick (End, on the session's executor); from any thread.
  void onMainExit();
  std::shared_ptr<EventQueue> GetEventChannel() const;

  std::int32_t UserIndex() const { return userIndex_; }
  // In the gate's registry: between addUser and removeUser. A caller that keeps the session
  // asks this where it would have looked the index up.
  bool Registered() const { return registered_.load(std::memory_order_acquire); }
  const std::shared_ptr<user::UserInfo>& userInfo() const { return userInfo_; }
  // The application's own object for the session, held weakly; handed back with every message.
  void SetAppObject(std::weak_ptr<void> object);
  std::shared_ptr<void> AppObject() const;
  bool IsRobot() const { return robot_; }
  Gate& gate() const { return *gate_; }
  GateSink& sink() const;
  // The executor the session's tasks run on (the connection's).
  const boost::asio::any_io_executor& Executor() const { return ex_; }

  // Start of the session, reset by each login attempt.
  std::chrono::system_clock::time_point Log_login_time() const;
  void SetLog_login_time(std::chrono::system_clock::time_point t);
  // The gold balance at the last successful login.
  std::int64_t loginGold() const { return loginGold_.load(); }
  void SetLoginGold(std::int64_t gold) { loginGold_.store(gold); }

  // The login paths, served by the process's login component (gate/gate/login.h).
  boost::asio::awaitable<void> Login(std::string msg, std::string data);
  boost::asio::awaitable<void> loginByIMei(std::string msg, std::string data);
  boost::asio::awaitable<void> loginByToken(std::string msg, std::string data);
  boost::asio::awaitable<bool> checkSection(std::int64_t userId, std::string token);

 private:
  // How far the session's end has come; it only moves forward.
  enum class Stage : std::uint8_t {
    kServing,   // the loop takes messages
    kEnding,    // End ran: the hand-over refuses, the ping tick is stopped
    kTornDown,  // Destroy ran
  };

  friend std::shared_ptr<client> NewClient(std::int32_t, std::shared_ptr<network::WSConn>, std::shared_ptr<Gate>, bool);
  friend class SessionEvents;
  friend class Gate;

  // The end operation, on the executor: stops the hand-over (a waiting loop is over, a busy
  // one ends after its message) and the ping tick. Once only.
  void End();
  // The loop is over: the teardown, then the server's ended.
  void finish();
  // The mailbox's loop.
  bool HandleItem(MailItem item) override;
  void LoopEnded() override;

  static void readSocketData(std::shared_ptr<client> self);
  void answerPing(const message::BaseMsg& msg);
  void logFault(const std::string& name, std::exception_ptr e) const;
  void startPingTick();
  // One ping tick: the idle test, and the token renewal every 100th tick.
  void checkPingTimeOut(std::function<void()> done);
  static boost::asio::awaitable<void> renewSection(std::shared_ptr<client> self);
  static boost::asio::awaitable<void> handleMsg(std::shared_ptr<client> self, message::BaseMsg msg);
  static boost::asio::awaitable<void> handleEvent(std::shared_ptr<event::IEventChan> ev);
  // On the executor: hands an event to the loop.
  static boost::asio::awaitable<bool> deliverEvent(std::shared_ptr<client> self,
                                                   std::shared_ptr<event::IEventChan> ev);
  static boost::asio::awaitable<void> afterDestroy(std::shared_ptr<client> self, std::int64_t userId,
                                                   std::int64_t gameId, std::string roomName, bool isChipRoom);
  // The idle test of one tick; true when it closed the session.
  bool handlePing();
  std::chrono::steady_clock::time_point Now() const;
  std::shared_ptr<network::WSConn> Conn() const;

  const std::int32_t userIndex_;
  const std::shared_ptr<Gate> gate_;
  const bool robot_;
  const boost::asio::any_io_executor ex_;
  const std::string ip_;
  const std::shared_ptr<user::UserInfo> userInfo_;
  std::function<std::chrono::steady_clock::time_point()> clock_;

  mutable std::mutex mu_;  // guards conn_ and appObject_
  std::shared_ptr<network::WSConn> conn_;
  std::weak_ptr<void> appObject_;

  // Used on the executor only.
  Mailbox mailbox_{*this};
  network::Agent::Ended ended_;               // the server's, called when the loop is over
  std::shared_ptr<network::WSConn> reading_;  // the reader's connection
  std::shared_ptr<utils::StopSignal> ping_;   // the ping tick's
  std::chrono::seconds idleLimit_{0};
  int pingTicks_ = 0;  // ticks since the last token renewal

  std::shared_ptr<EventQueue> events_;
  std::atomic<Stage> stage_{Stage::kServing};
  std::atomic<bool> registered_{false};  // set by the registry
  std::atomic<std::int64_t> lastPing_{0};       // steady clock, nanoseconds
  std::atomic<std::int64_t> logLoginTime_{0};   // system clock, nanoseconds
  std::atomic<std::int64_t> loginGold_{0};
};

// A session for the connection index; conn is null for a robot. The record gets the client
// address at once (a robot's is marked robot instead).
std::shared_ptr<client> NewClient(std::int32_t userIndex, std::shared_ptr<network::WSConn> conn,
                                  std::shared_ptr<Gate> gate, bool robot);

}  // namespace tidedeck::gate

