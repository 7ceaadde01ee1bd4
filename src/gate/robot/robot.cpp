#include "gate/robot/robot.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>

#include "backend/transaction/login.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/user/user_info.h"
#include "base/utils/periodic.h"
#include "base/utils/stop_signal.h"
#include "base/utils/task.h"
#include "gate/gate/client.h"
#include "gate/gate/gate.h"
#include "gate/gate/sink.h"

namespace tidedeck::robot {

namespace asio = boost::asio;

namespace {

// The highest balance asked of the database when the application sets none.
constexpr std::int64_t kNoHighest = 100000000000;

// lowest plus a random amount below highest minus lowest; lowest when highest is not above it.
std::int64_t RandomChips(std::int64_t lowest, std::int64_t highest) {
  if (highest <= lowest) return lowest;
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return lowest + std::uniform_int_distribution<std::int64_t>(0, highest - lowest - 1)(gen);
}

asio::awaitable<void> logoutAccount(std::int64_t gameId, std::string serverName, std::int64_t userId) {
  auto t = transaction::NewTransRobotLogout();
  t->In.GameID = gameId;
  t->In.ServerName = std::move(serverName);
  t->In.UserID = userId;
  co_await t->DoAction();
  if (!t->State) log::Error("RobotManager.oneRobotLogout trans_robot_logout failed %d", userId);
}

std::mutex g_mgr_mu;
std::shared_ptr<RobotManager> robotMMgr;

}  // namespace

RobotManager::RobotManager(std::shared_ptr<gate::GateSink> sink, std::shared_ptr<gate::Gate> gate,
                           RobotOptions options)
    : sink(std::move(sink)),
      gate(std::move(gate)),
      options_(std::move(options)),
      ex_(runtime::Default().Next().get_executor()),
      isStopping(std::make_shared<utils::StopSignal>(ex_)) {}

std::shared_ptr<RobotManager> NewRobotManager(std::shared_ptr<gate::GateSink> sink, std::shared_ptr<gate::Gate> gate,
                                              RobotOptions options) {
  auto m = std::make_shared<RobotManager>(std::move(sink), std::move(gate), std::move(options));
  // A zero pass starts no loop: the caller drives the passes. A fault in one pass is logged
  // and the next pass still comes.
  if (m->options_.pass.count() > 0)
    utils::Every(m->isStopping, m->options_.pass, [m] { return m->checkOnline(); },
                 {.name = "RobotManager.checkOnline"});
  return m;
}

std::shared_ptr<RobotManager> StartRobotManager(std::shared_ptr<gate::GateSink> sink, std::shared_ptr<gate::Gate> gate,
                                                RobotOptions options) {
  if (sink->GetRobotCount() <= 0) return nullptr;
  auto m = NewRobotManager(std::move(sink), std::move(gate), std::move(options));
  std::lock_guard lk(g_mgr_mu);
  robotMMgr = m;
  return m;
}

std::shared_ptr<RobotManager> GetRobotManager() {
  std::lock_guard lk(g_mgr_mu);
  return robotMMgr;
}

std::int64_t RobotManager::Now() const {
  if (options_.now) return options_.now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::int32_t> RobotManager::Robots() const {
  std::shared_lock lk(lock_robot);
  std::vector<std::int32_t> out;
  for (const auto& r : robotList) out.push_back(r.userIndex);
  return out;
}

void RobotManager::Stop() { isStopping->Stop(); }

asio::awaitable<void> RobotManager::checkOnline() {
  const std::int64_t wanted = sink->GetRobotCount();
  std::int64_t current = 0;
  {
    std::shared_lock lk(lock_robot);
    current = static_cast<std::int64_t>(robotList.size());
  }
  if (wanted < current) {
    log::Debug("RobotManager.checkOnline [%d] > [%d]", current, wanted);
    retireOneRobot(true);
  }
  if (current < wanted) co_await oneRobotLogin();
  retireOneRobot(false);
}

void RobotManager::retireOneRobot(bool forced) {
  const std::int64_t now = Now();
  const std::int64_t limit = sink->GetRobotOnlineSec();
  std::vector<std::int32_t> marked;
  std::int32_t standby = 0;
  {
    std::shared_lock lk(lock_robot);
    for (const auto& r : robotList) {
      auto session = gate->getUser(r.userIndex);
      if (!session) {
        marked.push_back(r.userIndex);
        log::Debug("RobotManager.retireOneRobot [%d] usr == nil", r.userIndex);
        continue;
      }
      const auto& info = session->userInfo();
      const std::int64_t status = info->GetUserStatus();
      if (status == 3 || status == 4) continue;
      const std::int64_t login = info->GetLogonTime();
      if (now - login >= limit) {
        log::Debug("RobotManager.retireOneRobot [%d] [%d-%d]>=%d", r.userIndex, now, login, limit);
        marked.push_back(r.userIndex);
        break;
      }
      standby = r.userIndex;
    }
  }
  // The logouts run here, after the walk, rather than in tasks: a robot leaves the list before
  // the next walk of the same pass, so it is never logged out twice.
  if (!marked.empty()) {
    for (auto index : marked) oneRobotLogout(index);
    return;
  }
  if (!forced) return;
  log::Debug("RobotManager.retireOneRobot [%d] forced", standby);
  if (standby != 0) oneRobotLogout(standby);
}

void RobotManager::oneRobotLogout(std::int32_t userIndex) {
  auto session = gate->getUser(userIndex);
  if (!session) {
    userExit(userIndex);
    return;
  }
  const auto& info = session->userInfo();
  if (info->GetUserStatus() == 4) return;
  const std::int64_t userId = info->GetUserId();
  // A robot session has no connection: closing it tears it down at once.
  session->Close();
  utils::Go(ex_, logoutAccount(sink->GetGameID(), sink->GetGameName(), userId), "RobotManager.oneRobotLogout");
  userExit(userIndex);
}

void RobotManager::userExit(std::int32_t userIndex) {
  std::unique_lock lk(lock_robot);
  auto it = std::find_if(robotList.begin(), robotList.end(),
                         [userIndex](const robotInfo& r) { return r.userIndex == userIndex; });
  if (it != robotList.end()) robotList.erase(it);
}

asio::awaitable<bool> RobotManager::oneRobotLogin() {
  auto [lowest, highest] = sink->GetRobotGoldLimit();
  co_return co_await oneRobotLoginWithGoldLimit(lowest, highest);
}

asio::awaitable<bool> RobotManager::oneRobotLoginWithGoldLimit(std::int64_t lowest, std::int64_t highest) {
  auto t = transaction::NewTransRobotLogin();
  t->In.GameID = sink->GetGameID();
  t->In.ServerName = sink->GetGameName();
  t->In.MaxBeans = highest == 0 ? kNoHighest : highest;
  t->In.MinBeans = lowest;
  co_await t->DoAction();
  if (!t->State) co_return false;
  const std::int64_t userId = t->Out.UserID;
  log::Debug("---------get one robot from DB: %d,[%d,%d] ---------", userId, lowest, highest);
  if (userId == 0) co_return false;

  bool online = false;
  std::vector<std::int32_t> gone;
  {
    std::shared_lock lk(lock_robot);
    for (const auto& r : robotList) {
      auto session = gate->getUser(r.userIndex);
      if (!session) {
        gone.push_back(r.userIndex);
        continue;
      }
      if (session->userInfo()->GetUserId() == userId) {
        online = true;
        break;
      }
    }
  }
  for (auto index : gone) userExit(index);
  if (online || gate->getUserByUserId(userId)) co_return false;

  const std::int32_t index = gate->GenUserIndex();
  auto session = gate::NewClient(index, nullptr, gate, true);
  // The session's own coroutines stay on its executor, as a player's do.
  co_await asio::co_spawn(session->Executor(), session->Run(), asio::use_awaitable);  // registers, returns
  transaction::checkUserPassword_in in;  // the password login's request, partner id and version 0
  in.UserID = userId;
  in.Password = t->Out.Password;
  co_await asio::co_spawn(session->Executor(), session->Login("login", codec::json::Marshal(in)), asio::use_awaitable);

  // Logged in only when the registry still holds the session and its record carries the
  // account. A refused login's session is ended now rather than after the login's delay, so
  // it never counts as a robot.
  auto registered = gate->getUser(index);
  if (!registered || registered->userInfo()->GetUserId() != userId) {
    session->Close();
    co_return false;
  }
  {
    std::unique_lock lk(lock_robot);
    robotList.push_back({index, 0});
  }
  const auto& info = registered->userInfo();
  info->SetLogonTime(Now());
  if (sink->IsChipRoom()) {
    const std::int64_t chips = RandomChips(lowest, highest);
    info->SetChip(chips);
    log::Debug("机器人登录成功 %d Chip:%d", userId, chips);
  } else {
    log::Debug("机器人登录成功 %d Gold:%d", userId, info->GetUserGold());
  }
  co_return true;
}

}  // namespace tidedeck::robot
