// The stubs of the money, item, task, activity, guess and highly-profitable services in the
// stub table.
#include "backend/micros/activityservice/activityservice.h"
#include "backend/micros/guess/guess.h"
#include "backend/micros/highly_profitable/highly_profitable.h"
#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/money/money.h"
#include "backend/micros/task/task.h"
#include "base/common/logtype.h"
#include "stub_table.h"

namespace tidedeck::micros::testing {
namespace {

namespace ii = item_inventory;
namespace as = activityservice;
namespace hp = highly_profitable;
using ii::ItemPack;
using Packs = std::vector<ItemPack>;

const StubRow kItemRows[] = {
    {.name = "GetGiftCardHistory", .service = "item_inventory", .method = "GetGiftCardHistory",
     .call = Run([](Error* e) { return ii::GetGiftCardHistory(7, e); }),
     .sent = Request(ii::Request{.UserId = 7}),
     .reply = Reply(ii::Response{.Data = "cards"}),
     .result = "cards", .failed = "", .log = "GetGiftCardHistory failed to call: "},
    {.name = "Consume", .service = "item_inventory", .method = "Consume",
     .call = Run([](Error* e) { return ii::Consume(7, 301, 2, 1, 0, e); }),
     .sent = Request(ii::Request_Consume{7, 301, 2, 1, 0}),
     .reply = Reply(ii::Response_Consume{true, "used"}),
     .result = "true, used", .failed = "false, Comsume failed rpc call", .log = "item_invenroty failed to call: "},
    {.name = "Sell", .service = "item_inventory", .method = "Sell",
     .call = Run([](Error* e) { return ii::Sell(7, 301, 1, 0, e); }),
     .sent = Request(ii::Request_Sell{7, 301, 1, 0}),
     .reply = Reply(ii::Response_Sell{{true, "sold"}}),
     .result = "true, sold", .failed = "false, Sell failed rpc call", .log = "item_invenroty failed to call: "},
    {.name = "AddItems", .service = "item_inventory", .method = "AddItems",
     .call = Run([](Error* e) { return ii::AddItems(7, Packs{{4, 1, 7}}, "share", common::LOGTYPE_SHARE, e); }),
     .sent = Request(ii::Request_AddItems{.UserId = 7, .Items = Packs{{4, 1, 7}}, .LogType = 29, .Desc = "share"}),
     .reply = Reply(ii::Response_AddItems{true}),
     .result = "true", .failed = "false", .log = "item_invenroty failed to call: "},
    {.name = "GetUserItems", .service = "item_inventory", .method = "GetUserItems",
     .call = Run([](Error* e) { return ii::GetUserItems(7, e); }),
     .sent = Request(ii::Request{.UserId = 7}),
     .reply = Reply(ii::Response_GetUserItems{std::vector<ii::UserItem>{{301, 2, 100, 3600}}}),
     .result = R"([{"ItemId":301,"Count":2,"Start":100,"Duration":3600}])", .failed = "null",
     .log = "item_invenroty failed to call: "},
    {.name = "Gift", .service = "item_inventory", .method = "Gift",
     .call = Run([](Error* e) { return ii::Gift(7, 8, 301, 1, e); }),
     .sent = Request(ii::Request_Gift{7, 8, 301, 1}),
     .reply = Reply(ii::Response_Gift{{true, "given"}}),
     .result = "true, given", .failed = "false, ", .log = "item_invenroty failed to call: "},
    {.name = "GetItems", .service = "item_inventory", .method = "GetItems",
     .call = Run([](Error* e) { return ii::GetItems(e); }),
     .sent = Request(ii::Request{}),
     .reply = Reply(ii::Response_GetItems{std::map<std::int64_t, ii::Item>{
         {301, {.Id = 301, .Type = ii::Item_Decoration, .Name = "frame", .DecorationType = 1,
                .EffectInfo = ii::EffectInfo{.SpecialEffect = 1}}}}}),
     .result = R"({"301":{"Id":301,"ActiveId":0,"Type":4,"Name":"frame","Desc":"","IsShow":0,"IsGift":0,)"
               R"("ShowPrice":0,"DecorationType":1,"SpecialEffect":1}})",
     .failed = "null", .log = "item_invenroty failed to call: "},
};
INSTANTIATE_TEST_SUITE_P(Items, StubTable, ::testing::ValuesIn(kItemRows), RowName);

const task::Task kTask{.Id = 3, .Title = "t", .Duration = task::TaskDuration_Daily,
                       .Task_Period = task::Task_Period{100, 50},
                       .TaskScope = task::TaskScope{.GameNames = std::vector<std::string>{"slot"}}};

const StubRow kTaskRows[] = {
    {.name = "GetUserTasks", .service = "task", .method = "GetUserTasks",
     .call = Run([](Error* e) { return task::GetUserTasks(7, e); }),
     .sent = Request(task::Request{.UserId = 7}),
     .reply = Reply(task::Response_Tasks{std::vector<task::UserTask>{
         {.TaskId = 3, .Scheduled = 1, .Status = 1, .Task_Period = task::Task_Period{100, 86400}}}}),
     .result = R"([{"TaskId":3,"Scheduled":1,"Status":1,"Start":100,"Duration":86400}])", .failed = "null",
     .log = "task failed to call: "},
    {.name = "GetSysTask", .service = "task", .method = "GetSysTask",
     .call = Run([](Error* e) { return task::GetSysTask(3, e); }),
     .sent = Request(task::Request_Task{3}),
     .reply = Reply(task::Response_Task{kTask}),
     .result = R"({"Id":3,"Scene":0,"Title":"t","Desc":"","Action":0,"Target":0,"Repeatable":false,"Duration":-1,)"
               R"("Awards":null,"Extra":"","Start":100,"GameNames":["slot"]})",
     .failed = "null", .log = "task failed to call: "},
    {.name = "GetSysTaskList", .service = "task", .method = "GetSysTaskList",
     .call = Run([](Error* e) { return task::GetSysTaskList(e); }),
     .sent = Request(task::Request{}),
     .reply = Reply(task::Response_SysTasks{std::map<std::int64_t, task::Task>{{3, {.Id = 3}}}}),
     .result = R"({"3":{"Id":3,"Scene":0,"Title":"","Desc":"","Action":0,"Target":0,"Repeatable":false,)"
               R"("Duration":0,"Awards":null,"Extra":""}})",
     .failed = "null", .log = "task failed to call: "},
    {.name = "DoTaskAction", .service = "task", .method = "DoTaskAction",
     .call = Run([](Error* e) { return task::DoTaskAction(7, task::TaskAction_fire, 100, {.GameName = "slot"}, e); }),
     .sent = Request(task::Request_Action{7, 5, 100, {.GameName = "slot"}}),
     .reply = Reply(task::Response{.Success = true, .TaskId = 3}),
     .result = "true, 3", .failed = "false, 0", .log = "task failed to call: "},
    {.name = "IsActionTaskActive", .service = "task", .method = "IsActionTaskActive",
     .call = Run([](Error* e) { return task::IsActionTaskActive(7, task::TaskAction_novice_guidance, "slot", e); }),
     .sent = Request(task::Request_Action{.UserId = 7, .Action = 25, .Param = {.GameName = "slot"}}),
     .reply = Reply(task::Response{.Success = true}),
     .result = "true", .failed = "false", .log = "task failed to call: "},
    {.name = "RemoveTaskByAction", .service = "task", .method = "RemoveTaskByAction",
     .call = Run([](Error* e) { return task::RemoveTaskByAction(7, task::TaskAction_novice_guidance, "slot", e); }),
     .sent = Request(task::Request_Action{.UserId = 7, .Action = 25, .Param = {.GameName = "slot"}}),
     .log = "task failed to call: ", .oneway = true},
    {.name = "AwardTask", .service = "task", .method = "AwardTask",
     .call = Run([](Error* e) { return task::AwardTask(7, 3, e); }),
     .sent = Request(task::Request_Award{7, 3}),
     .reply = Reply(task::Response{.Data = "awarded", .Success = true}),
     .result = "true, awarded", .failed = "false, rpc call failed", .log = "task failed to call: "},
    {.name = "AwardTaskWithItems", .service = "task", .method = "AwardTaskWithItems",
     .call = Run([](Error* e) { return task::AwardTaskWithItems(7, 3, e); }),
     .sent = Request(task::Request_Award{7, 3}),
     .reply = Reply(task::Response{.Data = "items"}),
     .result = "items", .failed = "", .log = "AwardTaskWithItems task failed to call: "},
    {.name = "AwardAllTask", .service = "task", .method = "AwardAllTask",
     .call = Run([](Error* e) { return task::AwardAllTask(7, e); }),
     .sent = Request(task::Request{.UserId = 7}),
     .reply = Reply(task::Response{.Items = Packs{{4, 2, 0}}}),
     .result = R"([{"ItemId":4,"Count":2}])", .failed = "null", .log = "task.AwardAllTask failed to call: "},
};
INSTANTIATE_TEST_SUITE_P(Task, StubTable, ::testing::ValuesIn(kTaskRows), RowName);

const StubRow kMoneyRows[] = {
    {.name = "CashLog", .service = "money", .method = "CashLog",
     .call = Run([](Error* e) { return money::CashLog(7, "2024-01-01", "2024-01-31", 1, 20, e); }),
     .sent = Request(money::Request_CashLog{.UserId = 7, .BeginTime = "2024-01-01", .EndTime = "2024-01-31",
                                           .PageIndex = 1, .PageSize = 20}),
     .reply = Reply(money::Response_CashLog{1, std::vector<money::CashInfo>{{"win", 100, 500, "2024-01-02"}}}),
     .result = R"(1, [{"Desc":"win","Amount":100,"Balance":500,"Date":"2024-01-02"}])", .failed = "0, null",
     .log = "money failed to call: "},
    {.name = "GetMoney", .service = "money", .method = "GetMoney",
     .call = Run([](Error* e) { return money::GetMoney(7, e); }),
     .sent = Request(money::Request_base{.UserId = 7}),
     .reply = Reply(money::Response_GetMoney{true, 500}),
     .result = "true, 500", .failed = "false, 0", .log = "money failed to call: "},
    {.name = "BankQuery", .service = "money", .method = "BankQuery",
     .call = Run([](Error* e) { return money::BankQuery(7, e); }),
     .sent = Request(money::Request_BankInOrOut{.UserId = 7}),
     .reply = Reply(money::Response_BankInOrOut{.RetCode = 1, .Gold = 500, .BankAmount = 900}),
     .result = "1, 900", .failed = "0, 0", .log = "money failed to call: ", .received = true},
    {.name = "BankIn", .service = "money", .method = "BankIn",
     .call = Run([](Error* e) { return money::BankIn(7, 100, 87, "hall", "1.2.3.4", e); }),
     .sent = Request(money::Request_BankInOrOut{7, 100, 87, "hall", "1.2.3.4"}),
     .reply = Reply(money::Response_BankInOrOut{1, 87, 400, 1000, "ok"}),
     .result = "1, 400, 1000, ok", .failed = "0, 0, 0, ", .log = "money failed to call: ", .received = true},
    {.name = "BankOut", .service = "money", .method = "BankOut",
     .call = Run([](Error* e) { return money::BankOut(7, 100, 87, "hall", "1.2.3.4", e); }),
     .sent = Request(money::Request_BankInOrOut{7, 100, 87, "hall", "1.2.3.4"}),
     .reply = Reply(money::Response_BankInOrOut{1, 87, 600, 800, "ok"}),
     .result = "1, 600, 800, ok", .failed = "0, 0, 0, ", .log = "money failed to call: ", .received = true},
    {.name = "FinanceLog", .service = "money", .method = "FinanceLog",
     .call = Run([](Error* e) { return money::FinanceLog(7, 1, 20, e); }),
     .sent = Request(money::Request_CashLog{.UserId = 7, .PageIndex = 1, .PageSize = 20}),
     .reply = Reply(money::Response_FinanceLog{1, std::vector<money::FinanceInfo>{{"2024-01-02", 1, 100, "done"}}}),
     .result = R"(1, [{"Crdate":"2024-01-02","Type":1,"Amount":100,"State":"done"}])", .failed = "0, null",
     .log = "money failed to call: ", .received = true},
    {.name = "ReduceMoney", .service = "money", .method = "ReduceMoney",
     .call = Run([](Error* e) {
       return money::ReduceMoney(7, 50, common::LOGTYPE_CHANGE_NICKNAME, "rename", "remark", "1.2.3.4", e);
     }),
     .sent = Request(money::Request_GiveReduceMoney{7, 50, 9, "rename", "remark", 0, "1.2.3.4"}),
     .reply = Reply(money::Response_GiveReduceMoney{.Success = true, .Gold = 450}),
     .result = "true", .failed = "false", .log = "money failed to call: "},
    {.name = "GetUserChip", .service = "money", .method = "GetUserChip",
     .call = Run([](Error* e) { return money::GetUserChip(7, e); }),
     .sent = Request(money::Request_base{.UserId = 7}),
     .reply = Reply(money::Response_GetMoney{true, 80}),
     .result = "true, 80", .failed = "false, 0", .log = "money failed to call: ", .received = true},
    {.name = "GoldTransfer", .service = "money", .method = "GoldTransfer",
     .call = Run([](Error* e) { return money::GoldTransfer(7, 8, 100, "1.2.3.4", e); }),
     .sent = Request(money::Request_Transfer{7, 8, 100, "1.2.3.4"}),
     .reply = Reply(money::Response_Transfer{.RetCode = 1, .Success = true, .ErrMsg = "done"}),
     .result = "true, done", .failed = "false, server error", .log = "GoldTransfer failed to call: "},
    {.name = "GetGoldTransferLog", .service = "money", .method = "GetGoldTransferLog",
     .call = Run([](Error* e) { return money::GetGoldTransferLog(7, e); }),
     .sent = Request(money::Request_GoldTransferLog{.UserId = 7}),
     .reply = Reply(money::Response_GoldTransferLog{.Data = "transfers"}),
     .result = "transfers", .failed = "", .log = "GetGoldTransferLog failed to call: "},
    {.name = "GetGoldTransferConfig", .service = "money", .method = "GetGoldTransferConfig",
     .call = Run([](Error* e) { return money::GetGoldTransferConfig(7, e); }),
     .sent = Request(money::Request_GoldTransferLog{.UserId = 7}),
     .reply = Reply(money::Response_GoldTransferLog{.Data = "config"}),
     .result = "config", .failed = "", .log = "GetGoldTransferConfig failed to call: "},
};
INSTANTIATE_TEST_SUITE_P(Money, StubTable, ::testing::ValuesIn(kMoneyRows), RowName);

// An activity stub that sends user id 7 and gives the reply's Data.
StubRow ActivityText(std::string method, std::function<boost::asio::awaitable<std::string>(Error*)> f,
                     std::string prefix, bool received) {
  return {.name = method, .service = "activityservice", .method = method, .call = Run(std::move(f)),
          .sent = Request(as::Request{.UserId = 7}), .reply = Reply(as::Response{.Data = method + " text"}),
          .result = method + " text", .failed = "", .log = prefix + " failed to call: ", .received = received};
}

const StubRow kActivityRows[] = {
    ActivityText("GetDailyWheelInfo", [](Error* e) { return as::GetDailyWheelInfo(7, e); },
                 "activityservice.GetDailyWheelInfo", false),
    ActivityText("DoDailyWheel", [](Error* e) { return as::DoDailyWheel(7, e); },
                 "activityservice.DoDailyWheel", false),
    ActivityText("GetGiftPackages", [](Error* e) { return as::GetGiftPackages(7, e); },
                 "activityservice.GetGiftPackages", false),
    ActivityText("GetUserGiftPackages", [](Error* e) { return as::GetUserGiftPackages(7, e); },
                 "activityservice.GetUserGiftPackages", false),
    ActivityText("GetUserSigninInfo", [](Error* e) { return as::GetUserSigninInfo(7, e); },
                 "activityservice.GetUserSigninInfo", false),
    ActivityText("DoUserSignin", [](Error* e) { return as::DoUserSignin(7, e); },
                 "activityservice.DoUserSignin", false),
    ActivityText("GetLevelRewards", [](Error* e) { return as::GetLevelRewards(7, e); },
                 "activityservice", true),
    ActivityText("GetUserSavingPot", [](Error* e) { return as::GetUserSavingPot(7, e); },
                 "activityservice", true),
    ActivityText("GetUserNewSavingPot", [](Error* e) { return as::GetUserNewSavingPot(7, e); },
                 "activityservice", true),
    {.name = "RefreshDailyWheelTask", .service = "activityservice", .method = "RefreshDailyWheelTask",
     .call = Run([](Error* e) { return as::RefreshDailyWheelTask(7, e); }),
     .sent = Request(as::Request{.UserId = 7}),
     .reply = Reply(as::Response{.Success = true}),
     .result = "true", .failed = "false", .log = "activityservice.RefreshDailyWheelTask failed to call: "},
    {.name = "ClaimGiftPack", .service = "activityservice", .method = "ClaimGiftPack",
     .call = Run([](Error* e) { return as::ClaimGiftPack(7, 4, 2, e); }),
     .sent = Request(as::Request{.UserId = 7, .TermId = 2, .PackageId = 4}),
     .reply = Reply(as::Response{.Success = true, .Data = "claimed"}),
     .result = "true, claimed", .failed = "false, server error",
     .log = "activityservice.ClaimGiftPack failed to call: "},
    {.name = "ClaimLevelRewards", .service = "activityservice", .method = "ClaimLevelRewards",
     .call = Run([](Error* e) { return as::ClaimLevelRewards(7, 5, true, e); }),
     .sent = Request(as::Request{.UserId = 7, .Level = 5, .IsAll = true}),
     .reply = Reply(as::Response{.Success = true, .Items = Packs{{4, 1, 0}}}),
     .result = R"(true, [{"ItemId":4,"Count":1}])", .failed = "false, null",
     .log = "activityservice failed to call: ", .received = true},
    {.name = "GetSysNoviceWelfare", .service = "activityservice", .method = "GetSysNoviceWelfare",
     .call = Run([](Error* e) { return as::GetSysNoviceWelfare(e); }),
     .sent = Request(as::Request{}),
     .reply = Reply(as::Response{.SysData = {.DurationDay = 7,
                                             .Tasks = std::vector<as::NoviceTask>{
                                                 {.DayIndex = 1, .Action = 25, .Guide = "g", .Target = 1,
                                                  .TaskScope = task::TaskScope{.GameName = "slot"}}}}}),
     .result = R"({"DurationDay":7,"Prizes":null,"Tasks":[{"DayIndex":1,"Action":25,"Guide":"g","Target":1,)"
               R"("Awards":null,"GameName":"slot"}]})",
     .failed = R"({"DurationDay":0,"Prizes":null,"Tasks":null})", .log = "activityservice failed to call: ",
     .received = true},
    {.name = "GetUserNoviceWelfare", .service = "activityservice", .method = "GetUserNoviceWelfare",
     .call = Run([](Error* e) { return as::GetUserNoviceWelfare(7, e); }),
     .sent = Request(as::Request{.UserId = 7}),
     .reply = Reply(as::Response{.UserWelfare = {.DaysRemaining = 3,
                                                 .Schedule = std::vector<as::UserNoviceTaskSchedule>{{1, 1, 2, 1}}}}),
     .result = R"({"DaysRemaining":3,"IsFinalPackage":false,)"
               R"("Schedule":[{"DayIndex":1,"Scheduled":1,"Status":2,"UnlockDayIndex":1}]})",
     .failed = R"({"DaysRemaining":0,"IsFinalPackage":false,"Schedule":null})",
     .log = "activityservice failed to call: ", .received = true},
    {.name = "ClaimNoviceWelfareAward", .service = "activityservice", .method = "ClaimNoviceWelfareAward",
     .call = Run([](Error* e) { return as::ClaimNoviceWelfareAward(7, 2, true, e); }),
     .sent = Request(as::Request{.UserId = 7, .DayIndex = 2, .IsFinalPackage = true}),
     .reply = Reply(as::Response{.Success = true}),
     .result = "true", .failed = "false", .log = "activityservice failed to call: ", .received = true},
    {.name = "CheckMultiplyReceive", .service = "activityservice", .method = "CheckMultiplyReceive",
     .call = Run([](Error* e) { return as::CheckMultiplyReceive(7, e); }),
     .sent = Request(as::Request{.UserId = 7}),
     .reply = Reply(as::Response{.Success = true}),
     .log = "activityservice failed to call: "},
};
INSTANTIATE_TEST_SUITE_P(Activity, StubTable, ::testing::ValuesIn(kActivityRows), RowName);

const hp::HighlyProfitable kStage{.ProductId = "hp.1", .Price = 4.99, .Tasks = std::vector<std::int64_t>{1, 2},
                                  .PaidRewards = Packs{{4, 1, 0}}};

const StubRow kOtherRows[] = {
    {.name = "OnGuessMsg", .service = "guess", .method = "OnGuessMsg",
     .call = Run([](Error* e) { return guess::OnGuessMsg(7, "guessList", "page 1", e); }),
     .sent = Request(guess::Request{.UserId = 7, .Msg = "guessList", .Data = "page 1"}),
     .reply = Reply(guess::Response{.Data = "list"}),
     .result = "list", .failed = "", .log = "OnGuessMsg failed to call: ", .received = true},
    {.name = "GetHighlyProfitableActivity", .service = "highly_profitable", .method = "GetHighlyProfitableActivity",
     .call = Run([](Error* e) { return hp::GetHighlyProfitableActivity(7, e); }),
     .sent = Request(hp::Request{.UserId = 7}),
     .reply = Reply(hp::Response{.List = {.Schedule = 2, .Tasks = std::vector{kStage}}}),
     .result = R"({"Schedule":2,"Tasks":[{"ProductId":"hp.1","Price":4.99,"Tasks":[1,2],)"
               R"("PaidRewards":[{"ItemId":4,"Count":1}],"SuccessRewards":null}]})",
     .failed = R"({"Schedule":0,"Tasks":null})",
     .log = "highly_profitable.GetHighlyProfitableActivity failed to call: "},
    {.name = "ClaimHighlyProfitableAward", .service = "highly_profitable", .method = "ClaimHighlyProfitableAward",
     .call = Run([](Error* e) { return hp::ClaimHighlyProfitableAward(7, e); }),
     .sent = Request(hp::Request{.UserId = 7}),
     .reply = Reply(hp::Response{.Success = true, .Items = Packs{{4, 3, 0}}}),
     .result = R"(true, [{"ItemId":4,"Count":3}])", .failed = "false, null",
     .log = "highly_profitable.ClaimHighlyProfitableAward failed to call: "},
};
INSTANTIATE_TEST_SUITE_P(GuessAndHighlyProfitable, StubTable, ::testing::ValuesIn(kOtherRows), RowName);

}  // namespace
}  // namespace tidedeck::micros::testing
