#pragma once
// The gate: the registry of client sessions between the players' WebSocket connections and the
// application behind GateSink, and the operations through which the application answers and
// looks players up. The application never touches a connection; it names a session by its
// connection index.
//
//   gate::run(sink, log_dir);                          // once, from gateframe::Run
//   gate::SendMessage(index, "bankIn", reply_text);    // false (and OnUserExit) when gone
//   if (auto info = gate::GetUserInfo(index)) ... info->GetUserGold() ...
//
// Lock order: the application's own lock, then the registry's reader/writer lock, then a
// session's and its UserInfo's. The registry lock is never held while the sink is called.
// The user-id index has a lock of its own, under which only records are read.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/user/user_id_watcher.h"
#include "base/utils/async_mutex.h"
#include "gate/gate/sink.h"

namespace tidedeck::network {
class Agent;
class WSConn;
class WSServer;
}  // namespace tidedeck::network
namespace tidedeck::runtime {
class Runtime;
}
namespace tidedeck::user {
class UserInfo;
}

namespace tidedeck::gate {

class client;
class EventQueue;
class Gate;

// One user's turn of logins, held while this lives (Gate::TakeLoginTurn).
class LoginTurn {
 public:
  LoginTurn() = default;
  LoginTurn(LoginTurn&& o) noexcept;
  LoginTurn& operator=(LoginTurn&& o) noexcept;
  ~LoginTurn();

 private:
  friend class Gate;
  LoginTurn(Gate* gate, std::int64_t userId, utils::AsyncMutex::Guard held)
      : gate_(gate), userId_(userId), held_(std::move(held)) {}
  void Release();

  Gate* gate_ = nullptr;
  std::int64_t userId_ = 0;
  utils::AsyncMutex::Guard held_;
};

// The one registry of the process (GetGate), made by run.
class Gate : public std::enable_shared_from_this<Gate>, public user::UserIdWatcher {
 public:
  explicit Gate(std::shared_ptr<GateSink> sink);
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  GateSink& Sink() const { return *sink_; }

  // The next connection index: 1 for the first session, never given twice. Player and robot
  // sessions draw from the same counter.
  std::int32_t GenUserIndex();
  // Registers a session, then (with the lock released) reports OnUserEnter.
  void addUser(std::int32_t index, std::shared_ptr<client> session);
  // Forgets the session of an index of 0 or more.
  void removeUser(std::int32_t index);
  std::shared_ptr<client> getUser(std::int32_t index) const;
  // A completed login of userId on index, in the user's turn (TakeLoginTurn): when the session
  // still stands (Stands), ready() is awaited (what the login stores before it is announced:
  // its session token), announce() sends the login's answers, then every other session of the
  // same user receives "logout", is reported through OnUserExit and leaves the registry (its
  // connection stays open); then OnUserLogined(index). A session that no longer stands (a newer
  // login displaced it, or it ended) gets none of it: false.
  boost::asio::awaitable<bool> userLogined(std::int32_t index, std::int64_t userId,
                                           std::function<boost::asio::awaitable<void>()> ready = {},
                                           std::function<void()> announce = {});
  // The turn of logins of userId, held until the returned object goes: the last step of every
  // login of the user (userLogined) and the renewal of its session token take it, one at a
  // time in arrival order, so that of two logins of one user finishing at once one displaces
  // the other, the other sees it was displaced, and the token in Redis is the standing
  // session's. Logins of other users have turns of their own and never wait for this one.
  // Taken with no lock held; the sink is called while it is held.
  boost::asio::awaitable<LoginTurn> TakeLoginTurn(std::int64_t userId);
  // True when the session of index is registered and its record carries userId.
  bool Stands(std::int32_t index, std::int64_t userId) const;
  // The same envelope to every session (robots receive nothing).
  void broadcastData(const std::string& name, const std::string& data);
  // A session whose record carries userId (the first found when several do), or null.
  std::shared_ptr<client> getUserByUserId(std::int64_t userId) const;
  // The indices whose record carries userId, ascending; registered sessions or not. For a
  // userId of 0 (a record that is not logged in) the list is empty.
  std::vector<std::int32_t> indicesOfUserId(std::int64_t userId) const;
  std::int64_t Count() const;

  // The records' user ids, kept indexed as they change.
  void UserIdChanged(const user::UserInfo& record) override;
  void UserRecordGone(std::int32_t userIndex) override;

  // The WebSocket server's connection factory: a new player session for the connection.
  std::shared_ptr<network::Agent> NewAgent(std::shared_ptr<network::WSConn> conn);
  // The port the WebSocket server listens on (0 before it started).
  int Port() const;

 private:
  friend struct GateStarter;

  friend class LoginTurn;

  // Files index under userId (0: under none); byUserIdMu_ is held.
  void fileLocked(std::int32_t index, std::int64_t userId);
  // A taker of userId's turn has left it: the last one drops it.
  void leaveTurn(std::int64_t userId);
  // Displaces a session of the same user (the lock is not held).
  void logout(const std::shared_ptr<client>& session);

  const std::shared_ptr<GateSink> sink_;
  std::map<std::int32_t, std::shared_ptr<client>> userlist;
  mutable std::shared_mutex userList_lock;
  std::unique_ptr<network::WSServer> wsServer;
  std::int32_t userIndex = 0;
  std::mutex lockIndex;
  // The turns of logins by user id, each there while someone takes or holds it (takers).
  struct Turn {
    utils::AsyncMutex mu;
    std::size_t takers = 0;
  };
  std::mutex turnsMu_;
  std::unordered_map<std::int64_t, std::unique_ptr<Turn>> turns_;
  // Records by user id (0 left out). Taken with no other lock of the gate held, and no
  // record's lock.
  mutable std::mutex byUserIdMu_;
  std::unordered_map<std::int32_t, std::int64_t> idOfIndex_;
  std::unordered_map<std::int64_t, std::vector<std::int32_t>> indicesOfId_;
};

// How the gate is started. run() fills it from the sink; tests bind loopback and skip the
// monitor.
struct StartOptions {
  std::shared_ptr<GateSink> sink;
  std::string log_dir;
  // Listen address of the WebSocket server; empty: ":%d" with the sink's GetServerPort.
  std::string addr;
  // The monitor server on the port plus 100.
  bool monitor = true;
  // Worker threads of the WebSocket server; nullptr: runtime::Default().
  runtime::Runtime* runtime = nullptr;
};

// Starts the gate: the registry, the WebSocket server on the sink's port (20000 connections,
// 1000 queued messages, messages of at most 65535 bytes, 10 s for the upgrade; text frames
// only for the game name "coinrelaydaemon") and the monitor on the port plus 100. A listen or
// certificate failure ends the process.
void run(std::shared_ptr<GateSink> sink, std::string logDir);
// The same with explicit options; the new registry becomes the process's one.
std::shared_ptr<Gate> Start(StartOptions options);
// The process's registry; null before the gate started.
std::shared_ptr<Gate> GetGate();

// Operations for the application.

// Queues {name, data} on the session and gives true (a robot session: true, nothing sent).
// A session that is gone: the debug line "gate.SendMessage failed %d,%s", OnUserExit(index),
// false.
bool SendMessage(std::int32_t userIndex, std::string msg, std::string data);
// The same to a session already in hand (a robot's: true, nothing sent).
bool SendMessage(client& session, std::string msg, std::string data);
// The registered session of an index, or null. A caller that keeps it (the application's own
// per-connection object) asks IsRegistered where it would have looked the index up, and then
// reaches the session's record, address and executor without the registry.
std::shared_ptr<client> GetSession(std::int32_t userIndex);
bool IsRegistered(const client& session);
// Gives the session the application's own object for it (kept weakly), which comes back with
// each of its messages (GateSink::OnSessionMessage).
void SetAppObject(client& session, std::weak_ptr<void> object);
const std::shared_ptr<user::UserInfo>& UserInfoOf(const client& session);
std::string IPOf(const client& session);
boost::asio::any_io_executor ExecutorOf(const client& session);
std::shared_ptr<user::UserInfo> GetUserInfo(std::int32_t userIndex);
// The record of a session that carries userId, or null; which one when several do is not
// defined.
std::shared_ptr<user::UserInfo> GetUserByUserId(std::int64_t userId);
// The connection indices whose record carries userId (not 0), ascending.
std::vector<std::int32_t> GetUserIndicesByUserId(std::int64_t userId);
// The session's client address text; "" for an index that is not registered.
std::string GetUserIP(std::int32_t userIndex);
std::int64_t GetUserCount();
// The executor of the session's tasks (its connection's), or one of the process runtime's for
// an index that is not registered.
boost::asio::any_io_executor GetExecutor(std::int32_t userIndex);
// The session's event queue, or null.
std::shared_ptr<EventQueue> GetEventChannel(std::int32_t userIndex);
// Closes the session's connection (queued messages still go out); a robot session ends at
// once. false for an index that is not registered.
bool KickUser(std::int32_t userIndex);

// The platform channel's handler: balance refreshes ("RefreshGold", "RefreshChip") and
// settings messages ("RefreshRedisConfig" → OnPlatformConfig). Runs on the subscription task,
// one message at a time.
boost::asio::awaitable<void> RecvChannelData(std::string data);
// Re-reads the player's account; when the application's game id is not 0, stores gold and
// chips in the session's record and broadcasts "Frame_UserScoreChange".
boost::asio::awaitable<void> refreshGold(std::shared_ptr<client> session, std::int64_t userId);

}  // namespace tidedeck::gate
