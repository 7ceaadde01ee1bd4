/*
 * Carries task queries, progress reports and award claims to the task service and unpacks the
 * replies. Each stub fills the request record that suits its method, awaits the shared helper and
 * moves the wanted fields out of the reply, or gives a fallback value after a failure. The action
 * stubs first turn away user id 0 without contacting the service. The one local computation is the
 * check whether a task's period is open now.
 */
#include "backend/micros/task/task.h"

#include "backend/micros/common/stub.h"
#include "base/common/time.h"

namespace tidedeck::micros::task {

// Both ends of the period count as open: with Start 1000 and Duration 600, a time stamp of 1600 is
// still open and 1601 is not. Start and Duration must be in the unit of GetTimeStamp.
bool Task::IsOpen() const { return IsOpenAt(common::GetTimeStamp()); }

boost::asio::awaitable<std::optional<std::vector<UserTask>>> GetUserTasks(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response_Tasks reply;
  // A nullopt result isn't proof of a failed call, since the reply's own Tasks is optional too;
  // call_error tells them apart.
  if (Error err = co_await Call(kService, "GetUserTasks", req, &reply, kService, call_error)) co_return std::nullopt;
  co_return std::move(reply.Tasks);
}

boost::asio::awaitable<std::optional<Task>> GetSysTask(std::int64_t task_id, Error* call_error) {
  Request_Task req{.TaskId = task_id};
  Response_Task reply;
  if (Error err = co_await Call(kService, "GetSysTask", req, &reply, kService, call_error)) co_return std::nullopt;
  // Hands on the reply's optional as it is, so a reply without a Task also gives nullopt.
  co_return std::move(reply.Task);
}

boost::asio::awaitable<std::optional<std::map<std::int64_t, Task>>> GetSysTaskList(Error* call_error) {
  Request req;
  Response_SysTasks reply;
  if (Error err = co_await Call(kService, "GetSysTaskList", req, &reply, kService, call_error)) co_return std::nullopt;
  co_return std::move(reply.Tasks);
}

boost::asio::awaitable<std::pair<bool, std::int64_t>> DoTaskAction(std::int64_t user_id, std::int64_t action,
                                                                   std::int64_t progress, TaskScope scope,
                                                                   Error* call_error) {
  // Returns before Call, so call_error is not written on this path and keeps whatever the caller
  // had in it.
  if (user_id == 0) co_return std::pair{false, std::int64_t{0}};
  Request_Action req{.UserId = user_id, .Action = action, .Progress = progress, .Param = std::move(scope)};
  Response reply;
  if (Error err = co_await Call(kService, "DoTaskAction", req, &reply, kService, call_error))
    co_return std::pair{false, std::int64_t{0}};
  // The pair (false, 0) is also what a default Response gives, so it may mean a failed call, a
  // skipped user or a plain refusal.
  co_return std::pair{reply.Success, reply.TaskId};
}

boost::asio::awaitable<bool> IsActionTaskActive(std::int64_t user_id, std::int64_t action, std::string game_name,
                                                Error* call_error) {
  if (user_id == 0) co_return false;
  // Only the game name is set in the scope; Progress stays 0, as this asks about an action and
  // reports none.
  Request_Action req{.UserId = user_id, .Action = action, .Param = {.GameName = std::move(game_name)}};
  Response reply;
  if (Error err = co_await Call(kService, "IsActionTaskActive", req, &reply, kService, call_error)) co_return false;
  co_return reply.Success;
}

boost::asio::awaitable<void> RemoveTaskByAction(std::int64_t user_id, std::int64_t action, std::string game_name,
                                                Error* call_error) {
  // Leaves before Send, again without touching call_error.
  if (user_id == 0) co_return;
  Request_Action req{.UserId = user_id, .Action = action, .Param = {.GameName = std::move(game_name)}};
  co_await Send(kService, "RemoveTaskByAction", req, kService, call_error);
}

boost::asio::awaitable<std::pair<bool, std::string>> AwardTask(std::int64_t user_id, std::int64_t task_id,
                                                               Error* call_error) {
  Request_Award req{.UserId = user_id, .TaskId = task_id};
  Response reply;
  if (Error err = co_await Call(kService, "AwardTask", req, &reply, kService, call_error))
    co_return std::pair{false, std::string("rpc call failed")};
  // When Success is false, Data holds the service's text, whereas a failed call gives the fixed
  // text above.
  co_return std::pair{reply.Success, std::move(reply.Data)};
}

boost::asio::awaitable<std::string> AwardTaskWithItems(std::int64_t user_id, std::int64_t task_id, Error* call_error) {
  Request_Award req{.UserId = user_id, .TaskId = task_id};
  Response reply;
  if (Error err = co_await Call(kService, "AwardTaskWithItems", req, &reply, "AwardTaskWithItems task", call_error)) co_return "";
  // Only Data is passed on; the reply's Success and Items are not, so a caller has just this text
  // to judge the award by.
  co_return std::move(reply.Data);
}

boost::asio::awaitable<std::optional<std::vector<ItemPack>>> AwardAllTask(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  if (Error err = co_await Call(kService, "AwardAllTask", req, &reply, "task.AwardAllTask", call_error)) co_return std::nullopt;
  // An empty vector and nullopt stay distinct here, so callers must check the optional before
  // reading the items.
  co_return std::move(reply.Items);
}

}  // namespace tidedeck::micros::task
