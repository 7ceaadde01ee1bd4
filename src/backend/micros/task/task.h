#pragma once
// Client of the task service "task": task definitions, a player's tasks, progress actions and
// task awards.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "backend/micros/task/task_scope.h"
#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::task {

using item_inventory::ItemPack;

inline constexpr const char* kService = "task";

// Actions (`Action` of Request_Action and of Task). The hall and the slot games report 1, 2, 3,
// 5, 6, 12, 16, 17, 25 and 33.
inline constexpr std::int64_t TaskAction_login = 1, TaskAction_earn = 2, TaskAction_wingame = 3, TaskAction_pay = 4,
                              TaskAction_fire = 5, TaskAction_play_time = 6, TaskAction_use_item = 7,
                              TaskAction_enter_room = 8, TaskAction_day_vitality = 9, TaskAction_week_vitality = 10,
                              TaskAction_achievement = 11, TaskAction_playgame = 12, TaskAction_worldchat = 13,
                              TaskAction_gameinteract = 14, TaskAction_addfriend = 15,
                              TaskAction_shareplatform = 16, TaskAction_sharegame = 17, TaskAction_gift = 18,
                              TaskAction_privatechat = 19, TaskAction_playmatch = 20,
                              TaskAction_matchpromote = 21, TaskAction_matchfinal = 22,
                              TaskAction_matchchampion = 23, TaskAction_exchange_item = 24,
                              TaskAction_novice_guidance = 25, TaskAction_playSNG = 26,
                              TaskAction_playComboMatch = 27, TaskAction_upMicDuration = 28,
                              TaskAction_diamondGift = 29, TaskAction_sendGivingDiamond = 30,
                              TaskAction_receiveGivingDiamond = 31, TaskAction_roomChat = 32,
                              TaskAction_betWin = 33, TaskAction_gameaction = 50;
// Status of a UserTask.
inline constexpr std::int64_t TaskStatus_active = 0, TaskStatus_complete = 1, TaskStatus_awarded = 2,
                              TaskStatus_inactive = 3, TaskStatus_expired = 4;
// Duration kinds of a Task.
inline constexpr std::int64_t TaskDuration_Daily = -1, TaskDuration_Weekly = -2;
// Scene of a Task.
inline constexpr std::int64_t TaskScene_None = 0, TaskScene_Hall = 1, TaskScene_Game = 10, TaskScene_AudioRoom = 100,
                              TaskScene_Agent = 1000, TaskScene_DailyWheel = 10000,
                              TaskScene_HighlyProfitable = 100000;
// The task whose notifications the hall drops.
inline constexpr std::int64_t PreAddictionTaskId = 610800;

struct Request {
  std::string Name;
  std::int64_t UserId = 0;
  std::int64_t Count = 0;
  std::int64_t Scene = 0;
  bool IsRefresh = false;
  std::optional<std::vector<std::int64_t>> Tasks;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId, Count, Scene, IsRefresh, Tasks))

struct Request_Task {
  std::int64_t TaskId = 0;
};
BOOST_DESCRIBE_STRUCT(Request_Task, (), (TaskId))

struct Request_Award {
  std::int64_t UserId = 0;
  std::int64_t TaskId = 0;
};
BOOST_DESCRIBE_STRUCT(Request_Award, (), (UserId, TaskId))

struct Request_Action {
  std::int64_t UserId = 0;
  std::int64_t Action = 0;
  std::int64_t Progress = 0;
  TaskScope Param;  // a named field: always a nested map
};
BOOST_DESCRIBE_STRUCT(Request_Action, (), (UserId, Action, Progress, Param))

struct Response {
  std::string Data;
  bool Success = false;
  std::optional<std::vector<ItemPack>> Items;
  std::int64_t Scene = 0;
  std::int64_t TaskId = 0;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data, Success, Items, Scene, TaskId))

struct Task_Period {
  std::int64_t Start = 0;
  std::int64_t Duration = 0;
};
BOOST_DESCRIBE_STRUCT(Task_Period, (), (Start, Duration))
inline codec::Tags CodecTags(const Task_Period*) { return codec::Tags().OmitEmptyAll(); }

// A task definition. Its period's Duration repeats the task's own, so the period travels as
// the nested map "Task_Period" and JSON shows only the period's Start.
struct Task {
  std::int64_t Id = 0;
  std::int64_t Scene = 0;
  std::string Title;
  std::string Desc;
  std::int64_t Action = 0;
  std::int64_t Target = 0;
  bool Repeatable = false;
  std::int64_t Duration = 0;
  std::int64_t PreTask = 0;
  std::optional<std::vector<ItemPack>> Awards;
  std::string Extra;
  codec::Embed<::tidedeck::micros::task::Task_Period> Task_Period;
  codec::Embed<::tidedeck::micros::task::TaskScope> TaskScope;

  // True when the task counts in scope's game: it names no games, or scope.GameName is one of them.
  bool IsAplicable(const ::tidedeck::micros::task::TaskScope& scope) const {
    return !TaskScope.GameNames || TaskScope.GameNames->empty() || ListsGame(TaskScope.GameNames, scope);
  }
  // True when the period has no start, or now lies in [Start, Start + Duration] (the task's
  // own Duration).
  bool IsOpen() const;
  bool IsOpenAt(std::int64_t now) const {
    const std::int64_t start = Task_Period.Start;
    return start == 0 || (now >= start && now <= start + Duration);
  }
};
BOOST_DESCRIBE_STRUCT(Task, (), (Id, Scene, Title, Desc, Action, Target, Repeatable, Duration, PreTask, Awards, Extra,
                                 Task_Period, TaskScope))
inline codec::Tags CodecTags(const Task*) { return codec::Tags().OmitEmpty(&Task::PreTask); }

// A player's state of one task.
struct UserTask {
  std::int64_t TaskId = 0;
  std::int64_t Scheduled = 0;
  std::int64_t Status = 0;
  codec::Embed<::tidedeck::micros::task::Task_Period> Task_Period;
};
BOOST_DESCRIBE_STRUCT(UserTask, (), (TaskId, Scheduled, Status, Task_Period))

struct Response_Task {
  std::optional<::tidedeck::micros::task::Task> Task;
};
BOOST_DESCRIBE_STRUCT(Response_Task, (), (Task))

struct Response_SysTasks {
  std::optional<std::map<std::int64_t, ::tidedeck::micros::task::Task>> Tasks;
};
BOOST_DESCRIBE_STRUCT(Response_SysTasks, (), (Tasks))

struct Response_Tasks {
  std::optional<std::vector<UserTask>> Tasks;
};
BOOST_DESCRIBE_STRUCT(Response_Tasks, (), (Tasks))

// The stubs: results as the service gave them; zero values after a failed call unless said.
boost::asio::awaitable<std::optional<std::vector<UserTask>>> GetUserTasks(std::int64_t user_id,
                                                                         Error* call_error = nullptr);
boost::asio::awaitable<std::optional<Task>> GetSysTask(std::int64_t task_id, Error* call_error = nullptr);
boost::asio::awaitable<std::optional<std::map<std::int64_t, Task>>> GetSysTaskList(Error* call_error = nullptr);
// (Success, TaskId). User id 0 calls nothing and gives (false, 0).
boost::asio::awaitable<std::pair<bool, std::int64_t>> DoTaskAction(std::int64_t user_id, std::int64_t action,
                                                                   std::int64_t progress, TaskScope scope,
                                                                   Error* call_error = nullptr);
// User id 0 calls nothing and gives false.
boost::asio::awaitable<bool> IsActionTaskActive(std::int64_t user_id, std::int64_t action, std::string game_name,
                                                Error* call_error = nullptr);
// One-way. User id 0 sends nothing.
boost::asio::awaitable<void> RemoveTaskByAction(std::int64_t user_id, std::int64_t action, std::string game_name,
                                                Error* call_error = nullptr);
// (Success, Data); (false, "rpc call failed") after a failed call.
boost::asio::awaitable<std::pair<bool, std::string>> AwardTask(std::int64_t user_id, std::int64_t task_id,
                                                               Error* call_error = nullptr);
boost::asio::awaitable<std::string> AwardTaskWithItems(std::int64_t user_id, std::int64_t task_id,
                                                       Error* call_error = nullptr);
boost::asio::awaitable<std::optional<std::vector<ItemPack>>> AwardAllTask(std::int64_t user_id,
                                                                         Error* call_error = nullptr);

}  // namespace tidedeck::micros::task
