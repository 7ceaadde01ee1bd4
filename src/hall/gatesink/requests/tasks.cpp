// The task requests: the task list and task awards, sharing and the novice guidance (reported to
// the task service as actions), the coupon tasks and the vitality of the core service. Rows in
// the order of the task table.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/coreservice/command.h"
#include "backend/micros/game/game.h"
#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/task/task.h"
#include "backend/transaction/account.h"
#include "base/common/logtype.h"
#include "base/common/time.h"
#include "base/log/log.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/tasks.h"

namespace tidedeck::gatesink {

namespace task = micros::task;
namespace item_inventory = micros::item_inventory;
using item_inventory::ItemPack;
using protocol::AwardCouponTask_req;
using protocol::AwardTask_req;
using protocol::GameGuidance_req;

// The kit's coroutine frames hold these answers and results, so their types are not
// file-local (kit.h).
namespace tasks_detail {

// A task definition looked up by id, with the id asked for.
struct SysTask {
  std::int64_t id = 0;
  std::optional<task::Task> task;
};

}  // namespace tasks_detail

namespace {

constexpr BadData kGetSysTaskBad{.format = "getSysTask Unmarshal data failed %v", .level = BadData::Level::kError};
constexpr BadData kAwardTaskBad{.format = "awardTask Unmarshal data failed %v", .level = BadData::Level::kError};
constexpr BadData kGameGuidanceBad{.format = "finishGameNoviceGuidance unmarshal fail %v",
                                   .fill = BadData::Fill::kError};
constexpr BadData kAwardCouponTaskBad{.format = "awardCouponTask Unmarshal data failed %v",
                                      .level = BadData::Level::kError};

// ---- The task list and awards ----

boost::asio::awaitable<tasks_detail::SysTask> SysTaskOf(std::int64_t task_id) {
  tasks_detail::SysTask found{task_id, std::nullopt};
  found.task = co_await task::GetSysTask(task_id);
  co_return found;
}

// A task the service does not know gets no answer.
void SendSysTask(const user& u, const std::string& msg, const tasks_detail::SysTask& found) {
  if (!found.task) {
    log::Release("user.getSysTask failed task[%d] not exist", found.id);
    return;
  }
  ReplyJson(u, msg, *found.task);
}

void SendAward(const user& u, const std::string& msg, const std::pair<bool, std::string>& award) {
  if (!award.first) log::Debug("user.awardTask failed %v", award.second);
  u.WriteMsg(msg, award.second);
}

// ---- Sharing ----

// An item list, "null" when there is none.
void SendItems(const user& u, const std::string& msg, const std::vector<ItemPack>& items) {
  if (items.empty()) {
    u.WriteMsg(msg, "null");
    return;
  }
  ReplyJson(u, msg, items);
}

// Claims the day's share reward and grants it. The claim is spent once the database gave the
// items, so a grant the item service did not make is logged with the items (to be granted by
// hand) and the player is told the claim failed rather than that it was paid.
boost::asio::awaitable<std::string> RewardShareItems(std::int64_t user_id) {
  std::vector<ItemPack> items = co_await transaction::GetShareItems(user_id, 1);
  if (items.empty()) co_return "领取失败，本日已领取";
  std::string listed = codec::json::Marshal(items);
  std::optional<std::vector<ItemPack>> grant(std::move(items));
  std::string desc = "分享领取";
  if (!co_await item_inventory::AddItems(user_id, std::move(grant), std::move(desc), common::LOGTYPE_SHARE)) {
    log::Error("user.rewardShareItems grant failed user[%d] items %s", user_id, listed);
    co_return "领取失败";
  }
  co_return "领取成功";
}

boost::asio::awaitable<void> ReportShare(std::int64_t user_id, std::int64_t action) {
  const task::TaskScope none;
  co_await task::DoTaskAction(user_id, action, 1, none);
}

// ---- Novice guidance ----

task::TaskScope GuidanceScope(std::string game_name) {
  task::TaskScope scope;
  scope.GameName = std::move(game_name);
  scope.RankCrdate = common::GetNowTimeStr();
  return scope;
}

// The hall's guidance: the exact word "skip" drops the guidance task, anything else counts as done.
boost::asio::awaitable<void> FinishNoviceGuidance(std::int64_t user_id, std::string data) {
  if (data == "skip") {
    std::string no_game;
    co_await task::RemoveTaskByAction(user_id, task::TaskAction_novice_guidance, std::move(no_game));
    co_return;
  }
  const task::TaskScope scope = GuidanceScope("");
  co_await task::DoTaskAction(user_id, task::TaskAction_novice_guidance, 1, scope);
}

// A game's guidance: skipped drops its task; done reports it and, when that completed a task,
// awards the task and gives the award's text.
boost::asio::awaitable<std::string> FinishGameGuidance(std::int64_t user_id, GameGuidance_req q) {
  if (q.IsSkip) {
    co_await task::RemoveTaskByAction(user_id, task::TaskAction_novice_guidance, q.GameName);
    co_return "";
  }
  const task::TaskScope scope = GuidanceScope(q.GameName);
  const auto done = co_await task::DoTaskAction(user_id, task::TaskAction_novice_guidance, 1, scope);
  if (done.second <= 0) co_return "";
  std::string award = co_await task::AwardTaskWithItems(user_id, done.second);
  co_return award;
}

void SendGuidanceFlag(const user& u, const std::string& msg, bool show) {
  ReplyJson(u, msg, protocol::GuidanceFlag_resp{show});
}

// ---- Coupon tasks ----

// The player's coupon tasks, each named after its game where the game service knows it.
boost::asio::awaitable<coreservice::UserCouponTask_resp> CouponTasksOf(std::int64_t user_id) {
  coreservice::UserCouponTask_resp tasks = co_await coreservice::GetUserCouponTask(user_id);
  if (tasks.List) {
    for (auto& t : *tasks.List) {
      const auto game = co_await micros::game::GetGame(t.GameId);
      if (game) t.ChineseName = game->ChineseName;
    }
  }
  co_return tasks;
}

}  // namespace

void RegisterTasks(Routes& r) {
  r.Exact("getSysTask", Decoded<AwardTask_req>(
                            kGetSysTaskBad, [](user&, AwardTask_req q) { return SysTaskOf(q.TaskId); }, SendSysTask));
  r.Exact("getSysTaskList", Plain([](user&) { return task::GetSysTaskList(); }, SendJson));
  r.Exact("getUserTaskList", Plain([](user& u) { return task::GetUserTasks(u.getUserId()); }, SendJson));
  r.Exact("awardTask",
          Decoded<AwardTask_req>(
              kAwardTaskBad, [](user& u, AwardTask_req q) { return task::AwardTask(u.getUserId(), q.TaskId); },
              SendAward));
  r.Exact("awardAllTask", Plain([](user& u) { return task::AwardAllTask(u.getUserId()); }, SendJson));

  r.Exact("getShareItems", Plain([](user& u) { return transaction::GetShareItems(u.getUserId(), 0); }, SendItems));
  r.Exact("rewardShareItems", Plain([](user& u) { return RewardShareItems(u.getUserId()); }, SendText));
  r.Exact("doSharePlatform",
          Plain([](user& u) { return ReportShare(u.getUserId(), task::TaskAction_shareplatform); }, SendNothing));
  r.Exact("doShareGame",
          Plain([](user& u) { return ReportShare(u.getUserId(), task::TaskAction_sharegame); }, SendNothing));

  r.Exact("finishNoviceGuidance",
          Text([](user& u, std::string data) { return FinishNoviceGuidance(u.getUserId(), std::move(data)); },
               SendNothing));
  r.Exact("isShowNoviceGuidance", Text(
                                      [](user& u, std::string game) {
                                        return task::IsActionTaskActive(
                                            u.getUserId(), task::TaskAction_novice_guidance, std::move(game));
                                      },
                                      SendGuidanceFlag));
  r.Exact("finishGameNoviceGuidance",
          Decoded<GameGuidance_req>(
              kGameGuidanceBad,
              [](user& u, GameGuidance_req q) { return FinishGameGuidance(u.getUserId(), std::move(q)); }, SendText));

  r.Exact("getCouponTask", Plain([](user& u) { return CouponTasksOf(u.getUserId()); }, SendJson));
  r.Exact("awardCouponTask", Decoded<AwardCouponTask_req>(
                                 kAwardCouponTaskBad,
                                 [](user& u, AwardCouponTask_req q) {
                                   return coreservice::AwardCouponTask(u.getUserId(), q.UserTaskId);
                                 },
                                 SendData("user.awardCouponTask failed %v")));
  r.Exact("updateCouponTaskTmpLimit", Plain([](user& u) { return coreservice::UpdateCouponTaskTmpLimit(u.getUserId()); },
                                            SendData("user.updateCouponTaskTmpLimit failed %v")));
  r.Exact("getUserVitalityInfo", Plain([](user& u) { return coreservice::GetUserVitalityInfo(u.getUserId()); },
                                       SendData("user.getUserVitalityInfo failed %v")));
}

}  // namespace tidedeck::gatesink
