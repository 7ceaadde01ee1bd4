// The activity requests against the fake activity, highly-profitable and guess services, and the
// routing of their fragment receivers by the order of the two chains.

#include "backend/micros/activityservice/activityservice.h"
#include "backend/micros/guess/guess.h"
#include "backend/micros/highly_profitable/highly_profitable.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace activities_test {

using handlertable::Row;
namespace activity = micros::activityservice;
namespace hp = micros::highly_profitable;
using micros::item_inventory::ItemPack;

constexpr const char* kActivity = "activityservice";
// The id is that of the logged-in player. As the match is by fields, this text also accepts
// requests that carry further fields.
const std::string kUserOnly = R"({"UserId":101})";

// Success keeps its default here; Flag builds on this and sets it.
activity::Response Text(std::string data) {
  activity::Response r;
  r.Data = std::move(data);
  return r;
}
activity::Response Flag(bool success, std::string data = "") {
  activity::Response r = Text(std::move(data));
  r.Success = success;
  return r;
}
// The members are item id, count and days. A zero count or day is left out of the JSON, so {1,
// 100, 0} becomes {"ItemId":1,"Count":100} and {2, 0, 7} becomes {"ItemId":2,"Day":7}.
const std::vector<ItemPack> kGranted{{1, 100, 0}, {2, 0, 7}};
// The expected text of kGranted in a reply; the two have to change together.
const std::string kGrantedJson = R"([{"ItemId":1,"Count":100},{"ItemId":2,"Day":7}])";

// A method that answers with the user's text, and answers "" after a lost call.
std::vector<Row> PassesTextOn(const char* msg, const char* method) {
  return {
      Row(msg, "ignored").Rpc(kActivity, method, kUserOnly, Text(R"({"Page":"<1>"})")).Replies(R"({"Page":"<1>"})"),
      Row(msg, "").RpcDrops(kActivity, method, kUserOnly).Replies(""),
  };
}

class ActivitiesTable : public handlertable::HandlerTable {};

TEST_F(ActivitiesTable, DailyWheelSignInAndSavingPot) {
  std::vector<Row> rows;
  // The spelling differs between the two sides: the message getUserSignInInfo calls the method
  // GetUserSigninInfo, with a small i. Each pair yields two rows, one answered and one with a lost
  // call.
  for (auto [msg, method] : std::vector<std::pair<const char*, const char*>>{
           {"getDailyWheelInfo", "GetDailyWheelInfo"},
           {"doDailyWheel", "DoDailyWheel"},
           {"getUserSavingPot", "GetUserSavingPot"},
           {"getUserNewSavingPot", "GetUserNewSavingPot"},
           {"getUserSignInInfo", "GetUserSigninInfo"},
           {"doUserSignIn", "DoUserSignin"},
       })
    for (Row& row : PassesTextOn(msg, method)) rows.push_back(std::move(row));
  // The refresh turns Success into a word, and a lost call reads like a refusal: both give
  // "failed". The saving pot check does call its service, yet the "x2" it gets back is not sent to
  // the player. The list is a temporary that lives until the loop ends, so its rows can be moved
  // out.
  for (Row& row : std::vector<Row>{
           Row("refreshDailyWheelTask", "").Rpc(kActivity, "RefreshDailyWheelTask", kUserOnly, Flag(true)).Replies("ok"),
           Row("refreshDailyWheelTask", "").Rpc(kActivity, "RefreshDailyWheelTask", kUserOnly, Flag(false)).Replies("failed"),
           Row("refreshDailyWheelTask", "").RpcDrops(kActivity, "RefreshDailyWheelTask", kUserOnly).Replies("failed"),
           Row("resetDailyWheel", "").NoReply().Logs("[R]user.onDailyWheelMsg unhandled msg resetDailyWheel"),
           // The sign-in receiver drops other names without a word.
           Row("getUserSignInHistory", "")
               .NoRpc(kActivity, "GetUserSigninInfo")
               .NoReply()
               .LogsNothingWith("getUserSignInHistory"),
           Row("checkUserSavingPotStatus", "")
               .Rpc(kActivity, "CheckMultiplyReceive", kUserOnly, Flag(true, "x2"))
               .NoReply(),
       })
    rows.push_back(std::move(row));
  Run(rows);
}

// Covers two receivers that mostly build their own records from the service's answer, unlike the
// texts passed on unchanged in the test above. Bad data stops before the service is called and is
// answered in the same form as a failed claim.
TEST_F(ActivitiesTable, LevelRewardsAndNoviceWelfare) {
  activity::Response claimed = Flag(true);
  // The answer's Items come back to the player under the name Data, beside Success.
  claimed.Items = kGranted;

  activity::Response programme;
  programme.SysData.DurationDay = 7;
  programme.SysData.Prizes = std::vector<ItemPack>{{3, 1, 0}};
  activity::NoviceTask day1;
  day1.DayIndex = 1;
  day1.Action = 12;
  day1.Guide = "Play & win";
  day1.Target = 3;
  day1.Awards = kGranted;
  // Nested under TaskScope in the answer, but the reply puts GameNames directly into the task,
  // after Awards.
  day1.TaskScope.GameNames = std::vector<std::string>{"zorquinslot"};
  programme.SysData.Tasks = std::vector<activity::NoviceTask>{day1};

  activity::Response progress;
  progress.UserWelfare.DaysRemaining = 6;
  // The values are set by position: the 3 comes back as Scheduled and the 2 as Status.
  // IsFinalPackage is not set and is still sent, as false.
  progress.UserWelfare.Schedule = std::vector<activity::UserNoviceTaskSchedule>{{1, 3, 2, 1}};

  // The key "level" in small letters is accepted for Level. In the claims, fields that do not
  // belong to the request go out as 0: DayIndex 9 for the level rewards, Level 4 for the welfare
  // award. The system's welfare programme is asked for with user 0, not 101. The truncated claim
  // with a password must log its text up to the password's value and no further. A gift pack claim
  // tells its failures apart: "server error" for a lost call, "Invalid argument" for data that
  // does not decode.
  Run({
      Row("getLevelRewards", "").Rpc(kActivity, "GetLevelRewards", kUserOnly, Text("[1,2]")).Replies("[1,2]"),
      // Only Level and IsAll are passed on.
      Row("claimLevelRewards", R"({"level":5,"IsAll":true,"DayIndex":9})")
          .Rpc(kActivity, "ClaimLevelRewards", R"({"UserId":101,"Level":5,"IsAll":true,"DayIndex":0})", claimed)
          .Replies(R"({"Success":true,"Data":)" + kGrantedJson + "}"),
      Row("claimLevelRewards", R"({"Level":5})")
          .RpcDrops(kActivity, "ClaimLevelRewards", R"({"Level":5,"IsAll":false})")
          .Replies(R"({"Success":false,"Data":null})"),
      Row("claimLevelRewards", R"({"Level":5,"Password":"pw-9")")
          .NoRpc(kActivity, "ClaimLevelRewards")
          .Replies(R"({"Success":false,"Data":null})")
          .Logs("[E]user.claimLevelRewards unmarshal fail {\"Level\":5,\"Password\":")
          .LogsNothingWith("pw-9"),
      Row("grantLevelRewards", "").NoReply().Logs("[R]user.onLevelRewardsMsg unhandled msg grantLevelRewards"),

      Row("getSysNoviceWelfare", "ignored")
          .Rpc(kActivity, "GetSysNoviceWelfare", R"({"UserId":0})", programme)
          .Replies(R"({"DurationDay":7,"Prizes":[{"ItemId":3,"Count":1}],"Tasks":[{"DayIndex":1,"Action":12,)"
                   R"("Guide":"Play \u0026 win","Target":3,"Awards":)" +
                   kGrantedJson + R"(,"GameNames":["zorquinslot"]}]})"),
      Row("getSysNoviceWelfare", "")
          .RpcDrops(kActivity, "GetSysNoviceWelfare", "")
          .Replies(R"({"DurationDay":0,"Prizes":null,"Tasks":null})"),
      Row("getUserNoviceWelfare", "")
          .Rpc(kActivity, "GetUserNoviceWelfare", kUserOnly, progress)
          .Replies(R"({"DaysRemaining":6,"IsFinalPackage":false,)"
                   R"("Schedule":[{"DayIndex":1,"Scheduled":3,"Status":2,"UnlockDayIndex":1}]})"),
      Row("claimNoviceWelfareAward", R"({"DayIndex":2,"IsFinalPackage":true,"Level":4})")
          .Rpc(kActivity, "ClaimNoviceWelfareAward", R"({"UserId":101,"DayIndex":2,"IsFinalPackage":true,"Level":0})",
               Flag(true))
          .Replies("ok"),
      Row("claimNoviceWelfareAward", R"({"DayIndex":2})")
          .Rpc(kActivity, "ClaimNoviceWelfareAward", R"({"DayIndex":2})", Flag(false))
          .Replies("fail"),
      Row("claimNoviceWelfareAward", R"({"DayIndex":"two"})")
          .NoRpc(kActivity, "ClaimNoviceWelfareAward")
          .Replies("fail")
          .Logs("[E]user.claimNoviceWelfareAward unmarshal fail json: cannot unmarshal string"),
      Row("getNoviceWelfareGiftPacks", "")
          .Rpc(kActivity, "GetGiftPackages", kUserOnly, Text("[packs]"))
          .Replies("[packs]"),
      Row("getNoviceWelfareGiftPackUserTerms", "")
          .Rpc(kActivity, "GetUserGiftPackages", kUserOnly, Text("[terms]"))
          .Replies("[terms]"),
      // The service's text is escaped inside the record, so the reply stays JSON.
      Row("claimNoviceWelfareGiftPack", R"({"PackageId":4,"TermId":2})")
          .Rpc(kActivity, "ClaimGiftPack", R"({"UserId":101,"PackageId":4,"TermId":2})",
               Flag(false, "term \"2\" <closed>\n"))
          .Replies(R"({"Success":false,"ErrorMsg":"term \"2\" \u003cclosed\u003e\n"})"),
      Row("claimNoviceWelfareGiftPack", R"({"PackageId":4,"TermId":2})")
          .Rpc(kActivity, "ClaimGiftPack", R"({"PackageId":4})", Flag(true, ""))
          .Replies(R"({"Success":true,"ErrorMsg":""})"),
      Row("claimNoviceWelfareGiftPack", R"({"PackageId":4,"TermId":2})")
          .RpcDrops(kActivity, "ClaimGiftPack", R"({"PackageId":4})")
          .Replies(R"({"Success":false,"ErrorMsg":"server error"})"),
      Row("claimNoviceWelfareGiftPack", "pack 4")
          .NoRpc(kActivity, "ClaimGiftPack")
          .Replies(R"({"Success":false,"ErrorMsg":"Invalid argument"})")
          .Logs("[E]user.claimNoviceWelfareGiftPack unmarshal fail pack 4"),
      Row("buyNoviceWelfareGiftPack", "").NoReply().Logs("[R]user.onNoviceWelfareMsg unhandled msg buyNoviceWelfareGiftPack"),
  });
}

TEST_F(ActivitiesTable, HighlyProfitableAndGuess) {
  hp::HighlyProfitable stage;
  stage.ProductId = "pack.1";
  stage.Price = 4.99;
  stage.Status = hp::ClaimStatus_Active;
  stage.Tasks = std::vector<std::int64_t>{11, 12};
  stage.PaidRewards = kGranted;
  stage.TotalRewards = std::vector<ItemPack>{};  // empty: left out
  hp::HighlyProfitable later;
  // Has nothing but its id, to show what a bare entry looks like: Price and Status vanish when
  // zero, while Tasks, PaidRewards and SuccessRewards stay as null.
  later.ProductId = "pack.2";
  hp::Response stages;
  stages.List.Schedule = 1;
  stages.List.Tasks = std::vector<hp::HighlyProfitable>{stage, later};
  // Compared as exact text, so the order of the fields counts as well. The same text is expected
  // again in the debug line.
  const std::string kStages =
      R"({"Schedule":1,"Tasks":[{"ProductId":"pack.1","Price":4.99,"Status":1,"Tasks":[11,12],"PaidRewards":)" +
      kGrantedJson +
      R"(,"SuccessRewards":null},{"ProductId":"pack.2","Tasks":null,"PaidRewards":null,"SuccessRewards":null}]})";
  hp::Response awarded;
  awarded.Success = true;
  awarded.Items = kGranted;

  micros::guess::Response page;
  page.Data = R"({"Matches":[]})";
  // The whole request travels inside one method, with the name and the data as strings. %q quotes
  // them and escapes inner quotes, so {"PageIndex":1} is written as "{\"PageIndex\":1}" and the
  // expected fields stay valid JSON.
  const auto guess = [&](const char* msg, const std::string& data) {
    return Row(msg, data)
        .Rpc("guess", "OnGuessMsg",
             gofmt::Sprintf(R"({"UserId":101,"Msg":%q,"Data":%q,"OpUserId":0})", msg, data), page)
        .Replies(page.Data);
  };
  // After a lost call the activity and the claim still answer with a record of zeros and nulls,
  // whereas guess answers with empty text.
  Run({
      Row("getHighlyProfitableActivity", "")
          .Rpc("highly_profitable", "GetHighlyProfitableActivity", kUserOnly, stages)
          .Replies(kStages)
          .Logs("[D]user.getHighlyProfitableActivity returns " + kStages),
      Row("getHighlyProfitableActivity", "")
          .RpcDrops("highly_profitable", "GetHighlyProfitableActivity", kUserOnly)
          .Replies(R"({"Schedule":0,"Tasks":null})"),
      Row("claimHighlyProfitableAward", "")
          .Rpc("highly_profitable", "ClaimHighlyProfitableAward", kUserOnly, awarded)
          .Replies(R"({"Success":true,"Data":)" + kGrantedJson + "}"),
      Row("claimHighlyProfitableAward", "")
          .RpcDrops("highly_profitable", "ClaimHighlyProfitableAward", kUserOnly)
          .Replies(R"({"Success":false,"Data":null})"),
      Row("getHighlyProfitableHistory", "")
          .NoReply()
          .Logs("[R]user.onHighlyProfitableMsg unhandled msg getHighlyProfitableHistory"),

      // Every name that begins with "guess" travels under its own name, the bare one included.
      guess("guess", ""),
      guess("guessGetMatchList", R"({"PageIndex":1,"Password":"kept for the service"})"),
      Row("guessBet", "{}").RpcDrops("guess", "OnGuessMsg", R"({"Msg":"guessBet"})").Replies(""),
  });
}

// A name holding several fragments goes to the first of the chains' order: the first chain
// before the second, and within a chain the earlier fragment.
TEST_F(ActivitiesTable, FragmentsRouteByTheChainsOrder) {
  // The names are made up so that they mostly end as unhandled, because that log line tells which
  // receiver took them. Together the rows fix the order NoviceWelfare, LevelRewards, guess,
  // HighlyProfitable. The sign-in receiver logs nothing, so for doUserSignInNoviceWelfare the
  // silence is the proof: the welfare receiver would have logged the name. The last two names
  // match no fragment, as "guess" is tested with its case, and they end at the general debug line.
  Run({
      // "guess" is tested before "HighlyProfitable".
      Row("guessHighlyProfitable", "")
          .Rpc("guess", "OnGuessMsg", R"({"Msg":"guessHighlyProfitable"})", micros::guess::Response{})
          .Replies(""),
      // "NoviceWelfare" and "LevelRewards" come before "guess".
      Row("guessNoviceWelfare", "")
          .NoRpc("guess", "OnGuessMsg")
          .NoReply()
          .Logs("[R]user.onNoviceWelfareMsg unhandled msg guessNoviceWelfare"),
      Row("guessLevelRewardsHighlyProfitable", "")
          .NoRpc("guess", "OnGuessMsg")
          .NoReply()
          .Logs("[R]user.onLevelRewardsMsg unhandled msg guessLevelRewardsHighlyProfitable"),
      Row("getLevelRewardsNoviceWelfare", "")
          .NoReply()
          .Logs("[R]user.onNoviceWelfareMsg unhandled msg getLevelRewardsNoviceWelfare"),
      // "DailyWheel" comes before "UserSignIn", and the first chain before the second.
      Row("getDailyWheelUserSignIn", "")
          .NoReply()
          .Logs("[R]user.onDailyWheelMsg unhandled msg getDailyWheelUserSignIn"),
      Row("doUserSignInNoviceWelfare", "")
          .NoRpc(kActivity, "DoUserSignin")
          .NoReply()
          .LogsNothingWith("doUserSignInNoviceWelfare"),
      // "guess" only counts at the start of a name.
      Row("myguess", "")
          .NoRpc("guess", "OnGuessMsg")
          .NoReply()
          .Logs("[D]unhandled message myguess  data "),
      Row("Guess", "").NoRpc("guess", "OnGuessMsg").NoReply().Logs("[D]unhandled message Guess  data "),
  });
}

}  // namespace activities_test
}  // namespace tidedeck::gatesink
