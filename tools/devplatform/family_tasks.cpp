// The task requests on the local platform: four demo tasks whose progress follows the actions
// the hall reports, their awards, the daily share reward, the coupon tasks and the vitality.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/coreservice/records.h"
#include "backend/micros/task/task.h"
#include "base/codec/json.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace task = micros::task;
using micros::item_inventory::ItemPack;


// Builds a daily task with a single award, a pack of kGold. An empty games list leaves TaskScope
// at its default, and TaskBook::Act later asks IsAplicable whether a reported scope counts.
task::Task Define(std::int64_t id, std::int64_t scene, std::string title, std::int64_t action, std::int64_t target,
                  std::int64_t gold, std::vector<std::string> games = {}) {
  task::Task t;
  t.Id = id;
  t.Scene = scene;
  t.Title = std::move(title);
  t.Action = action;
  t.Target = target;
  t.Duration = task::TaskDuration_Daily;
  t.Awards = std::vector<ItemPack>{{kGold, gold, 0}};
  if (!games.empty()) t.TaskScope.GameNames = std::move(games);
  return t;
}

// The table is built once, on the first call, which C++ makes safe between threads. It is constant
// afterwards, so it is read without a lock and references into it stay valid.
const std::map<std::int64_t, task::Task>& DemoTasks() {
  // The id stands twice in each row, as the key and inside the task, and both must agree: TaskBook
  // looks up definitions by key.
  static const std::map<std::int64_t, task::Task> tasks = {
      {1001, Define(1001, task::TaskScene_Hall, "Log in today", task::TaskAction_login, 1, 500)},
      {1002, Define(1002, task::TaskScene_Game, "Play 10 rounds of Zorquin", task::TaskAction_playgame, 10, 2000,
                    {"zorquinslot"})},
      {1003, Define(1003, task::TaskScene_Hall, "Share the platform", task::TaskAction_shareplatform, 1, 300)},
      {2501, Define(2501, task::TaskScene_Hall, "Finish the novice guidance", task::TaskAction_novice_guidance, 1,
                    1000)},
  };
  return tasks;
}

// Every player's state of the demo tasks, made on first use.
class TaskBook {
 public:
  // Returns copies, so the caller can use them after the lock is released.
  std::vector<task::UserTask> List(std::int64_t user_id) {
    std::lock_guard lk(mu_);
    std::vector<task::UserTask> out;
    for (const auto& [id, t] : Of(user_id)) out.push_back(t);
    return out;
  }

  // Progress on every open task of the action that counts in scope's game; the id of the first
  // task it completed, else 0.
  std::int64_t Act(std::int64_t user_id, std::int64_t action, std::int64_t progress, const task::TaskScope& scope) {
    std::lock_guard lk(mu_);
    std::int64_t completed = 0;
    for (auto& [id, t] : Of(user_id)) {
      const task::Task& def = DemoTasks().at(id);
      // Completed, awarded and removed tasks are passed over, so further reports of the same
      // action do not change them.
      if (def.Action != action || t.Status != task::TaskStatus_active || !def.IsAplicable(scope)) continue;
      // Progress stops at the target: with 8 of 10 rounds done, a report of 5 gives 10, not 13.
      t.Scheduled = std::min(def.Target, t.Scheduled + progress);
      if (t.Scheduled < def.Target) continue;
      t.Status = task::TaskStatus_complete;
      // The map is ordered by id, so with several completions in one call the lowest id is
      // returned; the others are still marked complete.
      if (completed == 0) completed = id;
    }
    return completed;
  }

  bool Active(std::int64_t user_id, std::int64_t action) {
    std::lock_guard lk(mu_);
    for (const auto& [id, t] : Of(user_id))
      if (DemoTasks().at(id).Action == action && t.Status == task::TaskStatus_active) return true;
    return false;
  }

  // Marks the task inactive instead of erasing it, because Of would create the tasks again once a
  // player's map became empty. Tasks already complete or awarded keep their status, so a finished
  // task can still be awarded.
  void Remove(std::int64_t user_id, std::int64_t action) {
    std::lock_guard lk(mu_);
    for (auto& [id, t] : Of(user_id))
      if (DemoTasks().at(id).Action == action && t.Status == task::TaskStatus_active) t.Status = task::TaskStatus_inactive;
  }

  // The awards of a completed task, which is then awarded; none when it is not complete.
  std::optional<std::vector<ItemPack>> Award(std::int64_t user_id, std::int64_t task_id) {
    // The status test and the change to awarded happen under one lock, so of two simultaneous
    // requests only one gets the awards to pay out.
    std::lock_guard lk(mu_);
    auto& tasks = Of(user_id);
    auto it = tasks.find(task_id);
    if (it == tasks.end() || it->second.Status != task::TaskStatus_complete) return std::nullopt;
    it->second.Status = task::TaskStatus_awarded;
    // The lookup cannot fail, because Of fills a player's map from the same table.
    return DemoTasks().at(task_id).Awards;
  }

  std::vector<std::int64_t> Completed(std::int64_t user_id) {
    std::lock_guard lk(mu_);
    std::vector<std::int64_t> ids;
    for (const auto& [id, t] : Of(user_id))
      if (t.Status == task::TaskStatus_complete) ids.push_back(id);
    return ids;
  }

 private:
  // The caller must hold mu_, and may use the returned reference only while holding it. Of does
  // not lock by itself, as the methods calling it already do and std::mutex cannot be locked twice
  // by one thread.
  std::map<std::int64_t, task::UserTask>& Of(std::int64_t user_id) {
    auto& tasks = users_[user_id];
    if (tasks.empty())
      for (const auto& [id, def] : DemoTasks()) tasks[id] = task::UserTask{.TaskId = id};
    return tasks;
  }

  std::mutex mu_;
  std::map<std::int64_t, std::map<std::int64_t, task::UserTask>> users_;
};

// A completed task's awards are paid into the ledger when they are given.
void ServeTaskService(testkit::ServiceHarness& h, std::shared_ptr<TaskBook> book, Ledger& ledger) {
  const std::string svc = task::kService;
  h.Register(svc);
  On<task::Request_Task, task::Response_Task>(h, svc, "GetSysTask", [](const auto& q, auto& p) {
    // An unknown id is not an error: the reply simply keeps its Task as it was.
    if (auto it = DemoTasks().find(q.TaskId); it != DemoTasks().end()) p.Task = it->second;
    return Error();
  });
  On<task::Request, task::Response_SysTasks>(h, svc, "GetSysTaskList", [](const auto&, auto& p) {
    p.Tasks = DemoTasks();
    return Error();
  });
  On<task::Request, task::Response_Tasks>(h, svc, "GetUserTasks", [book](const auto& q, auto& p) {
    p.Tasks = book->List(q.UserId);
    return Error();
  });
  On<task::Request_Action, task::Response>(h, svc, "DoTaskAction", [book](const auto& q, auto& p) {
    // Success is reported even when no task moved; TaskId tells whether one was completed, with 0
    // for none.
    p.Success = true;
    p.TaskId = book->Act(q.UserId, q.Action, q.Progress, q.Param);
    return Error();
  });
  On<task::Request_Action, task::Response>(h, svc, "IsActionTaskActive", [book](const auto& q, auto& p) {
    p.Success = book->Active(q.UserId, q.Action);
    return Error();
  });
  On<task::Request_Action, rpc::NoArgs>(h, svc, "RemoveTaskByAction", [book](const auto& q, auto&) {
    book->Remove(q.UserId, q.Action);
    return Error();
  });
  // Shared by the three award requests. The book marks the task awarded first and the ledger pays
  // second, so a repeated request finds nothing to pay. The book's lock is released before Grant
  // runs.
  auto award = [book, &ledger](std::int64_t user_id, std::int64_t task_id) {
    auto awards = book->Award(user_id, task_id);
    if (awards) Grant(ledger, user_id, *awards, "task " + std::to_string(task_id));
    return awards;
  };
  On<task::Request_Award, task::Response>(h, svc, "AwardTask", [award](const auto& q, auto& p) {
    auto awards = award(q.UserId, q.TaskId);
    p.Success = awards.has_value();
    p.Data = awards ? codec::json::Marshal(awards) : "task not complete";
    return Error();
  });
  On<task::Request_Award, task::Response>(h, svc, "AwardTaskWithItems", [award](const auto& q, auto& p) {
    auto awards = award(q.UserId, q.TaskId);
    p.Success = awards.has_value();
    // Unlike AwardTask, a refusal here leaves Data untouched instead of giving a reason.
    if (awards) p.Data = codec::json::Marshal(awards);
    return Error();
  });
  On<task::Request, task::Response>(h, svc, "AwardAllTask", [book, award](const auto& q, auto& p) {
    // Completed returns a copy of the ids, so award can lock the book and change statuses while
    // the loop runs.
    for (std::int64_t id : book->Completed(q.UserId)) {
      auto awards = award(q.UserId, id);
      // Another request may have taken this award after the ids were copied; it is then skipped,
      // not paid again.
      if (!awards) continue;
      if (!p.Items) p.Items.emplace();
      // Packs are appended, not merged: tasks 1001 and 1003 together give two gold packs, 500 and
      // 300. Items stays unset when nothing was awarded.
      p.Items->insert(p.Items->end(), awards->begin(), awards->end());
    }
    p.Success = true;
    return Error();
  });
}

// "WS_Share_GetItems": the share reward, claimed once a day (reward 1); asking (reward 0)
// shows it while it is still there.
void ServeShareReward(testkit::FakeDbEngine& db) {
  struct Claims {
    std::mutex mu;
    std::map<std::int64_t, std::int64_t> day_of;  // user id → the day of the last claim
  };
  // Shared with the handler, which outlives this function.
  auto claims = std::make_shared<Claims>();
  db.Serve("WS_Share_GetItems", [claims](const std::string& sql) {
    const auto params = testkit::FakeDbEngine::Params(sql);
    const std::int64_t user_id = IntParam(params, "@UserID");
    const std::int64_t today = LocalDay();
    std::lock_guard lk(claims->mu);
    auto it = claims->day_of.find(user_id);
    // Taken before the claim is recorded, so the claiming call itself still returns the reward. On
    // one day, Reward 0 shows 800 gold, the first Reward 1 returns it and records the day, and
    // later calls get an empty text. A different day number opens it again.
    const bool claimed = it != claims->day_of.end() && it->second == today;
    if (!claimed && IntParam(params, "@Reward") == 1) claims->day_of[user_id] = today;
    const std::vector<ItemPack> reward{{kGold, 800, 0}};
    return testkit::db::Rows({{testkit::db::Text(claimed ? "" : codec::json::Marshal(reward))}});
  });
}

// Fixed demo data, written out once when ServeTasks registers it, so the answer is the same for
// every player and does not change with play.
std::string CouponTasks() {
  coreservice::UserCouponTask_resp r;
  r.Enabled = true;
  r.Info = coreservice::coupontask::BaseInfo{.TodayCount = 1, .BaseLimit = 5, .MaxAddTimes = 2, .PlayTimes = 3};
  r.List = std::vector<coreservice::coupontask::UserTask>{
      {.UserTaskId = 1, .GameId = 87, .BaseScore = 100, .GameCount = 5, .Coupons = 2, .Crdate = "2024-01-01"},
      {.UserTaskId = 2, .GameId = 50, .BaseScore = 200, .GameCount = 10, .Coupons = 5, .Crdate = "2024-01-01"},
  };
  return codec::json::Marshal(r);
}

}  // namespace

void ServeTasks(Backends& b) {
  // The book is owned by the task handlers alone, while the ledger is held by reference and must
  // outlive them.
  ServeTaskService(b.harness, std::make_shared<TaskBook>(), b.ledger);
  ServeShareReward(b.db);
  b.core.Answer("GetUserCouponTask", coreservice::Response{.RetCode = 1, .Data = CouponTasks()});
  b.core.Answer("AwardCouponTask", coreservice::Response{.RetCode = 1, .Data = R"({"Coupons":2})"});
  b.core.Answer("UpdateCouponTaskTmpLimit", coreservice::Response{.RetCode = 1, .Data = "6"});
  b.core.Answer("GetUserVitalityInfo", coreservice::Response{.RetCode = 1, .Data = R"({"DayVitality":40,"WeekVitality":120})"});
}

}  // namespace tidedeck::devplatform
