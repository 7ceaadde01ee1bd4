/*
 * Keeps the process's registry of sessions and offers free functions that reach it through the
 * current gate. Sessions are stored by index, and a second index files them by user id from the
 * reports of their records; each has its own lock, so results from the id index are checked again
 * before use. Logins of one user pass through a turn, inside which older sessions of that user are
 * logged out. Start opens the WebSocket server and publishes the gate, and RecvChannelData applies
 * refresh messages to the sessions found here.
 */
#include "gate/gate/gate.h"

#include <algorithm>
#include <utility>

#include "backend/transaction/login.h"
#include "base/codec/json.h"
#include "base/codec/secrets.h"
#include "base/log/log.h"
#include "base/monitor/monitor.h"
#include "base/network/ws_server.h"
#include "base/redis/channel.h"
#include "base/runtime/runtime.h"
#include "base/user/user_info.h"
#include "gate/config/server.h"
#include "gate/gate/client.h"

namespace tidedeck::gate {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// The game name whose clients take text frames.
constexpr const char* kTextFrameGame = "coinrelaydaemon";

// The text of "logout".
struct LogoutMsg {
  std::string ErrorMsg;
};
// Lists the members for reflection; a new field has to be named here as well as in the struct.
BOOST_DESCRIBE_STRUCT(LogoutMsg, (), (ErrorMsg))

std::mutex g_gate_mu;
// Callers hold g_gate_mu while they use the returned reference.
std::shared_ptr<Gate>& CurrentGate() {
  // Never destroyed: sessions, timers and the monitor may use it until the process ends.
  static auto* current = new std::shared_ptr<Gate>();
  return *current;
}

}  // namespace

Gate::Gate(std::shared_ptr<GateSink> sink) : sink_(std::move(sink)) {}

Gate::~Gate() = default;

// Counts up under its own lock, and removeUser gives no index back, so a late lookup with an old
// index does not meet a newer session.
std::int32_t Gate::GenUserIndex() {
  std::lock_guard lk(lockIndex);
  return ++userIndex;
}

void Gate::addUser(std::int32_t index, std::shared_ptr<client> session) {
  {
    std::unique_lock lk(userList_lock);
    session->registered_.store(true, std::memory_order_release);
    auto& slot = userlist[index];
    // If another session held this index, its flag is lowered before it is replaced. Adding the
    // same session again leaves its flag up.
    if (slot && slot != session) slot->registered_.store(false, std::memory_order_release);
    slot = std::move(session);
  }
  // Called after the lock is released, because the application may look the session up from here
  // and the lock cannot be taken again by the same thread.
  sink_->OnUserEnter(index);
}

void Gate::removeUser(std::int32_t index) {
  if (index < 0) return;
  std::unique_lock lk(userList_lock);
  auto it = userlist.find(index);
  // An index that is already gone is normal: a session displaced in userLogined is removed there,
  // and again when its own teardown finishes.
  if (it == userlist.end()) return;
  it->second->registered_.store(false, std::memory_order_release);
  userlist.erase(it);
}

// The returned pointer shares ownership, so the session stays usable after the lock is released,
// even if it is removed meanwhile.
std::shared_ptr<client> Gate::getUser(std::int32_t index) const {
  std::shared_lock lk(userList_lock);
  auto it = userlist.find(index);
  return it == userlist.end() ? nullptr : it->second;
}

std::shared_ptr<client> Gate::getUserByUserId(std::int64_t userId) const {
  if (userId == 0) {
    // Records that are not logged in are not indexed.
    std::shared_lock lk(userList_lock);
    for (const auto& [index, session] : userlist)
      if (session->userInfo()->GetUserId() == userId) return session;
    return nullptr;
  }
  // The id index and the registry have separate locks and may differ for a moment, so each
  // candidate is looked up and its id compared again. The list is ascending, so the lowest
  // matching index wins.
  for (std::int32_t index : indicesOfUserId(userId)) {
    auto session = getUser(index);
    if (session && session->userInfo()->GetUserId() == userId) return session;
  }
  return nullptr;
}

// Returns a copy on purpose: userLogined clears records while walking the list, and their reports
// change the stored one.
std::vector<std::int32_t> Gate::indicesOfUserId(std::int64_t userId) const {
  std::lock_guard lk(byUserIdMu_);
  auto it = indicesOfId_.find(userId);
  return it == indicesOfId_.end() ? std::vector<std::int32_t>{} : it->second;
}

void Gate::UserIdChanged(const user::UserInfo& record) {
  std::lock_guard lk(byUserIdMu_);
  // Read under the index's lock: of two writes racing, the report that comes last files the
  // value that stays.
  fileLocked(record.GetUserIndex(), record.GetUserId());
}

// Filing id 0 is how an index is forgotten.
void Gate::UserRecordGone(std::int32_t userIndex) {
  std::lock_guard lk(byUserIdMu_);
  fileLocked(userIndex, 0);
}

// The caller holds byUserIdMu_. Both maps change together: if index 7 logs in as 500,
// idOfIndex_[7] becomes 500 and indicesOfId_[500] becomes {7}; index 3 with the same id makes it
// {3, 7}. When 7 goes back to 0, {3} remains and 7 leaves idOfIndex_.
void Gate::fileLocked(std::int32_t index, std::int64_t userId) {
  auto known = idOfIndex_.find(index);
  const std::int64_t before = known == idOfIndex_.end() ? 0 : known->second;
  // A repeated report changes nothing; without this test the index would be taken out and filed
  // anew each time.
  if (before == userId) return;
  if (before != 0) {
    auto& list = indicesOfId_[before];
    list.erase(std::remove(list.begin(), list.end(), index), list.end());
    // Empty lists are erased so that the map does not grow with every user who was ever logged in.
    if (list.empty()) indicesOfId_.erase(before);
  }
  if (userId == 0) {
    idOfIndex_.erase(index);
    return;
  }
  idOfIndex_[index] = userId;
  auto& list = indicesOfId_[userId];
  // Inserting at the upper bound keeps the list ascending, the order in which userLogined
  // displaces sessions.
  list.insert(std::upper_bound(list.begin(), list.end(), index), index);
}

// Counts robots too, and sessions already torn down but still waiting for their delayed removal.
std::int64_t Gate::Count() const {
  std::shared_lock lk(userList_lock);
  return static_cast<std::int64_t>(userlist.size());
}

// Emptying the source's gate_ means its destructor leaves no turn; otherwise one taker would be
// counted down twice.
LoginTurn::LoginTurn(LoginTurn&& o) noexcept
    : gate_(std::exchange(o.gate_, nullptr)), userId_(o.userId_), held_(std::move(o.held_)) {}

LoginTurn& LoginTurn::operator=(LoginTurn&& o) noexcept {
  if (this != &o) {
    // The turn held so far is given up before the new one is taken over.
    Release();
    gate_ = std::exchange(o.gate_, nullptr);
    userId_ = o.userId_;
    held_ = std::move(o.held_);
  }
  return *this;
}

LoginTurn::~LoginTurn() { Release(); }

// Unlocking has to come first: leaveTurn may erase the Turn, and the mutex that held_ refers to
// goes with it. The exchange makes a second call do nothing to the count.
void LoginTurn::Release() {
  // The turn passes on first; then this taker leaves it.
  held_.Unlock();
  if (auto* gate = std::exchange(gate_, nullptr)) gate->leaveTurn(userId_);
}

// Logins of one user wait for each other here, while other users have turns of their own. Two
// logins for user 500 bring takers to 2; the first release leaves 1 and the Turn stays, the second
// leaves 0 and it is erased. Turns are held by unique_ptr, so the plain pointer stays valid when
// the map grows, and turnsMu_ is released before the wait.
asio::awaitable<LoginTurn> Gate::TakeLoginTurn(std::int64_t userId) {
  Turn* turn = nullptr;
  {
    std::lock_guard lk(turnsMu_);
    auto& slot = turns_[userId];
    if (!slot) slot = std::make_unique<Turn>();
    ++slot->takers;
    turn = slot.get();
  }
  // Counted as a taker while it waits, so the turn stays until it is taken.
  LoginTurn taking(this, userId, utils::AsyncMutex::Guard());
  utils::AsyncMutex::Guard held = co_await turn->mu.Lock();
  taking.held_ = std::move(held);
  co_return std::move(taking);
}

void Gate::leaveTurn(std::int64_t userId) {
  std::lock_guard lk(turnsMu_);
  auto it = turns_.find(userId);
  if (it != turns_.end() && --it->second->takers == 0) turns_.erase(it);
}

// Both must hold: the index is still registered, and its record still carries this user id.
bool Gate::Stands(std::int32_t index, std::int64_t userId) const {
  std::shared_ptr<client> session = getUser(index);
  return session && session->userInfo()->GetUserId() == userId;
}

// The newest login wins. If user 500 sits at indices 3 and 7 and 7 logs in, 3 is told to log out
// and removed, then OnUserLogined is called for 7. The turn lasts to the end of the coroutine, so
// two logins of one user cannot displace each other at the same time.
asio::awaitable<bool> Gate::userLogined(std::int32_t index, std::int64_t userId,
                                        std::function<asio::awaitable<void>()> ready,
                                        std::function<void()> announce) {
  LoginTurn turn = co_await TakeLoginTurn(userId);
  // Tested after the wait, since an earlier holder of the turn may have displaced this session
  // meanwhile. In that case neither callback runs.
  if (!Stands(index, userId)) co_return false;
  if (ready) co_await ready();
  if (announce) announce();
  // A record without a user id is not logged in; no login displaces those. The others go in
  // the order of their indices.
  if (userId > 0) {
    for (std::int32_t other_index : indicesOfUserId(userId)) {
      if (other_index == index) continue;
      std::shared_ptr<client> other = getUser(other_index);
      // The list is a copy and may be out of date, so sessions that have left or changed their id
      // are passed over.
      if (!other || other->userInfo()->GetUserId() != userId) continue;
      log::Release("same user logout %d[%s] %s", userId, log::Bounded(other->userInfo()->GetUserNickName()),
                   other->IsRobot() ? "Robot" : "");
      // Logged out while still registered, so the application can look the index up during
      // OnUserExit.
      logout(other);
      removeUser(other_index);
    }
  }
  sink_->OnUserLogined(index);
  co_return true;
}

// OnUserExit comes before Clear, so the application can still read the record. The notice goes out
// last; the connection is not closed here.
void Gate::logout(const std::shared_ptr<client>& session) {
  sink_->OnUserExit(session->UserIndex());
  session->userInfo()->Clear();
  LogoutMsg text;
  text.ErrorMsg = "账号已在其他地方登录，请留意账号安全!";
  message::BaseMsg msg;
  msg.Msg = "logout";
  msg.Data = codec::json::Marshal(text);
  session->WriteMsg(msg.Msg, msg);
}

// The registry lock is held for the whole loop, so adding and removing sessions waits for it.
// WriteMsg takes each session's mu_ inside it; code holding mu_ must therefore not ask for the
// registry lock.
void Gate::broadcastData(const std::string& name, const std::string& data) {
  message::BaseMsg msg;
  msg.Msg = name;
  msg.Data = data;
  std::shared_lock lk(userList_lock);
  for (const auto& [index, session] : userlist) {
    if (session->IsRobot()) continue;
    session->WriteMsg(name, msg);
  }
}

std::shared_ptr<network::Agent> Gate::NewAgent(std::shared_ptr<network::WSConn> conn) {
  std::int32_t index = GenUserIndex();
  // Read before conn is moved into the session. The session is not registered yet; that happens
  // when it starts.
  auto remote = conn->RemoteAddr();
  auto session = NewClient(index, std::move(conn), shared_from_this(), false);
  log::Debug("NewAgent comes %v", remote);
  return session;
}

int Gate::Port() const { return wsServer ? wsServer->Port() : 0; }

// Fills and starts the registry's WebSocket server.
struct GateStarter {
  static void Listen(Gate& g, const StartOptions& options, std::int64_t port) {
    auto server = std::make_unique<network::WSServer>();
    // Without a given address the server listens on all interfaces: port 9000 gives ":9000".
    server->Addr = options.addr.empty() ? gofmt::Sprintf(":%d", port) : options.addr;
    server->MaxConnNum = 20000;
    server->PendingWriteNum = 1000;
    server->MaxMsgLen = 65535;
    server->HTTPTimeout = 10s;
    server->CertFile = g.sink_->GetCertFile();
    server->KeyFile = g.sink_->GetKeyFile();
    server->IsTextMessage = g.sink_->GetGameName() == kTextFrameGame;
    server->TrustedProxies = config::GetServer()->TrustedProxies;
    server->Runtime = options.runtime;
    // The gate owns the server and the server owns this callback, so a strong pointer would form a
    // cycle. Once the gate is gone a new connection gets no agent.
    std::weak_ptr<Gate> weak = g.weak_from_this();
    server->NewAgent = [weak](std::shared_ptr<network::WSConn> conn) -> std::shared_ptr<network::Agent> {
      auto owner = weak.lock();
      if (!owner) return nullptr;
      return owner->NewAgent(std::move(conn));
    };
    server->Start();
    log::Debug("wsServer = %v",
               gofmt::Sprintf("&{%v %v %v %v %v %v %v %v}", server->Addr, server->MaxConnNum, server->PendingWriteNum,
                              server->MaxMsgLen, server->HTTPTimeout, server->CertFile, server->KeyFile,
                              server->IsTextMessage));
    // Port() gives 0 until this assignment.
    g.wsServer = std::move(server);
  }
};

// The sink must not be null, as its port is read first. The gate has to be made by make_shared,
// because Listen and NewAgent take weak and shared pointers from it.
std::shared_ptr<Gate> Start(StartOptions options) {
  std::int64_t port = options.sink->GetServerPort();
  auto g = std::make_shared<Gate>(options.sink);
  GateStarter::Listen(*g, options, port);
  {
    std::lock_guard lk(g_gate_mu);
    CurrentGate() = g;
  }
  // The gauge looks up the current gate on each call instead of holding this one.
  monitor::SetGauge("sessions", [] { return GetUserCount(); });
  // The monitor listens 100 above the game port, for example 9100 beside 9000.
  if (options.monitor) monitor::Run(static_cast<int>(port + 100), options.log_dir);
  return g;
}

void run(std::shared_ptr<GateSink> sink, std::string logDir) {
  StartOptions options;
  options.sink = std::move(sink);
  options.log_dir = std::move(logDir);
  // The result can be dropped because CurrentGate keeps the gate alive.
  Start(std::move(options));
}

std::shared_ptr<Gate> GetGate() {
  std::lock_guard lk(g_gate_mu);
  return CurrentGate();
}

bool SendMessage(std::int32_t userIndex, std::string msg, std::string data) {
  auto g = GetGate();
  if (!g) return false;
  auto session = g->getUser(userIndex);
  if (!session) {
    log::Debug("gate.SendMessage failed %d,%s", userIndex, log::Bounded(msg));
    // The application still believes in a session that the registry no longer has, so it is told
    // of the exit. OnUserExit may thus come more than once for an index.
    g->Sink().OnUserExit(userIndex);
    return false;
  }
  return SendMessage(*session, std::move(msg), std::move(data));
}

// True means the message was handed to the session, not that it was delivered; a robot also gives
// true.
bool SendMessage(client& session, std::string msg, std::string data) {
  if (session.IsRobot()) return true;
  message::BaseMsg envelope;
  envelope.Msg = std::move(msg);
  envelope.Data = std::move(data);
  session.WriteMsg(envelope.Msg, envelope);
  return true;
}

std::shared_ptr<client> GetSession(std::int32_t userIndex) {
  auto g = GetGate();
  return g ? g->getUser(userIndex) : nullptr;
}

// Reads the session's own flag, without the registry lock or a lookup.
bool IsRegistered(const client& session) { return session.Registered(); }
void SetAppObject(client& session, std::weak_ptr<void> object) { session.SetAppObject(std::move(object)); }
const std::shared_ptr<user::UserInfo>& UserInfoOf(const client& session) { return session.userInfo(); }
std::string IPOf(const client& session) { return session.IP(); }
boost::asio::any_io_executor ExecutorOf(const client& session) { return session.Executor(); }

// The record is shared and may outlive its session, but the teardown clears it, so a kept pointer
// can later show an emptied record.
std::shared_ptr<user::UserInfo> GetUserInfo(std::int32_t userIndex) {
  auto g = GetGate();
  if (!g) return nullptr;
  auto session = g->getUser(userIndex);
  return session ? session->userInfo() : nullptr;
}

std::shared_ptr<user::UserInfo> GetUserByUserId(std::int64_t userId) {
  auto g = GetGate();
  if (!g) return nullptr;
  auto session = g->getUserByUserId(userId);
  return session ? session->userInfo() : nullptr;
}

// Id 0 gives an empty list, since such records are not filed. The indices come straight from the
// id index and are not checked against the registry.
std::vector<std::int32_t> GetUserIndicesByUserId(std::int64_t userId) {
  auto g = GetGate();
  return g ? g->indicesOfUserId(userId) : std::vector<std::int32_t>{};
}

std::string GetUserIP(std::int32_t userIndex) {
  auto g = GetGate();
  auto session = g ? g->getUser(userIndex) : nullptr;
  if (!session) {
    log::Debug("gate.GetUserIP failed %d", userIndex);
    return "";
  }
  return session->IP();
}

// Falls back to the default runtime, so a caller gets an executor even for an unknown index.
boost::asio::any_io_executor GetExecutor(std::int32_t userIndex) {
  auto g = GetGate();
  if (auto session = g ? g->getUser(userIndex) : nullptr) return session->Executor();
  return runtime::Default().Next().get_executor();
}

std::int64_t GetUserCount() {
  auto g = GetGate();
  return g ? g->Count() : 0;
}

std::shared_ptr<EventQueue> GetEventChannel(std::int32_t userIndex) {
  auto g = GetGate();
  auto session = g ? g->getUser(userIndex) : nullptr;
  if (!session) {
    log::Debug("gate.GetEventChannel failed %d", userIndex);
    return nullptr;
  }
  return session->GetEventChannel();
}

// True says that the session was found and its close begun. One with a connection ends later, a
// robot is torn down within the call.
bool KickUser(std::int32_t userIndex) {
  auto g = GetGate();
  auto session = g ? g->getUser(userIndex) : nullptr;
  if (!session) {
    log::Debug("Gate.kickUser userIndex[%d] not exist", userIndex);
    return false;
  }
  session->Close();
  return true;
}

namespace {

// The channel text for the log: settings texts travel here (also as the JSON text inside
// "Data"), so every secret value is blanked, at the top and inside Data.
std::string LoggedChannelText(const std::string& data, const redis::Channel_msg* decoded) {
  if (decoded) {
    // JSON inside Data is an escaped string in the outer text, so it is blanked by itself first.
    // Only if that changed something is the message encoded anew; otherwise the received text is
    // used.
    std::string inner = codec::json::BlankSecrets(decoded->Data);
    if (inner != decoded->Data) {
      redis::Channel_msg copy = *decoded;
      copy.Data = std::move(inner);
      return codec::json::BlankSecrets(codec::json::Marshal(copy));
    }
  }
  return codec::json::BlankSecrets(data);
}

}  // namespace

asio::awaitable<void> RecvChannelData(std::string data) {
  redis::Channel_msg msg;
  // Unmarshal gives an error on failure, so the negation means success.
  const bool decoded = !codec::json::Unmarshal(data, msg);
  log::Debug("RecvChannelData data = %+v", LoggedChannelText(data, decoded ? &msg : nullptr));
  if (!decoded) {
    log::Release("RecvChannelData Unmarshal data failed %v", LoggedChannelText(data, nullptr));
    co_return;
  }
  auto g = GetGate();
  if (!g) co_return;
  if (msg.Message == "RefreshChip" || msg.Message == "RefreshGold") {
    // For id 0 the lookup may find a session that is not logged in; refreshGold then returns
    // before it reads anything.
    auto session = g->getUserByUserId(msg.UserID);
    if (session && !session->IsRobot()) co_await refreshGold(session, msg.UserID);
  } else if (msg.Message == "RefreshRedisConfig") {
    // The sink receives Data as it came, as only the logged copies were blanked.
    g->Sink().OnPlatformConfig(std::move(msg.Data));
  }
}

asio::awaitable<void> refreshGold(std::shared_ptr<client> session, std::int64_t userId) {
  if (userId == 0) {
    log::Debug("user.refreshGold userId = 0");
    co_return;
  }
  auto t = transaction::NewTransGetMyInfo();
  t->In.UserID = userId;
  co_await t->DoAction();
  if (!t->State) {
    log::Debug("client.refreshGold failed");
    co_return;
  }
  // Outside a game the balances just read are neither stored nor announced.
  if (session->sink().GetGameID() == 0) co_return;
  session->userInfo()->SetUserGold(t->Out.Amount);
  session->userInfo()->SetChip(t->Out.ChipAmount);
  message::UserScoreChange change;
  change.UserId = userId;
  change.Gold = t->Out.Amount;
  change.Chip = t->Out.ChipAmount;
  change.DovrixGold = 300000;
  // Goes to every session with a connection, not only to the user whose balance changed.
  session->gate().broadcastData("Frame_UserScoreChange", codec::json::Marshal(change));
}

}  // namespace tidedeck::gate
