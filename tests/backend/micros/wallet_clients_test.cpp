// The stubs of the money, item, task, activity, guess and highly-profitable services in the
// stub table.
#include "backend/micros/activityservice/activityservice.h"
#include "backend/micros/guess/guess.h"
#include "backend/micros/highly_profitable/highly_profitable.h"
#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/money/money.h"
#include "backend/micros/task/task.h"
#include "base/common/logtype.h"
#include "backend/micros/stub_table.h"

namespace tidedeck::micros {
namespace {

using stubtable::JsonCall;
using stubtable::Reply;
using stubtable::Row;
using stubtable::RunTable;
using stubtable::SentRecord;

namespace ii = item_inventory;
namespace as = activityservice;
namespace hp = highly_profitable;
using ii::ItemPack;
using Packs = std::vector<ItemPack>;

// The values in a row are mostly distinct so that each one can be traced from argument to request
// to result. AddItems shows why this matters: the stub takes the description before the log type,
// while Request_AddItems holds LogType before Desc, so "share" and LOGTYPE_SHARE have to come out
// as Desc "share" and LogType 29. The pack {4, 1, 7} has a non-zero third value, which the request
// must carry as well.
TEST(ClientStubsTest, Items) {
  // A row gives the method, the request expected on the wire, the stub call, the result of a
  // working call and the result of a failed one. The last two differ by return type: a list or map
  // fails as "null", not as an empty list, and a pair fails as "false" plus the stub's own text,
  // which for Gift is empty. In GetItems the integer map key 301 becomes the JSON key "301", and
  // SpecialEffect, set inside EffectInfo, is expected at the item's own level. Log prefixes and
  // failure texts must match the stubs letter for letter.
  RunTable({.name = "item_inventory", .lost_connection = true},
           {
               Row("GetGiftCardHistory", SentRecord(ii::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return ii::GetGiftCardHistory(7, e); }),
                   "cards", "")
                   .WithReply(Reply(ii::Response{.Data = "cards"}))
                   .Logs("GetGiftCardHistory failed to call: "),
               Row("Consume", SentRecord(ii::Request_Consume{7, 301, 2, 1, 0}),
                   JsonCall([](Error* e) { return ii::Consume(7, 301, 2, 1, 0, e); }),
                   "true, used", "false, Comsume failed rpc call")
                   .WithReply(Reply(ii::Response_Consume{true, "used"}))
                   .Logs("item_invenroty failed to call: "),
               Row("Sell", SentRecord(ii::Request_Sell{7, 301, 1, 0}),
                   JsonCall([](Error* e) { return ii::Sell(7, 301, 1, 0, e); }),
                   "true, sold", "false, Sell failed rpc call")
                   .WithReply(Reply(ii::Response_Sell{{true, "sold"}}))
                   .Logs("item_invenroty failed to call: "),
               Row("AddItems", SentRecord(ii::Request_AddItems{.UserId = 7, .Items = Packs{{4, 1, 7}}, .LogType = 29, .Desc = "share"}),
                   JsonCall([](Error* e) { return ii::AddItems(7, Packs{{4, 1, 7}}, "share", common::LOGTYPE_SHARE, e); }),
                   "true", "false")
                   .WithReply(Reply(ii::Response_AddItems{true}))
                   .Logs("item_invenroty failed to call: "),
               Row("GetUserItems", SentRecord(ii::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return ii::GetUserItems(7, e); }),
                   R"([{"ItemId":301,"Count":2,"Start":100,"Duration":3600}])", "null")
                   .WithReply(Reply(ii::Response_GetUserItems{std::vector<ii::UserItem>{{301, 2, 100, 3600}}}))
                   .Logs("item_invenroty failed to call: "),
               Row("Gift", SentRecord(ii::Request_Gift{7, 8, 301, 1}),
                   JsonCall([](Error* e) { return ii::Gift(7, 8, 301, 1, e); }),
                   "true, given", "false, ")
                   .WithReply(Reply(ii::Response_Gift{{true, "given"}}))
                   .Logs("item_invenroty failed to call: "),
               Row("GetItems", SentRecord(ii::Request{}),
                   JsonCall([](Error* e) { return ii::GetItems(e); }),
                   R"({"301":{"Id":301,"ActiveId":0,"Type":4,"Name":"frame","Desc":"","IsShow":0,"IsGift":0,)" R"("ShowPrice":0,"DecorationType":1,"SpecialEffect":1}})", "null")
                   .WithReply(Reply(ii::Response_GetItems{std::map<std::int64_t, ii::Item>{ {301, {.Id = 301, .Type = ii::Item_Decoration, .Name = "frame", .DecorationType = 1, .EffectInfo = ii::EffectInfo{.SpecialEffect = 1}}}}}))
                   .Logs("item_invenroty failed to call: "),
           });
}

// Two durations are set on purpose. The period holds start 100 and duration 50, while the task's
// own Duration is the daily constant. The JSON expected from GetSysTask has "Start":100 but
// "Duration":-1, so the period's start is lifted to the task's level and its 50 is hidden by the
// task's own field. GameNames is lifted out of TaskScope in the same way. With equal durations the
// row could not tell which one was written.
const task::Task kTask{.Id = 3, .Title = "t", .Duration = task::TaskDuration_Daily,
                       .Task_Period = task::Task_Period{100, 50},
                       .TaskScope = task::TaskScope{.GameNames = std::vector<std::string>{"slot"}}};

// Several stubs share one request or reply type and use different parts of it. DoTaskAction gives
// Success and TaskId ("true, 3"), AwardTask gives Success and Data ("true, awarded"),
// AwardTaskWithItems gives Data alone and AwardAllTask gives Items. The action constants are
// checked by number: TaskAction_fire is sent as 5 and TaskAction_novice_guidance as 25. The game
// name, a plain argument in IsActionTaskActive and RemoveTaskByAction, must arrive inside Param.
TEST(ClientStubsTest, Task) {
  // GetUserTasks is the counterpart of kTask: its record sets no duration besides the period's, so
  // 86400 from the period does appear in the JSON. The GetSysTaskList entry sets only Id, and
  // neither "Start" nor "GameNames" is expected there, so an unset period or scope adds no keys,
  // while plain fields still print as 0, false, "" or null. RemoveTaskByAction is one-way and
  // needs no reply; its working and failed results are both empty, so only the Error can tell them
  // apart.
  RunTable({.name = "task", .lost_connection = true},
           {
               Row("GetUserTasks", SentRecord(task::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return task::GetUserTasks(7, e); }),
                   R"([{"TaskId":3,"Scheduled":1,"Status":1,"Start":100,"Duration":86400}])", "null")
                   .WithReply(Reply(task::Response_Tasks{std::vector<task::UserTask>{ {.TaskId = 3, .Scheduled = 1, .Status = 1, .Task_Period = task::Task_Period{100, 86400}}}}))
                   .Logs("task failed to call: "),
               Row("GetSysTask", SentRecord(task::Request_Task{3}),
                   JsonCall([](Error* e) { return task::GetSysTask(3, e); }),
                   R"({"Id":3,"Scene":0,"Title":"t","Desc":"","Action":0,"Target":0,"Repeatable":false,"Duration":-1,)" R"("Awards":null,"Extra":"","Start":100,"GameNames":["slot"]})", "null")
                   .WithReply(Reply(task::Response_Task{kTask}))
                   .Logs("task failed to call: "),
               Row("GetSysTaskList", SentRecord(task::Request{}),
                   JsonCall([](Error* e) { return task::GetSysTaskList(e); }),
                   R"({"3":{"Id":3,"Scene":0,"Title":"","Desc":"","Action":0,"Target":0,"Repeatable":false,)" R"("Duration":0,"Awards":null,"Extra":""}})", "null")
                   .WithReply(Reply(task::Response_SysTasks{std::map<std::int64_t, task::Task>{{3, {.Id = 3}}}}))
                   .Logs("task failed to call: "),
               Row("DoTaskAction", SentRecord(task::Request_Action{7, 5, 100, {.GameName = "slot"}}),
                   JsonCall([](Error* e) { return task::DoTaskAction(7, task::TaskAction_fire, 100, {.GameName = "slot"}, e); }),
                   "true, 3", "false, 0")
                   .WithReply(Reply(task::Response{.Success = true, .TaskId = 3}))
                   .Logs("task failed to call: "),
               Row("IsActionTaskActive", SentRecord(task::Request_Action{.UserId = 7, .Action = 25, .Param = {.GameName = "slot"}}),
                   JsonCall([](Error* e) { return task::IsActionTaskActive(7, task::TaskAction_novice_guidance, "slot", e); }),
                   "true", "false")
                   .WithReply(Reply(task::Response{.Success = true}))
                   .Logs("task failed to call: "),
               Row("RemoveTaskByAction", SentRecord(task::Request_Action{.UserId = 7, .Action = 25, .Param = {.GameName = "slot"}}),
                   JsonCall([](Error* e) { return task::RemoveTaskByAction(7, task::TaskAction_novice_guidance, "slot", e); }),
                   "", "")
                   .Logs("task failed to call: ")
                   .OneWay(),
               Row("AwardTask", SentRecord(task::Request_Award{7, 3}),
                   JsonCall([](Error* e) { return task::AwardTask(7, 3, e); }),
                   "true, awarded", "false, rpc call failed")
                   .WithReply(Reply(task::Response{.Data = "awarded", .Success = true}))
                   .Logs("task failed to call: "),
               Row("AwardTaskWithItems", SentRecord(task::Request_Award{7, 3}),
                   JsonCall([](Error* e) { return task::AwardTaskWithItems(7, 3, e); }),
                   "items", "")
                   .WithReply(Reply(task::Response{.Data = "items"}))
                   .Logs("AwardTaskWithItems task failed to call: "),
               Row("AwardAllTask", SentRecord(task::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return task::AwardAllTask(7, e); }),
                   R"([{"ItemId":4,"Count":2}])", "null")
                   .WithReply(Reply(task::Response{.Items = Packs{{4, 2, 0}}}))
                   .Logs("task.AwardAllTask failed to call: "),
           });
}

// Reply values that a stub leaves out are filled in too, so that a wrong pick would show.
// BankQuery is answered with Gold 500 and BankAmount 900 and must give "1, 900". BankIn is
// answered with 1, 87, 400, 1000 and "ok" and must give "1, 400, 1000, ok", without the 87.
// GoldTransfer gets both RetCode 1 and Success true, and its result starts with the boolean.
TEST(ClientStubsTest, Money) {
  // Received() is set stub by stub, not per service or per type: GetUserChip has it and GetMoney
  // does not, although both use Request_base and Response_GetMoney. In the StubTable test a row's
  // received flag means that an error reply which still holds the body gives the working result
  // instead of the failure value, so check the stub before copying a row. FinanceLog reuses
  // Request_CashLog and leaves both times empty. The two transfer-log stubs share their types, so
  // only the method name and the reply text, "transfers" or "config", tell them apart.
  RunTable({.name = "money", .lost_connection = true},
           {
               Row("CashLog", SentRecord(money::Request_CashLog{.UserId = 7, .BeginTime = "2024-01-01", .EndTime = "2024-01-31", .PageIndex = 1, .PageSize = 20}),
                   JsonCall([](Error* e) { return money::CashLog(7, "2024-01-01", "2024-01-31", 1, 20, e); }),
                   R"(1, [{"Desc":"win","Amount":100,"Balance":500,"Date":"2024-01-02"}])", "0, null")
                   .WithReply(Reply(money::Response_CashLog{1, std::vector<money::CashInfo>{{"win", 100, 500, "2024-01-02"}}}))
                   .Logs("money failed to call: "),
               Row("GetMoney", SentRecord(money::Request_base{.UserId = 7}),
                   JsonCall([](Error* e) { return money::GetMoney(7, e); }),
                   "true, 500", "false, 0")
                   .WithReply(Reply(money::Response_GetMoney{true, 500}))
                   .Logs("money failed to call: "),
               Row("BankQuery", SentRecord(money::Request_BankInOrOut{.UserId = 7}),
                   JsonCall([](Error* e) { return money::BankQuery(7, e); }),
                   "1, 900", "0, 0")
                   .WithReply(Reply(money::Response_BankInOrOut{.RetCode = 1, .Gold = 500, .BankAmount = 900}))
                   .Logs("money failed to call: ")
                   .Received(),
               Row("BankIn", SentRecord(money::Request_BankInOrOut{7, 100, 87, "hall", "1.2.3.4"}),
                   JsonCall([](Error* e) { return money::BankIn(7, 100, 87, "hall", "1.2.3.4", e); }),
                   "1, 400, 1000, ok", "0, 0, 0, ")
                   .WithReply(Reply(money::Response_BankInOrOut{1, 87, 400, 1000, "ok"}))
                   .Logs("money failed to call: ")
                   .Received(),
               Row("BankOut", SentRecord(money::Request_BankInOrOut{7, 100, 87, "hall", "1.2.3.4"}),
                   JsonCall([](Error* e) { return money::BankOut(7, 100, 87, "hall", "1.2.3.4", e); }),
                   "1, 600, 800, ok", "0, 0, 0, ")
                   .WithReply(Reply(money::Response_BankInOrOut{1, 87, 600, 800, "ok"}))
                   .Logs("money failed to call: ")
                   .Received(),
               Row("FinanceLog", SentRecord(money::Request_CashLog{.UserId = 7, .PageIndex = 1, .PageSize = 20}),
                   JsonCall([](Error* e) { return money::FinanceLog(7, 1, 20, e); }),
                   R"(1, [{"Crdate":"2024-01-02","Type":1,"Amount":100,"State":"done"}])", "0, null")
                   .WithReply(Reply(money::Response_FinanceLog{1, std::vector<money::FinanceInfo>{{"2024-01-02", 1, 100, "done"}}}))
                   .Logs("money failed to call: ")
                   .Received(),
               Row("ReduceMoney", SentRecord(money::Request_GiveReduceMoney{7, 50, 9, "rename", "remark", 0, "1.2.3.4"}),
                   JsonCall([](Error* e) {
                // LOGTYPE_CHANGE_NICKNAME must go out as 9, the third value of the request. The
                // request also has a 0 between "remark" and the address for which this call has no
                // argument, so that field has to be 0 without the caller's help. The reply's Gold
                // of 450 is not part of the result, which is only "true" or "false".
                return money::ReduceMoney(7, 50, common::LOGTYPE_CHANGE_NICKNAME, "rename", "remark", "1.2.3.4", e);
     }),
                   "true", "false")
                   .WithReply(Reply(money::Response_GiveReduceMoney{.Success = true, .Gold = 450}))
                   .Logs("money failed to call: "),
               Row("GetUserChip", SentRecord(money::Request_base{.UserId = 7}),
                   JsonCall([](Error* e) { return money::GetUserChip(7, e); }),
                   "true, 80", "false, 0")
                   .WithReply(Reply(money::Response_GetMoney{true, 80}))
                   .Logs("money failed to call: ")
                   .Received(),
               Row("GoldTransfer", SentRecord(money::Request_Transfer{7, 8, 100, "1.2.3.4"}),
                   JsonCall([](Error* e) { return money::GoldTransfer(7, 8, 100, "1.2.3.4", e); }),
                   "true, done", "false, server error")
                   .WithReply(Reply(money::Response_Transfer{.RetCode = 1, .Success = true, .ErrMsg = "done"}))
                   .Logs("GoldTransfer failed to call: "),
               Row("GetGoldTransferLog", SentRecord(money::Request_GoldTransferLog{.UserId = 7}),
                   JsonCall([](Error* e) { return money::GetGoldTransferLog(7, e); }),
                   "transfers", "")
                   .WithReply(Reply(money::Response_GoldTransferLog{.Data = "transfers"}))
                   .Logs("GetGoldTransferLog failed to call: "),
               Row("GetGoldTransferConfig", SentRecord(money::Request_GoldTransferLog{.UserId = 7}),
                   JsonCall([](Error* e) { return money::GetGoldTransferConfig(7, e); }),
                   "config", "")
                   .WithReply(Reply(money::Response_GoldTransferLog{.Data = "config"}))
                   .Logs("GetGoldTransferConfig failed to call: "),
           });
}

// An activity stub that sends user id 7 and gives the reply's Data; prefix names its failure line.
Row ActivityText(std::string method, stubtable::Run run, const std::string& prefix) {
  // One text serves as both the reply's Data and the expected result: for "DoDailyWheel" the
  // service answers "DoDailyWheel text" and the stub must give exactly that. As the text contains
  // the method name, the rows' answers differ from each other. The method string is used again
  // after this call, for the reply, so it must not be moved here; run is used once and can be. The
  // Row is returned by value, so a caller can still add marks such as Received() to it.
  return Row(method, SentRecord(as::Request{.UserId = 7}), std::move(run), method + " text", "")
      .WithReply(Reply(as::Response{.Data = method + " text"}))
      .Logs(prefix + " failed to call: ");
}

// ClaimGiftPack takes the package before the term, so the call with 4, 2 must send PackageId 4 and
// TermId 2; equal numbers would hide an exchange of the two. The replies all use as::Response, and
// each stub reads its own part: Data, Success, Items, SysData or UserWelfare. In
// GetSysNoviceWelfare the task's GameName is set inside TaskScope but expected directly in the
// task's JSON, with no key for the unset GameNames.
TEST(ClientStubsTest, Activity) {
  // The failure line's prefix depends on the stub: some use "activityservice." plus the method,
  // others the bare service name. In this table the rows with the dotted prefix have no Received()
  // and those with the bare one do, except CheckMultiplyReceive. That stub gives an empty result
  // whether it works or fails, even though its reply says Success true, so the mark would change
  // nothing there. It is still not one-way: it has a reply to wait for. The two welfare getters
  // fail with a record of zeros and null lists, not with "null".
  RunTable({.name = "activityservice", .lost_connection = true},
           {
               ActivityText("GetDailyWheelInfo", JsonCall([](Error* e) { return as::GetDailyWheelInfo(7, e); }),
                            "activityservice.GetDailyWheelInfo"),
               ActivityText("DoDailyWheel", JsonCall([](Error* e) { return as::DoDailyWheel(7, e); }),
                            "activityservice.DoDailyWheel"),
               ActivityText("GetGiftPackages", JsonCall([](Error* e) { return as::GetGiftPackages(7, e); }),
                            "activityservice.GetGiftPackages"),
               ActivityText("GetUserGiftPackages", JsonCall([](Error* e) { return as::GetUserGiftPackages(7, e); }),
                            "activityservice.GetUserGiftPackages"),
               ActivityText("GetUserSigninInfo", JsonCall([](Error* e) { return as::GetUserSigninInfo(7, e); }),
                            "activityservice.GetUserSigninInfo"),
               ActivityText("DoUserSignin", JsonCall([](Error* e) { return as::DoUserSignin(7, e); }),
                            "activityservice.DoUserSignin"),
               ActivityText("GetLevelRewards", JsonCall([](Error* e) { return as::GetLevelRewards(7, e); }),
                            "activityservice")
                   .Received(),
               ActivityText("GetUserSavingPot", JsonCall([](Error* e) { return as::GetUserSavingPot(7, e); }),
                            "activityservice")
                   .Received(),
               ActivityText("GetUserNewSavingPot", JsonCall([](Error* e) { return as::GetUserNewSavingPot(7, e); }),
                            "activityservice")
                   .Received(),
               Row("RefreshDailyWheelTask", SentRecord(as::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return as::RefreshDailyWheelTask(7, e); }),
                   "true", "false")
                   .WithReply(Reply(as::Response{.Success = true}))
                   .Logs("activityservice.RefreshDailyWheelTask failed to call: "),
               Row("ClaimGiftPack", SentRecord(as::Request{.UserId = 7, .TermId = 2, .PackageId = 4}),
                   JsonCall([](Error* e) { return as::ClaimGiftPack(7, 4, 2, e); }),
                   "true, claimed", "false, server error")
                   .WithReply(Reply(as::Response{.Success = true, .Data = "claimed"}))
                   .Logs("activityservice.ClaimGiftPack failed to call: "),
               Row("ClaimLevelRewards", SentRecord(as::Request{.UserId = 7, .Level = 5, .IsAll = true}),
                   JsonCall([](Error* e) { return as::ClaimLevelRewards(7, 5, true, e); }),
                   R"(true, [{"ItemId":4,"Count":1}])", "false, null")
                   .WithReply(Reply(as::Response{.Success = true, .Items = Packs{{4, 1, 0}}}))
                   .Logs("activityservice failed to call: ")
                   .Received(),
               Row("GetSysNoviceWelfare", SentRecord(as::Request{}),
                   JsonCall([](Error* e) { return as::GetSysNoviceWelfare(e); }),
                   R"({"DurationDay":7,"Prizes":null,"Tasks":[{"DayIndex":1,"Action":25,"Guide":"g","Target":1,)" R"("Awards":null,"GameName":"slot"}]})", R"({"DurationDay":0,"Prizes":null,"Tasks":null})")
                   .WithReply(Reply(as::Response{.SysData = {.DurationDay = 7, .Tasks = std::vector<as::NoviceTask>{ {.DayIndex = 1, .Action = 25, .Guide = "g", .Target = 1, .TaskScope = task::TaskScope{.GameName = "slot"}}}}}))
                   .Logs("activityservice failed to call: ")
                   .Received(),
               Row("GetUserNoviceWelfare", SentRecord(as::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return as::GetUserNoviceWelfare(7, e); }),
                   R"({"DaysRemaining":3,"IsFinalPackage":false,)" R"("Schedule":[{"DayIndex":1,"Scheduled":1,"Status":2,"UnlockDayIndex":1}]})", R"({"DaysRemaining":0,"IsFinalPackage":false,"Schedule":null})")
                   .WithReply(Reply(as::Response{.UserWelfare = {.DaysRemaining = 3, .Schedule = std::vector<as::UserNoviceTaskSchedule>{{1, 1, 2, 1}}}}))
                   .Logs("activityservice failed to call: ")
                   .Received(),
               Row("ClaimNoviceWelfareAward", SentRecord(as::Request{.UserId = 7, .DayIndex = 2, .IsFinalPackage = true}),
                   JsonCall([](Error* e) { return as::ClaimNoviceWelfareAward(7, 2, true, e); }),
                   "true", "false")
                   .WithReply(Reply(as::Response{.Success = true}))
                   .Logs("activityservice failed to call: ")
                   .Received(),
               Row("CheckMultiplyReceive", SentRecord(as::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return as::CheckMultiplyReceive(7, e); }),
                   "", "")
                   .WithReply(Reply(as::Response{.Success = true}))
                   .Logs("activityservice failed to call: "),
           });
}

// SuccessRewards is left unset so that the expected JSON covers both forms of a reward list:
// PaidRewards prints as an array and SuccessRewards as null. The pack's third value is 0, and only
// ItemId and Count are expected in its JSON. The price has to come through encoding, decoding and
// printing as 4.99, with no extra digits.
const hp::HighlyProfitable kStage{.ProductId = "hp.1", .Price = 4.99, .Tasks = std::vector<std::int64_t>{1, 2},
                                  .PaidRewards = Packs{{4, 1, 0}}};

// There are two services here and RunTable takes one name for its rows, so each service gets a
// table of its own. The tables run one after the other within the same test.
TEST(ClientStubsTest, GuessAndHighlyProfitable) {
  // OnGuessMsg passes its two strings on separately, "guessList" as Msg and "page 1" as Data. The
  // reply has a Data field too, and that one is the result: "list" must come back, not the "page
  // 1" that was sent. A failed call gives an empty string, which a caller can tell from an empty
  // answer only by the Error.
  RunTable({.name = "guess", .lost_connection = true},
           {
               Row("OnGuessMsg", SentRecord(guess::Request{.UserId = 7, .Msg = "guessList", .Data = "page 1"}),
                   JsonCall([](Error* e) { return guess::OnGuessMsg(7, "guessList", "page 1", e); }),
                   "list", "")
                   .WithReply(Reply(guess::Response{.Data = "list"}))
                   .Logs("OnGuessMsg failed to call: ")
                   .Received(),
           });
  // Both stubs send the same request and get the same reply type, but the first reads List and the
  // second reads Success and Items. In the first result "Tasks" appears at two levels: the outer
  // one lists the stages, here just kStage, and the inner one holds that stage's task ids 1 and 2.
  // On failure the first gives a record with Schedule 0 and null Tasks, the second "false, null".
  // The claim's Count is 3 where kStage has 1, so the two rewards cannot be confused.
  RunTable({.name = "highly_profitable", .lost_connection = true},
           {
               Row("GetHighlyProfitableActivity", SentRecord(hp::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return hp::GetHighlyProfitableActivity(7, e); }),
                   R"({"Schedule":2,"Tasks":[{"ProductId":"hp.1","Price":4.99,"Tasks":[1,2],)" R"("PaidRewards":[{"ItemId":4,"Count":1}],"SuccessRewards":null}]})", R"({"Schedule":0,"Tasks":null})")
                   .WithReply(Reply(hp::Response{.List = {.Schedule = 2, .Tasks = std::vector{kStage}}}))
                   .Logs("highly_profitable.GetHighlyProfitableActivity failed to call: "),
               Row("ClaimHighlyProfitableAward", SentRecord(hp::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return hp::ClaimHighlyProfitableAward(7, e); }),
                   R"(true, [{"ItemId":4,"Count":3}])", "false, null")
                   .WithReply(Reply(hp::Response{.Success = true, .Items = Packs{{4, 3, 0}}}))
                   .Logs("highly_profitable.ClaimHighlyProfitableAward failed to call: "),
           });
}

}  // namespace
}  // namespace tidedeck::micros
