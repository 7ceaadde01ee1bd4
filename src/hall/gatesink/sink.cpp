/*
 * Ties a connection's life to a `user` object and passes work between the gate, the slot games and
 * the platform. Entering adds the object to the map, a login starts its background work, messages
 * run through its dispatch, and leaving stops it and drops it from the map. Look-ups hand out
 * shared pointers, so a task can go on using a user that has meanwhile left the map. Money writes
 * wait for the transaction's answer, while the follow-up notifications run as separate tasks. Run
 * must come before Sink gives anything but null.
 */
#include "hall/gatesink/sink.h"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <utility>

#include "backend/coreservice/command.h"
#include "backend/micros/notification/notification.h"
#include "backend/transaction/write_money.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/user/user_info.h"
#include "base/utils/task.h"
#include "gate/config/server.h"
#include "gate/gate/gate.h"
#include "hall/gatesink/dispatch.h"
#include "hall/gatesink/user.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace nt = micros::notification;

namespace {

// Guards the pointer theSink only; the sink's own state has its own lock.
std::mutex sinkMu;
std::shared_ptr<GateSink> theSink;

// For work that belongs to no connection: the player of a money write may not be connected at all.
asio::any_io_executor AnyExecutor() { return runtime::Default().Next().get_executor(); }

// Gives up the caller's stack once, so that a caller that was started inline under the sink's
// lock (a task started by the exit work) has let go of it before the lock is taken again.
asio::awaitable<void> Yield() {
  auto ex = co_await asio::this_coro::executor;
  // post queues the resumption even on the same executor, where dispatch could continue inline
  // with the caller's lock still held.
  co_await asio::post(ex, asio::use_awaitable);
}

// The balance notification after a money write.
asio::awaitable<void> NotifyBalance(std::int64_t id, std::int64_t notification) {
  co_await nt::AddNotification(id, notification, "");
}

// The strings are taken by value so that they live in this task's frame after WriteMoney has
// returned.
asio::awaitable<void> BroadcastGameWin(std::int64_t id, std::string name, std::int64_t amount, std::int64_t game,
                                       std::string src) {
  co_await coreservice::SendGameWinBroadcast(id, std::move(name), amount, game, std::move(src));
}

// One connection's part of a broadcast notification, on its own copy.
asio::awaitable<void> DeliverNotification(std::shared_ptr<user> u, Notification n) {
  std::vector<Notification> list{std::move(n)};
  co_await u->onNotification(std::move(list));
}

}  // namespace

GateSink::GateSink(SinkOptions options) : options_(options) {}
GateSink::~GateSink() = default;

// Empties the map without running the users' exit work, so it belongs before the first connection.
void GateSink::ctor() {
  std::unique_lock lk(lock);
  userlist.clear();
}

std::string GateSink::GetCertFile() { return config::GetServer()->CertFile; }
std::int64_t GateSink::GetChipRoom() { return config::GetServer()->IsChipRoom; }
std::int64_t GateSink::GetGameID() { return 0; }
// The setting has three ranges: below 0 selects the first name, 0 and above the second, and only
// above 0 counts as a chip room.
std::string GateSink::GetGameName() { return config::GetServer()->IsChipRoom < 0 ? "广告大厅" : "游戏大厅"; }
std::string GateSink::GetKeyFile() { return config::GetServer()->KeyFile; }
std::int64_t GateSink::GetRobotCount() { return 0; }
std::pair<std::int64_t, std::int64_t> GateSink::GetRobotGoldLimit() { return {0, 0}; }
std::int64_t GateSink::GetRobotOnlineSec() { return 0; }
std::string GateSink::GetRoomName() { return GetGameName(); }
std::int64_t GateSink::GetServerPort() { return config::GetServer()->ServerPort; }
std::int64_t GateSink::GetVersionID() { return config::GetServer()->VersionID; }
bool GateSink::IsChipRoom() { return config::GetServer()->IsChipRoom > 0; }
bool GateSink::IsLadderRoom() { return false; }
bool GateSink::IsPrivateRoom() { return false; }
void GateSink::OnPlatformConfig(std::string) {}

std::shared_ptr<user> GateSink::Find(std::int32_t userIndex) const {
  std::shared_lock lk(lock);
  auto it = userlist.find(userIndex);
  return it == userlist.end() ? nullptr : it->second;
}

std::size_t GateSink::Count() const {
  std::shared_lock lk(lock);
  return userlist.size();
}

// A copy of the map's values, so callers can loop without the lock. A user in it may have left by
// the time its turn comes.
std::vector<std::shared_ptr<user>> GateSink::All() const {
  std::shared_lock lk(lock);
  std::vector<std::shared_ptr<user>> all;
  all.reserve(userlist.size());
  for (const auto& [index, u] : userlist) all.push_back(u);
  return all;
}

void GateSink::OnUserEnter(std::int32_t userIndex) {
  if (Find(userIndex)) {
    log::Release("GateSink.OnUserEnter user already exist %d", userIndex);
    return;
  }
  auto u = std::make_shared<user>(shared_from_this(), userIndex);
  // Needs the shared pointer made above, because the session is given a weak reference taken from
  // it.
  u->attachToSession();
  std::unique_lock lk(lock);
  userlist.emplace(userIndex, std::move(u));
}

void GateSink::OnUserLogined(std::int32_t userIndex) {
  auto u = Find(userIndex);
  if (!u) {
    log::Debug("GateSink.OnUserLogined user not exist %d", userIndex);
    return;
  }
  // Fetched before the next call because u is moved there, and the order in which arguments are
  // evaluated is not fixed.
  auto ex = u->Executor();
  utils::Go(ex, user::onLogined(std::move(u)), "user login work");
}

void GateSink::OnUserExit(std::int32_t userIndex) {
  std::unique_lock lk(lock);
  auto it = userlist.find(userIndex);
  if (it == userlist.end()) return;
  // Clearing before erasing marks the user as gone, so OnSessionMessage stops using a pointer the
  // gate still keeps. A repeated exit finds no entry and returns above, so the exit work is not
  // run twice.
  it->second->clear();
  userlist.erase(it);
}

asio::awaitable<bool> GateSink::OnGameMessage(std::int32_t userIndex, std::int64_t, std::string msg,
                                              std::string data) {
  // The local shared pointer keeps the user alive while its handler is suspended, even if the
  // connection exits meanwhile.
  auto u = Find(userIndex);
  if (!u) {
    log::Release("GateSink.OnGameMessage user not found %d", userIndex);
    co_return false;
  }
  const bool handled = co_await u->onGameMessage(std::move(msg), std::move(data));
  co_return handled;
}

asio::awaitable<bool> GateSink::OnSessionMessage(std::shared_ptr<void> object, std::int32_t userIndex,
                                                 std::int64_t userId, std::string msg, std::string data) {
  // The kept user stands for the registry's entry until its exit cleared it.
  auto u = std::static_pointer_cast<user>(std::move(object));
  // A null or cleared user falls back to the look-up by index, which also handles the case of no
  // entry.
  if (!u || u->Cleared()) return OnGameMessage(userIndex, userId, std::move(msg), std::move(data));
  return Handle(std::move(u), std::move(msg), std::move(data));
}

// Owns the user in its coroutine frame. OnSessionMessage is a plain function, so returning
// u->onGameMessage directly would drop its pointer before the awaitable has run.
asio::awaitable<bool> GateSink::Handle(std::shared_ptr<user> u, std::string msg, std::string data) {
  const bool handled = co_await u->onGameMessage(std::move(msg), std::move(data));
  co_return handled;
}

std::shared_ptr<user> GateSink::getUserByUserId(std::int64_t userId) {
  // 0 is what getUserId gives without a record, so this finds the lowest connection index that has
  // no player.
  if (userId == 0) {
    std::unique_lock lk(lock);
    for (const auto& [index, u] : userlist) {
      if (u->getUserId() == userId) return u;
    }
    return nullptr;
  }
  // The gate keeps the logged-in records indexed by user id.
  for (std::int32_t index : gate::GetUserIndicesByUserId(userId)) {
    // The index list and the map are read at different moments, so the id is compared again in
    // case the connection has changed since.
    auto u = Find(index);
    if (u && u->getUserId() == userId) return u;
  }
  return nullptr;
}

std::shared_ptr<::tidedeck::user::UserInfo> GateSink::GetUserInfo(std::int64_t userId) {
  return gate::GetUserByUserId(userId);
}

void GateSink::SendGameCmd(std::int64_t userId, std::string msg, std::string data) {
  if (userId != -1) {
    auto u = getUserByUserId(userId);
    if (!u) {
      log::Debug("GateSink.SendGameCmd userId[%d] not exist", userId);
      return;
    }
    u->WriteMsg(std::move(msg), std::move(data));
    return;
  }
  // The sends run after the lock is let go: a send that finds its session gone reports the
  // exit, which takes the lock.
  for (auto& u : All()) {
    // Captures nothing and takes its values as parameters: those are stored in the coroutine
    // frame, while captures would end with the lambda object.
    auto send = [](std::shared_ptr<user> u, std::string msg, std::string data) -> asio::awaitable<void> {
      u->WriteMsg(std::move(msg), std::move(data));
      co_return;
    };
    auto ex = u->Executor();
    utils::Go(ex, send(std::move(u), msg, data), "game command broadcast");
  }
}

asio::awaitable<slotcommon::MoneyWritten> GateSink::WriteMoney(std::int64_t userId, std::int64_t gameId, std::int64_t amount,
                                           std::int64_t tax, std::int64_t status, std::int64_t scoreType,
                                           std::string srcName) {
  co_await Yield();
  // Without a connected user the name is the id in decimal, such as "42", and the address stays
  // empty. Both are read before the write, so an exit during it does not change them.
  std::string name = gofmt::Sprintf("%d", userId);
  std::string address;
  if (auto u = getUserByUserId(userId)) {
    name = u->getNickName();
    address = u->GetIP();
  }
  const bool chips = config::GetServer()->IsChipRoom > 0;
  transaction::WriteResult written;
  if (chips) {
    written = co_await transaction::WriteChipSync(userId, gameId, amount, tax, status, scoreType, srcName, address);
  } else {
    written = co_await transaction::WriteMoneySync(userId, gameId, amount, tax, status, scoreType, srcName, address);
  }
  // Unknown is kept apart from Refused so that the caller can tell an undecided write from a
  // rejected one. Neither goes on to the notifications.
  if (!written.ok) co_return written.unknown ? slotcommon::MoneyWritten::Unknown() : slotcommon::MoneyWritten::Refused();

  // Started, not awaited: the caller gets its result without waiting for the notification service.
  utils::Go(AnyExecutor(), NotifyBalance(userId, chips ? nt::Notification_Chip : nt::Notification_Gold),
            "balance notification");
  // An amount of 5000000 in game 3 is broadcast; 4999999, or any amount with game 0, is not.
  if (amount > 4999999 && gameId > 0) {
    utils::Go(AnyExecutor(), BroadcastGameWin(userId, std::move(name), amount, gameId, std::move(srcName)),
              "game win broadcast");
  }
  co_return slotcommon::MoneyWritten::Written();
}

asio::awaitable<void> GateSink::OnNotification(std::int64_t userId, std::string data) {
  Notification n;
  if (Error err = codec::json::Unmarshal(data, n)) {
    log::Debug("GateSink.OnNotification unmarshal fail %v", err);
    co_return;
  }
  if (userId != -1) {
    auto u = getUserByUserId(userId);
    // A player who is not connected here gets nothing, and the notification is not kept for later.
    if (!u) co_return;
    std::vector<Notification> list{std::move(n)};
    co_await u->onNotification(std::move(list));
    co_return;
  }
  // Each connection works on its own copy: onNotification rewrites Data in place.
  for (auto& u : All()) {
    auto ex = u->Executor();
    utils::Go(ex, DeliverNotification(std::move(u), n), "notification broadcast");
  }
}

std::shared_ptr<GateSink> Run(SinkOptions options) {
  auto faults = HallRoutes().SelfCheck();
  // Logs the faults one by one first, so that a single start shows the whole list before the
  // process ends.
  for (const auto& f : faults) log::Error("gatesink dispatch: %v", f);
  if (!faults.empty()) log::Fatal("gatesink dispatch: %d faults in the request table", faults.size());
  auto sink = std::make_shared<GateSink>(options);
  // The map is set up before the pointer is published, so Sink never gives a half-prepared object.
  sink->ctor();
  std::lock_guard lk(sinkMu);
  theSink = sink;
  return sink;
}

std::shared_ptr<GateSink> Sink() {
  std::lock_guard lk(sinkMu);
  return theSink;
}

std::function<asio::awaitable<void>(std::int64_t, std::string)> NotificationCallback(std::shared_ptr<GateSink> sink) {
  // The callback shares ownership of the sink, but the task it returns refers to the sink by a
  // bare this. The callback or another owner must therefore outlive that task.
  return [sink = std::move(sink)](std::int64_t userId, std::string data) {
    return sink->OnNotification(userId, std::move(data));
  };
}

}  // namespace tidedeck::gatesink
