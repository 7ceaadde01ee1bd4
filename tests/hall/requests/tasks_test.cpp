// The task requests against the fake task, item and game services, the fake core and the fake
// database engine.

#include <regex>

#include "backend/micros/game/game.h"
#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/task/task.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Resp;
using handlertable::Row;
namespace task = micros::task;
namespace db = testkit::db;
using micros::item_inventory::ItemPack;

// A daily task of the slot game, with a period and two awards.
task::Task DailyTask(std::int64_t id) {
  task::Task t;
  t.Id = id;
  t.Scene = task::TaskScene_Game;
  t.Title = "Spin <3>";
  t.Action = task::TaskAction_playgame;
  t.Target = 3;
  t.Repeatable = true;
  t.Duration = task::TaskDuration_Daily;
  // An ItemPack is item id, count and days. Each award has one zero, and the JSON drops that key:
  // {1, 100, 0} becomes ItemId 1 with Count 100, and {7, 0, 3} becomes ItemId 7 with Day 3.
  t.Awards = std::vector<ItemPack>{{1, 100, 0}, {7, 0, 3}};
  t.Task_Period.Start = 1700000000;
  // Unlike the task's own Duration, which is written as -1. Having two different values shows at
  // once if the encoder takes the period's length for the task's.
  t.Task_Period.Duration = 86400;
  // The scope is nested here but flat in the JSON, where GameNames stands beside the task's other
  // keys.
  t.TaskScope.GameNames = std::vector<std::string>{"zorquinslot"};
  return t;
}
// Its JSON: the period's Start after Extra, never the period's Duration; empty keys of the
// awards and the scope left out.
const std::string kDailyTaskJson =
    R"({"Id":%d,"Scene":10,"Title":"Spin \u003c3\u003e","Desc":"","Action":12,"Target":3,"Repeatable":true,)"
    R"("Duration":-1,"Awards":[{"ItemId":1,"Count":100},{"ItemId":7,"Day":3}],"Extra":"","Start":1700000000,)"
    R"("GameNames":["zorquinslot"]})";
// Only the id varies. Every other value of the template repeats what DailyTask sets, so the two
// must be changed together, and a percent sign added to the template would be read as a format
// verb.
std::string DailyTaskJson(std::int64_t id) { return gofmt::Sprintf(kDailyTaskJson, id); }

// The defaults make Answer(true) a bare success. A task_id of 0 matters to the guidance rows,
// where it means that no task was completed and nothing is to be awarded.
task::Response Answer(bool success, std::string data = "", std::int64_t task_id = 0) {
  task::Response r;
  r.Success = success;
  r.Data = std::move(data);
  r.TaskId = task_id;
  return r;
}

// The scope of the row's last guidance action: the game and the local time as "2006-01-02 15:04:05".
auto GuidanceScope(std::string game) {
  // The game is captured by value because the check runs after this function has returned and its
  // parameter is gone.
  return [game](handlertable::HandlerTable& t) {
    // This stays empty if no DoTaskAction call is found. An expected game of "" would then still
    // match, but the time check below fails on the empty text, so a missing call cannot pass
    // unnoticed.
    task::Request_Action last;
    // Each match overwrites the one before, so the last call wins. Calls to other services and
    // methods are skipped before decoding, since their arguments have another type.
    for (const auto& c : t.host().Calls())
      if (c.service == "task" && c.method == "DoTaskAction") last = c.Decode<task::Request_Action>();
    EXPECT_EQ(last.Param.GameName, game);
    // The time comes from the clock, so its shape is checked and not its value. The whole text
    // must match: "2024-05-01 09:30:00" passes, while a form with a T between date and time or a
    // zone at the end does not.
    EXPECT_TRUE(std::regex_match(last.Param.RankCrdate, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << last.Param.RankCrdate;
  };
}

class TasksTable : public handlertable::HandlerTable {};

TEST_F(TasksTable, TaskListAndAwards) {
  task::Response_Task one;
  one.Task = DailyTask(7);
  task::Response_SysTasks all;
  // Ids 9 and 10 are picked because number order and text order differ. The map holds 9 before 10,
  // but the reply must list "10" first, as text sorting puts it.
  all.Tasks = std::map<std::int64_t, task::Task>{{9, DailyTask(9)}, {10, DailyTask(10)}};
  // Just the fields that the reply must show are set: TaskId 7, Scheduled 2, Status 1 for
  // complete, and the period's Start, which is lifted out of the period as in the system task's
  // JSON.
  task::UserTask mine;
  mine.TaskId = 7;
  mine.Scheduled = 2;
  mine.Status = task::TaskStatus_complete;
  mine.Task_Period.Start = 1700000000;
  task::Response_Tasks mine_list;
  mine_list.Tasks = std::vector<task::UserTask>{mine};
  // Success is left unset on purpose of the row below: the reply to awardAllTask is the Items
  // list, encoded without its zero Day. A response with no Items replies "null".
  task::Response awarded;
  awarded.Items = std::vector<ItemPack>{{1, 500, 0}};
  // A lost call does not look the same everywhere. A single task gives no reply at all, both lists
  // reply "null", and awardTask replies "rpc call failed" and logs it. Data that cannot be decoded
  // is echoed back behind the request's name, and NoRpc checks that the service was not called.
  Run({
      Row("getSysTask", R"({"taskid":7})").Rpc("task", "GetSysTask", R"({"TaskId":7})", one).Replies(DailyTaskJson(7)),
      // A task the service does not know, or a lost call, leaves the client without an answer.
      Row("getSysTask", R"({"TaskId":8})")
          .Rpc("task", "GetSysTask", R"({"TaskId":8})", task::Response_Task{})
          .NoReply()
          .Logs("[R]user.getSysTask failed task[8] not exist"),
      Row("getSysTask", R"({"TaskId":8})")
          .RpcDrops("task", "GetSysTask", R"({"TaskId":8})")
          .NoReply()
          .Logs("[R]user.getSysTask failed task[8] not exist"),
      // The reply holds the Data as sent; the log line holds it without its secrets.
      Row("getSysTask", R"({"TaskId":"x","Token":"tok-55"})")
          .NoRpc("task", "GetSysTask")
          .Replies(R"(getSysTask Unmarshal data failed {"TaskId":"x","Token":"tok-55"})")
          .Logs(R"([E]getSysTask Unmarshal data failed {"TaskId":"x","Token":""})")
          .LogsNothingWith("tok-55"),

      // Keyed by the id in decimal, sorted as text.
      Row("getSysTaskList", "ignored")
          .Rpc("task", "GetSysTaskList", "", all)
          .Replies("{\"10\":" + DailyTaskJson(10) + ",\"9\":" + DailyTaskJson(9) + "}"),
      Row("getSysTaskList", "").RpcDrops("task", "GetSysTaskList", "").Replies("null"),
      Row("getUserTaskList", "")
          .Rpc("task", "GetUserTasks", R"({"UserId":101})", mine_list)
          .Replies(R"([{"TaskId":7,"Scheduled":2,"Status":1,"Start":1700000000}])"),
      Row("getUserTaskList", "").RpcDrops("task", "GetUserTasks", R"({"UserId":101})").Replies("null"),

      Row("awardTask", R"({"TaskId":7})")
          .Rpc("task", "AwardTask", R"({"UserId":101,"TaskId":7})", Answer(true, R"([{"ItemId":1,"Count":100}])"))
          .Replies(R"([{"ItemId":1,"Count":100}])"),
      Row("awardTask", R"({"TaskId":7})")
          .Rpc("task", "AwardTask", R"({"UserId":101,"TaskId":7})", Answer(false, "task not complete"))
          .Replies("task not complete")
          .Logs("[D]user.awardTask failed task not complete"),
      Row("awardTask", R"({"TaskId":7})")
          .RpcDrops("task", "AwardTask", R"({"UserId":101,"TaskId":7})")
          .Replies("rpc call failed")
          .Logs("[D]user.awardTask failed rpc call failed"),
      Row("awardTask", "7")
          .NoRpc("task", "AwardTask")
          .Replies("awardTask Unmarshal data failed 7")
          .Logs("[E]awardTask Unmarshal data failed 7"),
      Row("awardAllTask", "")
          .Rpc("task", "AwardAllTask", R"({"UserId":101})", awarded)
          .Replies(R"([{"ItemId":1,"Count":500}])"),
      Row("awardAllTask", "").Rpc("task", "AwardAllTask", R"({"UserId":101})", task::Response{}).Replies("null"),
  });
}

TEST_F(TasksTable, SharingAndItsReward) {
  // The database hands over this text and getShareItems passes it on as it is. For a reward it is
  // decoded: the first item has no Day, so AddItems must receive it with Day 0, while the second
  // keeps Day 7.
  const std::string kItems = R"([{"ItemId":1,"Count":50},{"ItemId":4,"Count":1,"Day":7}])";
  // Only granted is marked as a success. The other response relies on Success being false by
  // default, which is what makes its row a refusal.
  micros::item_inventory::Response_AddItems granted, refused;
  granted.Success = true;
  // The same procedure serves both requests: @Reward=0 only reads the items, @Reward=1 claims
  // them. The claim comes before the AddItems call, so a refused grant finds the claim already
  // used. An empty text and a failed query both end in the already-claimed reply without a grant.
  // The two sharing requests report one step of progress each, under action 16 for the platform
  // and 17 for a game, and send the client nothing.
  Run({
      Row("getShareItems", "")
          .Db("WS_Share_GetItems", {"set @UserID=101;", "set @Reward=0;"}, db::Rows({{db::Text(kItems)}}))
          .Replies(kItems),
      Row("getShareItems", "").Db("WS_Share_GetItems", {"set @Reward=0;"}, db::NoRows()).Replies("null"),
      Row("rewardShareItems", "")
          .Db("WS_Share_GetItems", {"set @UserID=101;", "set @Reward=1;"}, db::Rows({{db::Text(kItems)}}))
          .Rpc("item_inventory", "AddItems",
               R"({"UserId":101,"Items":[{"ItemId":1,"Count":50,"Day":0},{"ItemId":4,"Count":1,"Day":7}],)"
               R"("LogType":29,"Desc":"分享领取","ExpireTime":0})",
               granted)
          .Replies("领取成功"),
      // The claim is spent but the grant was refused: the player is not told it was paid, and
      // the items are in the error line for a grant by hand.
      Row("rewardShareItems", "")
          .Db("WS_Share_GetItems", {"set @Reward=1;"}, db::Rows({{db::Text(kItems)}}))
          .Rpc("item_inventory", "AddItems", R"({"UserId":101})", refused)
          .Replies("领取失败")
          .Logs(R"([E]user.rewardShareItems grant failed user[101] items [{"ItemId":1,"Count":50},{"ItemId":4,"Count":1,"Day":7}])"),
      // A second claim the same day: nothing left, nothing granted.
      Row("rewardShareItems", "")
          .Db("WS_Share_GetItems", {"set @Reward=1;"}, db::Rows({{db::Text("")}}))
          .NoRpc("item_inventory", "AddItems")
          .Replies("领取失败，本日已领取"),
      Row("rewardShareItems", "")
          .DbFails("WS_Share_GetItems", {"set @Reward=1;"})
          .NoRpc("item_inventory", "AddItems")
          .Replies("领取失败，本日已领取"),

      Row("doSharePlatform", "")
          .Rpc("task", "DoTaskAction",
               R"({"UserId":101,"Action":16,"Progress":1,"Param":{"GameNames":null,"GameName":"","RankCrdate":""}})",
               Answer(true))
          .NoReply(),
      Row("doShareGame", "")
          .Rpc("task", "DoTaskAction",
               R"({"UserId":101,"Action":17,"Progress":1,"Param":{"GameNames":null,"GameName":"","RankCrdate":""}})",
               Answer(true))
          .NoReply(),
  });
}

TEST_F(TasksTable, NoviceGuidance) {
  // The placeholder takes the game's name: empty for the general guidance, "zorquinslot" for a
  // single game. A skip removes the task with Progress 0 and an empty time, so here the whole
  // Param can be compared as fixed text.
  const std::string kRemoveGame = R"({"UserId":101,"Action":25,"Progress":0,)"
                                  R"("Param":{"GameNames":null,"GameName":"%s","RankCrdate":""}})";
  // Param is left out because it carries the current time, which no fixed text can match.
  // GuidanceScope checks it after the call instead.
  const std::string kDone = R"({"UserId":101,"Action":25,"Progress":1})";
  std::vector<Row> rows = {
      Row("finishNoviceGuidance", "skip")
          .Rpc("task", "RemoveTaskByAction", gofmt::Sprintf(kRemoveGame, ""), task::Response{})
          .NoRpc("task", "DoTaskAction")
          .NoReply(),
  };
  // Only the exact word skips: any other Data reports the guidance as done.
  for (const char* data : {"Skip", "skip ", " skip", ""})
    rows.push_back(Row("finishNoviceGuidance", data)
                       .Rpc("task", "DoTaskAction", kDone, Answer(true))
                       .NoRpc("task", "RemoveTaskByAction")
                       .NoReply()
                       .Then(GuidanceScope("")));
  // Non-const references let the rows be moved out of the temporary list, which lives until the
  // loop ends. After a finished game guidance, the TaskId in the answer decides what follows: 31
  // leads to AwardTaskWithItems and its text as the reply, 0 to no award call and an empty reply,
  // and 32 with the award call lost to an empty reply as well. An IsSkip of the wrong type must
  // stop the request before either task call, as it would otherwise be unclear whether to remove
  // the task or complete it.
  for (Row& row : std::vector<Row>{
           Row("isShowNoviceGuidance", "zorquinslot")
               .Rpc("task", "IsActionTaskActive",
                    R"({"UserId":101,"Action":25,"Param":{"GameNames":null,"GameName":"zorquinslot","RankCrdate":""}})",
                    Answer(true))
               .Replies(R"({"Show":true})"),
           Row("isShowNoviceGuidance", "zorquinslot")
               .RpcDrops("task", "IsActionTaskActive", R"({"UserId":101})")
               .Replies(R"({"Show":false})"),

           Row("finishGameNoviceGuidance", R"({"isSkip":true,"GameName":"zorquinslot"})")
               .Rpc("task", "RemoveTaskByAction", gofmt::Sprintf(kRemoveGame, "zorquinslot"), task::Response{})
               .NoRpc("task", "DoTaskAction")
               .Replies(""),
           // A completed task is awarded at once and its award text is the reply.
           Row("finishGameNoviceGuidance", R"({"GameName":"zorquinslot"})")
               .Rpc("task", "DoTaskAction", kDone, Answer(true, "", 31))
               .Rpc("task", "AwardTaskWithItems", R"({"UserId":101,"TaskId":31})",
                    Answer(true, R"([{"ItemId":1,"Count":20}])"))
               .Replies(R"([{"ItemId":1,"Count":20}])")
               .Then(GuidanceScope("zorquinslot")),
           Row("finishGameNoviceGuidance", R"({"GameName":"zorquinslot"})")
               .Rpc("task", "DoTaskAction", kDone, Answer(true, "", 0))
               .NoRpc("task", "AwardTaskWithItems")
               .Replies(""),
           Row("finishGameNoviceGuidance", R"({"GameName":"zorquinslot"})")
               .Rpc("task", "DoTaskAction", kDone, Answer(true, "", 32))
               .RpcDrops("task", "AwardTaskWithItems", R"({"TaskId":32})")
               .Replies(""),
           Row("finishGameNoviceGuidance", R"({"IsSkip":"yes"})")
               .NoRpc("task", "RemoveTaskByAction")
               .NoRpc("task", "DoTaskAction")
               .Replies("finishGameNoviceGuidance unmarshal fail json: cannot unmarshal string into Go struct "
                        "field GameGuidance_req.IsSkip of type bool")
               .Logs("[R]finishGameNoviceGuidance unmarshal fail json: cannot unmarshal string"),
       })
    rows.push_back(std::move(row));
  // One run takes the rows in the order they were added: the skip, the four near misses, then the
  // rows moved in by the second loop.
  Run(rows);
}

TEST_F(TasksTable, CouponTasksAndVitality) {
  // The game service knows game 5 only: task 2 keeps the name it came with.
  auto games = [](handlertable::HandlerTable& t) {
    // This stands in for the game service and is installed by the row's Before step, ahead of the
    // request that needs it.
    t.host().Handle<micros::game::Request_GetGame, micros::game::Response_GetGame>(
        "game", "GetGame", [](const auto& q, auto& p) {
          // Info is filled for game 5 alone, yet the handler returns the same Error() for any id.
          // Game 6 therefore comes back as an answer without Info and not as a failed call. The
          // brackets in the name also test that a looked-up name is escaped in the reply.
          if (q.GameID == 5) p.Info = micros::game::GameInfo{.GameID = 5, .ChineseName = "Zorquin <Slot>"};
          return Error();
        });
  };
  // Runs after the row and reads the recorded calls back.
  auto asked_games = [](handlertable::HandlerTable& t) {
    std::vector<std::int64_t> ids;
    for (const auto& c : t.host().Calls())
      if (c.service == "game" && c.method == "GetGame") ids.push_back(c.Decode<micros::game::Request_GetGame>().GameID);
    // Comparing the whole list fixes both order and number: one lookup per coupon task, in list
    // order. A skipped, repeated or swapped lookup fails here.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 6}));
  };
  // The second task is cut down to three keys. The reply must hold it with every key, with 0 for
  // the missing numbers and "" for the date, which shows that the core's text is decoded, given
  // its names and encoded again. In the first task "old" must give way to the name from the game
  // service.
  const std::string kCoupons =
      R"({"Enabled":true,"Info":{"TodayCount":1,"BaseLimit":5,"TmpAdd":0,"MaxAddTimes":2,"PlayTimes":3},)"
      R"("List":[{"UserTaskId":1,"GameId":5,"ChineseName":"old","BaseScore":10,"GameCount":2,"Coupons":4,)"
      R"("GiftStatus":0,"Crdate":"2024-05-01"},{"UserTaskId":2,"GameId":6,"ChineseName":"kept"}]})";
  // If the core call fails, getCouponTask still replies with a full object: Enabled false, Info
  // and List null. The other requests hand back the core's text, so for them a failed call means
  // an empty reply and a debug line with code 0. awardCouponTask is the one of these that reads
  // its Data, and "[]" is refused because a list cannot fill its fields.
  Run({
      Row("getCouponTask", "")
          .Before(games)
          .Core("GetUserCouponTask", R"({"UserId":101})", Resp(1, kCoupons))
          .Replies(
              R"({"Enabled":true,"Info":{"TodayCount":1,"BaseLimit":5,"TmpAdd":0,"MaxAddTimes":2,"PlayTimes":3},)"
              R"("List":[{"UserTaskId":1,"GameId":5,"ChineseName":"Zorquin \u003cSlot\u003e","BaseScore":10,)"
              R"("GameCount":2,"Coupons":4,"GiftStatus":0,"Crdate":"2024-05-01"},)"
              R"({"UserTaskId":2,"GameId":6,"ChineseName":"kept","BaseScore":0,"GameCount":0,"Coupons":0,)"
              R"("GiftStatus":0,"Crdate":""}]})")
          .Then(asked_games),
      Row("getCouponTask", "")
          .CoreFails("GetUserCouponTask", R"({"UserId":101})")
          .Replies(R"({"Enabled":false,"Info":null,"List":null})"),

      // Pass-through: the Data whatever the code, a debug line when it is not 1.
      Row("awardCouponTask", R"({"userTaskId":3})")
          .Core("AwardCouponTask", R"({"UserId":101,"UserTaskId":3})", Resp(1, R"({"Coupons":4})"))
          .Replies(R"({"Coupons":4})"),
      Row("awardCouponTask", R"({"UserTaskId":3})")
          .Core("AwardCouponTask", R"({"UserTaskId":3})", Resp(2, "claimed"))
          .Replies("claimed")
          .Logs("[D]user.awardCouponTask failed {2 [] claimed}"),
      Row("awardCouponTask", "[]")
          .NoCall("AwardCouponTask")
          .Replies("awardCouponTask Unmarshal data failed []")
          .Logs("[E]awardCouponTask Unmarshal data failed []"),
      Row("updateCouponTaskTmpLimit", "")
          .Core("UpdateCouponTaskTmpLimit", R"({"UserId":101})", Resp(1, "6"))
          .Replies("6"),
      Row("updateCouponTaskTmpLimit", "")
          .CoreFails("UpdateCouponTaskTmpLimit", R"({"UserId":101})")
          .Replies("")
          .Logs("[D]user.updateCouponTaskTmpLimit failed {0 [] }"),
      Row("getUserVitalityInfo", "")
          .Core("GetUserVitalityInfo", R"({"UserId":101})", Resp(1, R"({"Day":40,"Week":120})"))
          .Replies(R"({"Day":40,"Week":120})"),
      Row("getUserVitalityInfo", "")
          .Core("GetUserVitalityInfo", R"({"UserId":101})", Resp(0, "later"))
          .Replies("later")
          .Logs("[D]user.getUserVitalityInfo failed {0 [] later}"),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
