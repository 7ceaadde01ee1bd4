// Every core command: its name, the exact JSON text of its request for one set of arguments,
// its debug line, and its reply form after an answer and after a failed call.

#include "backend/coreservice/command.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "testkit/await.h"
#include "testkit/fake_core.h"
#include "testkit/log_capture.h"

namespace tidedeck::coreservice {
namespace {

// What a command hands its caller: the whole Response, its RetCode, a bool for success, its Data
// text, a record decoded from Data, or nothing at all. A row names the form its command must have,
// and Expected turns that into the words that Show has to produce.
enum class Form { Whole, Code, Success, Data, Parsed, None };

// The overloads put the return type into the text, so a command whose type changes no longer
// matches its row. For the default answer a Response gives "whole 1 payload", and a command that
// returned only the Data text would give "data payload".
std::string Describe(const Response& r) { return "whole " + std::to_string(r.RetCode) + " " + r.Data; }
std::string Describe(std::int64_t v) { return "code " + std::to_string(v); }
// Without this overload a bool would silently convert to std::int64_t and pass for a code: true
// would read "code 1". With both present, a command that returned a plain int would not compile,
// since the call would be ambiguous.
std::string Describe(bool v) { return v ? "success true" : "success false"; }
std::string Describe(const std::string& s) { return "data " + s; }
// The fields are left out because the test's answer, "payload", is not JSON and has nothing to
// decode. How these records are filled is checked in client_test.cpp.
std::string Describe(const UserCouponTask_resp&) { return "parsed"; }
std::string Describe(const std::vector<SettleVideoInfo_resp>&) { return "parsed"; }

// The command's result in words: its form and its value.
template <class T>
asio::awaitable<std::string> Show(asio::awaitable<T> call) {
  // A void result cannot be kept in a variable, so the other branch would not compile for such a
  // command. With if constexpr it is not instantiated for void, and one template serves all forms.
  if constexpr (std::is_void_v<T>) {
    // An awaitable can be moved but not copied and is awaited once, hence the move here and in the
    // other branch.
    co_await std::move(call);
    co_return "none";
  } else {
    auto v = co_await std::move(call);
    co_return Describe(v);
  }
}

// What each form gives for the answer {1, ["x"], "payload"}, or after a failed call.
std::string Expected(Form f, bool answered) {
  // The texts must match what Describe builds, down to the spaces: a failed Whole is "whole 0 "
  // with a space at the end, because the empty Data follows the separator. None reads the same in
  // both cases, since a command without a result cannot show its caller a failure. Parsed has no
  // common text and falls through to the empty string, which the test does not compare.
  switch (f) {
    case Form::Whole: return answered ? "whole 1 payload" : "whole 0 ";
    case Form::Code: return answered ? "code 1" : "code 0";
    case Form::Success: return answered ? "success true" : "success false";
    case Form::Data: return answered ? "data payload" : "data ";
    case Form::None: return "none";
    case Form::Parsed: break;
  }
  return "";
}

// One command with fixed arguments and all that is expected of it. A row may leave out debug,
// which is then empty.
struct Row {
  std::string msg;
  Form form;
  // A function rather than a ready awaitable, because the test runs each row twice, once answered
  // and once failed, and an awaitable can be used only once.
  std::function<asio::awaitable<std::string>()> call;
  // Compared as text and not as parsed JSON, so the order of the keys, the escapes and the
  // difference between null and [] all count.
  std::string data;   // the request's JSON text
  // When this is empty the test demands that the log has neither "coreclient" nor "corclient" in
  // it, so a new debug line in a command needs an entry here.
  std::string debug;  // the debug line written before sending, if any
};

// A macro and not a constant, so that it joins neighbouring string literals at compile time. It
// has no braces, which lets a row add fields of its own: "{" BASE7 R"(,"Param":250})" gives
// {"UserId":7,"IpAddress":"","Param":250}.
#define BASE7 R"("UserId":7,"IpAddress":"")"
// The same start for commands that are given the caller's address; the rows using BASE7 show that
// the key is sent with empty text otherwise.
#define BASE7IP R"("UserId":7,"IpAddress":"1.2.3.4")"
// The complete request of commands that send no more than the user: {"UserId":7,"IpAddress":""}.
const std::string kBase = "{" BASE7 "}";
const std::string kBaseIp = "{" BASE7IP "}";

const std::vector<Row>& Rows() {
  using F = Form;
  // Built on the first call, when the test is already running, so the global kBase and kBaseIp it
  // copies are initialised by then. A command may have several rows: SubsidyGift has three, for a
  // filled list, an empty one and none, which must be sent as [60,120], [] and null. The debug
  // texts use two spellings of the prefix, and each has to be given just as the command writes it.
  static const std::vector<Row> rows = {
      // Player presence.
      {"OnUserEnter", F::Whole, [] { return Show(OnUserEnter(7, "1.2.3.4")); }, kBaseIp},
      {"OnUserExit", F::Whole, [] { return Show(OnUserExit(7)); }, kBase},
      // Agents.
      {"AgentApply", F::Whole, [] { return Show(AgentApply(7, "let <me> & in")); },
       R"({)" BASE7 R"(,"Memo":"let \u003cme\u003e \u0026 in"})"},
      {"AgentBind", F::Whole, [] { return Show(AgentBind(7, 8, "1.2.3.4")); }, "{" BASE7IP R"(,"HigherUserId":8})"},
      {"AgentInfo", F::Whole, [] { return Show(AgentInfo(7)); }, kBase},
      {"AgentMembers", F::Whole, [] { return Show(AgentMembers(7, 2, 20)); },
       "{" BASE7 R"(,"FromUserId":0,"PageIndex":2,"PageSize":20})"},
      {"AgentStat", F::Whole, [] { return Show(AgentStat(7, 3, 30)); },
       "{" BASE7 R"(,"FromUserId":0,"PageIndex":3,"PageSize":30})"},
      {"AgentCommissionLog", F::Whole, [] { return Show(AgentCommissionLog(7, 11, 2, 20)); },
       "{" BASE7 R"(,"FromUserId":11,"PageIndex":2,"PageSize":20})"},
      {"AgentCommissionToAmount", F::Whole, [] { return Show(AgentCommissionToAmount(7, "1.2.3.4")); }, kBaseIp},
      {"AgentGetGroup", F::Whole, [] { return Show(AgentGetGroup(7)); }, kBase},
      {"AgentUpdateGroup", F::Whole, [] { return Show(AgentUpdateGroup(7, 3, "grp", "http://x/?a=1&b=2")); },
       "{" BASE7 R"(,"Id":3,"Name":"grp","Url":"http://x/?a=1\u0026b=2"})"},
      // Awards, battle pass, bets, broadcast, card.
      {"SendAward", F::Whole, [] { return Show(SendAward(7, 4, 2, "1.2.3.4")); },
       "{" BASE7IP R"(,"ActiveId":4,"HallType":2})", "coreclient.SendAward userId=7"},
      {"GetUserBattlePass", F::Whole, [] { return Show(GetUserBattlePass(7)); }, kBase},
      {"UserAwardBattlePass", F::Whole, [] { return Show(UserAwardBattlePass(7, 5, 1)); },
       "{" BASE7 R"(,"GrowthPackId":5,"Index":1})"},
      {"BetList", F::Whole, [] { return Show(BetList(7, 50, 3, 2, 20, "zone")); },
       "{" BASE7 R"(,"GameID":50,"Days":3,"PageIndex":2,"PageSize":20,"BetZone":"zone"})",
       "coreclient.BetList userId=7"},
      {"GameHistory", F::Whole, [] { return Show(GameHistory(7, 2, 20)); },
       "{" BASE7 R"(,"GameID":0,"Days":0,"PageIndex":2,"PageSize":20,"BetZone":""})",
       "coreclient.GameHistory userId=7"},
      {"GetGameCount", F::Whole, [] { return Show(GetGameCount(7, 50)); }, "{" BASE7 R"(,"GameID":50})",
       "coreclient GetGameCount userId=7"},
      {"SendGameWinBroadcast", F::Whole, [] { return Show(SendGameWinBroadcast(7, "Ann", 90000, 55, "Fans")); },
       R"({"UserID":7,"GameID":55,"Msg":"","Priority":0,"Ext":"","Score":90000,"GameName":"Fans","NickName":"Ann"})"},
      {"UseRechargeCard", F::Whole, [] { return Show(UseRechargeCard(7, "CARD-1")); },
       "{" BASE7 R"(,"CardNo":"CARD-1"})"},
      // Chat.
      {"SendChatMsg", F::Success,
       [] { return Show(SendChatMsg(1, 7, 3, 2, 5, 8, "Ann", "http://f/1.png", "hi", "1.2.3.4", 1, 1700000000)); },
       R"({"ChannelID":1,"SendUserID":7,"Vip":5,"NickName":"Ann","FaceUrl":"http://f/1.png","FaceId":3,"Sex":2,)"
       R"("RecvUserID":8,"ChatMsg":"hi","IpAddress":"1.2.3.4","MsgType":1,"VipExpire":1700000000})"},
      {"GetChatMsg", F::Data, [] { return Show(GetChatMsg(7, 1)); }, "{" BASE7 R"(,"ChannelID":1})"},
      {"SendChannelChat", F::Data, [] { return Show(SendChannelChat(7, 8, "hello", 2)); },
       R"({"From":7,"To":8,"Message":"hello","MsgType":2})"},
      {"GetChannelChat", F::Data, [] { return Show(GetChannelChat("7_8", 7)); },
       R"({"UserId":7,"ChannelKey":"7_8","UserId2":0})"},
      {"GetChannelInfo", F::Data, [] { return Show(GetChannelInfo("7_8")); },
       R"({"UserId":0,"ChannelKey":"7_8","UserId2":0})"},
      {"ClearChannelHistory", F::None, [] { return Show(ClearChannelHistory("7_8", 7)); },
       R"({"UserId":7,"ChannelKey":"7_8","UserId2":0})"},
      // Coupon tasks, exchange.
      {"GetUserCouponTask", F::Parsed, [] { return Show(GetUserCouponTask(7)); }, kBase},
      {"AwardCouponTask", F::Whole, [] { return Show(AwardCouponTask(7, 12)); }, "{" BASE7 R"(,"UserTaskId":12})"},
      {"UpdateCouponTaskTmpLimit", F::Whole, [] { return Show(UpdateCouponTaskTmpLimit(7)); }, kBase},
      {"GetExchangeList", F::Whole, [] { return Show(GetExchangeList(7)); }, kBase},
      {"UserExchange", F::Whole, [] { return Show(UserExchange(7, 6, 2, "note")); },
       "{" BASE7 R"(,"ExchangeId":6,"Num":2,"Remark":"note"})"},
      {"GetExchangeHistory", F::Whole, [] { return Show(GetExchangeHistory(7, 2, 20)); },
       "{" BASE7 R"(,"PageIndex":2,"PageSize":20})"},
      // Friends.
      {"GetSearchUserinfo", F::Whole, [] { return Show(GetSearchUserinfo(7, 8, "Bob")); },
       "{" BASE7 R"(,"TargetUserID":8,"TargetNickName":"Bob"})"},
      {"GetSearchUserList", F::Whole, [] { return Show(GetSearchUserList(7, 0, "Bo")); },
       "{" BASE7 R"(,"TargetUserID":0,"TargetNickName":"Bo"})"},
      {"GetFriendList", F::Whole, [] { return Show(GetFriendList(7)); }, kBase},
      {"FriendVerifyList", F::Whole, [] { return Show(FriendVerifyList(7)); }, kBase},
      {"FriendApply", F::Whole, [] { return Show(FriendApply(7, 8)); },
       "{" BASE7 R"(,"TargetUserID":8,"TargetNickName":""})"},
      {"DelFriend", F::Whole, [] { return Show(DelFriend(7, 9)); },
       "{" BASE7 R"(,"TargetUserID":9,"TargetNickName":""})"},
      {"FriendHandleApply", F::Whole, [] { return Show(FriendHandleApply(7, 8, 1)); },
       "{" BASE7 R"(,"TargetUserID":8,"Apply":1})"},
      {"FriendGiveGift", F::Whole, [] { return Show(FriendGiveGift(7, 8)); },
       "{" BASE7 R"(,"TargetUserID":8,"TargetNickName":""})"},
      {"FriendGetGift", F::Whole, [] { return Show(FriendGetGift(7, 8, "1.2.3.4")); },
       "{" BASE7IP R"(,"TargetUserID":8,"TargetNickName":""})"},
      {"FriendSetUserStatus", F::Whole, [] { return Show(FriendSetUserStatus(7, 1, "游戏大厅")); },
       "{" BASE7 R"(,"IsOnline":1,"ServerName":"游戏大厅"})"},
      {"FriendRoomInvite", F::Whole, [] { return Show(FriendRoomInvite(7, "Ann", 8, 123456)); },
       "{" BASE7 R"(,"NickName":"Ann","ToUserId":8,"RoomNo":123456})"},
      {"FriendGetRoomInviteList", F::Whole, [] { return Show(FriendGetRoomInviteList(7)); }, kBase},
      {"FriendRoomInviteInvalid", F::Whole, [] { return Show(FriendRoomInviteInvalid(7, 123456)); },
       "{" BASE7 R"(,"NickName":"","ToUserId":0,"RoomNo":123456})"},
      {"GetMaxFriendCount", F::Whole, [] { return Show(GetMaxFriendCount(7)); }, kBase},
      {"FriendGetPotentialList", F::Data, [] { return Show(FriendGetPotentialList(7)); }, kBase},
      {"FriendGetBlackList", F::Data, [] { return Show(FriendGetBlackList(7, 2, 20)); },
       "{" BASE7 R"(,"ToUserId":0,"PageIndex":2,"PageSize":20,"ToUserIds":null})"},
      {"FriendAddBlack", F::Whole, [] { return Show(FriendAddBlack(7, 8)); },
       "{" BASE7 R"(,"ToUserId":8,"PageIndex":0,"PageSize":0,"ToUserIds":null})"},
      {"FriendDelBlack", F::Whole, [] { return Show(FriendDelBlack(7, 9)); },
       "{" BASE7 R"(,"ToUserId":9,"PageIndex":0,"PageSize":0,"ToUserIds":null})"},
      // Gift packs, chip wheel, jackpot, keyword.
      {"GetBuyableGiftPacks", F::Whole, [] { return Show(GetBuyableGiftPacks(7)); }, kBase},
      {"GetUserGrowthTerms", F::Whole, [] { return Show(GetUserGrowthTerms(7)); }, kBase},
      {"UserAwardTerm", F::Whole, [] { return Show(UserAwardTerm(7, 6, 2)); },
       "{" BASE7 R"(,"GrowthPackId":6,"Index":2})"},
      {"ChipWheel", F::Code, [] { return Show(ChipWheel(7, 1000, "1.2.3.4")); }, "{" BASE7IP R"(,"Param":1000})"},
      {"GetChipWheelHistory", F::Data, [] { return Show(GetChipWheelHistory(7)); }, kBase},
      {"GetJackpotAmount", F::Code, [] { return Show(GetJackpotAmount(55, true)); },
       R"({"UserId":0,"IpAddress":"","GameId":55,"IsChipRoom":true})"},
      {"ModifyJackpot", F::Code, [] { return Show(ModifyJackpot(-300, 55, 7, "fan win", false)); },
       "{" BASE7 R"(,"GameId":55,"IsChipRoom":false,"Amount":-300,"Desc":"fan win"})"},
      {"ParseKeyword", F::Parsed, [] { return Show(ParseKeyword("bad word")); }, R"({"In":"bad word","Out":""})"},
      // Monthly cards, new-player gifts, prize wheel, purchase.
      {"MonthlyCardSysInfo", F::Whole, [] { return Show(MonthlyCardSysInfo()); }, "",
       "coreclient.MonthlyCardSysInfo"},
      {"MonthlyCardUserInfo", F::Whole, [] { return Show(MonthlyCardUserInfo(7)); }, kBase,
       "corclient.MonthlyCardUserInfo userId=7"},
      {"MonthlyCardGift", F::Whole, [] { return Show(MonthlyCardGift(7)); }, kBase,
       "coreclient.MonthlyCardGift userId=7"},
      {"WeekCardGift", F::Whole, [] { return Show(WeekCardGift(7)); }, kBase, "coreclient.WeekCardGift userId=7"},
      {"GetNewUserGiftInfo", F::Whole, [] { return Show(GetNewUserGiftInfo(7)); }, kBase},
      {"ReceiveNewUserGift", F::Whole, [] { return Show(ReceiveNewUserGift(7, 1)); }, "{" BASE7 R"(,"IsDouble":1})"},
      {"GetNewYearGiftInfo", F::Whole, [] { return Show(GetNewYearGiftInfo(7)); }, kBase},
      {"ReceiveNewYearGift", F::Whole, [] { return Show(ReceiveNewYearGift(7, 0)); }, "{" BASE7 R"(,"IsDouble":0})"},
      {"DoWheel", F::Whole, [] { return Show(DoWheel(7, 10, "Ann", "1.2.3.4")); },
       "{" BASE7IP R"(,"NickName":"Ann","Times":10})"},
      {"GetWheelTimes", F::Whole, [] { return Show(GetWheelTimes(7)); }, kBase},
      {"PurchaseInfo", F::Whole, [] { return Show(PurchaseInfo(7)); }, kBase},
      {"PurchaseBet", F::Whole, [] { return Show(PurchaseBet(7, "1.2.3.4")); }, kBaseIp},
      // Ranks, red points, reviews.
      {"GetRankList", F::Whole, [] { return Show(GetRankList(7, 2, 50)); }, "{" BASE7 R"(,"RankType":2,"Num":50})"},
      {"RankHistoryList", F::Whole, [] { return Show(RankHistoryList(7, "2024-05-01")); },
       "{" BASE7 R"(,"DateFlag":"2024-05-01"})", "coreclient.RankHistoryList userId=7 dateFlag=2024-05-01"},
      {"RankAward", F::Whole, [] { return Show(RankAward(7, 2, 1)); }, "{" BASE7 R"(,"RankType":2,"DoubleFlag":1})",
       "coreclient.RankAward userId=7 rankType=2 dateFlag=1"},
      {"CheckRedPoint", F::Whole, [] { return Show(CheckRedPoint(7)); }, kBase, "corclient.CheckRedPoint 7"},
      {"ReviewGetInfo", F::Whole, [] { return Show(ReviewGetInfo(7, "tide")); }, "{" BASE7 R"(,"AppName":"tide"})",
       "coreclient.ReviewGetInfo userId=7"},
      {"ReviewGift", F::Whole, [] { return Show(ReviewGift(7, "tide", "1.2.3.4")); },
       "{" BASE7IP R"(,"AppName":"tide"})", "corclient.ReviewGift userId=7"},
      // Shop.
      {"GetShopListByUserId", F::Whole, [] { return Show(GetShopListByUserId(3, 7, 9)); },
       "{" BASE7 R"(,"Currency":"","ShopType":3,"ProductID":"","ProductIDs":null,"Num":0,"PartnerId":9,"Price":0})"},
      {"Recharge", F::Whole, [] { return Show(Recharge(7, "p100")); },
       "{" BASE7 R"(,"Currency":"","ShopType":0,"ProductID":"p100","ProductIDs":null,"Num":0,"PartnerId":0,)"
       R"("Price":0})"},
      {"Exchange", F::Whole, [] { return Show(Exchange(7, "e200")); },
       "{" BASE7 R"(,"Currency":"","ShopType":0,"ProductID":"e200","ProductIDs":null,"Num":0,"PartnerId":0,)"
       R"("Price":0})"},
      {"ExchangeInBulk", F::Whole, [] { return Show(ExchangeInBulk(7, std::vector<std::string>{"a", "b"})); },
       "{" BASE7
       R"(,"Currency":"","ShopType":0,"ProductID":"","ProductIDs":["a","b"],"Num":0,"PartnerId":0,"Price":0})"},
      {"SendFirstChargeItem", F::Whole, [] { return Show(SendFirstChargeItem(5)); },
       R"({"UserId":5,"IpAddress":"","Currency":"","ShopType":0,"ProductID":"900003","ProductIDs":null,"Num":0,)"
       R"("PartnerId":0,"Price":0})"},
      // Sign-in wheel, slot score, spread.
      {"GetSigninWheelInfo", F::Data, [] { return Show(GetSigninWheelInfo(7)); }, kBase},
      {"DoSigninWheel", F::Data, [] { return Show(DoSigninWheel(7, "1.2.3.4", 123456789)); },
       "{" BASE7IP R"(,"UserGold":123456789})"},
      {"AddSlotScore", F::Code, [] { return Show(AddSlotScore(7, 250)); }, "{" BASE7 R"(,"Param":250})"},
      {"GetSlotScore", F::Code, [] { return Show(GetSlotScore(7)); }, kBase},
      {"SlotScoreExchange", F::Success, [] { return Show(SlotScoreExchange(7, 3)); }, "{" BASE7 R"(,"Param":3})"},
      {"GetSlotScoreExchangeHistory", F::Data, [] { return Show(GetSlotScoreExchangeHistory(7)); }, kBase},
      {"SpreadApply", F::Whole, [] { return Show(SpreadApply(7, 1234)); }, "{" BASE7 R"(,"Code":1234})"},
      {"SpreadMembers", F::Whole, [] { return Show(SpreadMembers(1234, 2, 20)); },
       R"({"UserId":1234,"IpAddress":"","PageIndex":2,"PageSize":20})"},
      {"SpreadGift", F::Whole, [] { return Show(SpreadGift(1234, 8)); },
       R"({"UserId":1234,"IpAddress":"","FromUserID":8})"},
      // Subsidy, teachers, tracking, wins, videos, vitality.
      {"SubsidyGetInfo", F::Whole, [] { return Show(SubsidyGetInfo(7, 1000, 3)); },
       "{" BASE7 R"(,"LowerAmount":1000,"MaxTimes":3,"CoolSeconds":null})", "coreclient.SubsidyGetInfo userId=7"},
      {"SubsidyGift", F::Whole, [] { return Show(SubsidyGift(7, 1000, 3, std::vector<std::int64_t>{60, 120})); },
       "{" BASE7 R"(,"LowerAmount":1000,"MaxTimes":3,"CoolSeconds":[60,120]})", "corclient.SubsidyGift userId=7"},
      {"SubsidyGift", F::Whole, [] { return Show(SubsidyGift(7, 1000, 3, std::vector<std::int64_t>{})); },
       "{" BASE7 R"(,"LowerAmount":1000,"MaxTimes":3,"CoolSeconds":[]})", "corclient.SubsidyGift userId=7"},
      {"SubsidyGift", F::Whole, [] { return Show(SubsidyGift(7, 1000, 3, std::nullopt)); },
       "{" BASE7 R"(,"LowerAmount":1000,"MaxTimes":3,"CoolSeconds":null})", "corclient.SubsidyGift userId=7"},
      {"SubsidyGiftChip", F::Whole, [] { return Show(SubsidyGiftChip(7, 1000, "1.2.3.4")); },
       "{" BASE7IP R"(,"LowerAmount":1000,"MaxTimes":0,"CoolSeconds":null})", "corclient.SubsidyGiftChip userId=7"},
      {"GiftReturnAward", F::Whole, [] { return Show(GiftReturnAward(7)); }, kBase,
       "corclient.GiftReturnAward userId=7"},
      {"TeacherRegister", F::Whole, [] { return Show(TeacherRegister(7)); }, kBase},
      {"TeacherInfo", F::Whole, [] { return Show(TeacherInfo(9)); }, R"({"UserId":9,"IpAddress":""})"},
      {"BindTeacher", F::Whole, [] { return Show(BindTeacher(7, 9, 1)); },
       "{" BASE7 R"(,"TeacherId":9,"IsSendMail":1})"},
      {"Students", F::Whole, [] { return Show(Students(9)); },
       R"({"UserId":0,"IpAddress":"","TeacherId":9,"IsSendMail":0})"},
      {"TeacherProfitList", F::Whole, [] { return Show(TeacherProfitList(9, 30, 2, 20)); },
       R"({"UserId":9,"IpAddress":"","Days":30,"PageIndex":2,"PageSize":20})"},
      {"TrackRecord", F::Whole, [] { return Show(TrackRecord(7, "a", "b", "c")); },
       "{" BASE7 R"(,"Level_1":"a","Level_2":"b","Level_3":"c"})"},
      {"AddUserWinScore", F::Whole, [] { return Show(AddUserWinScore(7, 500)); }, "{" BASE7 R"(,"Score":500})"},
      {"GetUserWinScore", F::Code, [] { return Show(GetUserWinScore(7)); }, kBase},
      {"GetGameSettleVideoList", F::Parsed, [] { return Show(GetGameSettleVideoList(7)); }, kBase},
      {"AwardGameSettleVideo", F::Whole, [] { return Show(AwardGameSettleVideo(7, 77)); },
       "{" BASE7 R"(,"SettleId":77})"},
      {"GetUserVitalityInfo", F::Whole, [] { return Show(GetUserVitalityInfo(7)); }, kBase,
       "corclient.GetUserVitalityInfo userId=7"},
      // Without arguments: empty Data.
      {"AgentConfigs", F::Whole, [] { return Show(AgentConfigs()); }, ""},
      {"AnnounceList", F::Whole, [] { return Show(AnnounceList()); }, ""},
      {"GetBattlePassPacks", F::Whole, [] { return Show(GetBattlePassPacks()); }, ""},
      {"GetChipWheelConfig", F::Data, [] { return Show(GetChipWheelConfig()); }, ""},
      {"GetGiftPacks", F::Whole, [] { return Show(GetGiftPacks()); }, ""},
      {"GetGrowthGiftPacks", F::Whole, [] { return Show(GetGrowthGiftPacks()); }, ""},
      {"GetWheelPrizes", F::Whole, [] { return Show(GetWheelPrizes()); }, ""},
      {"GetPrizeRecord", F::Whole, [] { return Show(GetPrizeRecord()); }, ""},
      {"GetRankAwardList", F::Whole, [] { return Show(GetRankAwardList()); }, ""},
      {"GetSigninWheelHistory", F::Data, [] { return Show(GetSigninWheelHistory()); }, ""},
      {"GetSlotScoreExchangeList", F::Data, [] { return Show(GetSlotScoreExchangeList()); }, ""},
  };
  return rows;
}

// Runs each row twice against the fake core service. The first call is answered and checked for
// its result, its debug line and the request received; the second is made to fail and checked for
// its result alone. Rows run one after another on the same fake, so what one row leaves behind has
// to be cleared or used up before the next.
TEST(CoreCommandTest, EveryCommandSendsItsNameAndRecord) {
  testkit::FakeCore core;
  // This answer and the texts in Expected belong together: RetCode 1 gives "code 1" and "success
  // true", and Data gives "data payload". A change here needs the same change there.
  core.SetDefault({.RetCode = 1, .Action = std::vector<std::string>{"x"}, .Data = "payload"});
  // A set, so that the three SubsidyGift rows count as one name when it is compared with the
  // served commands at the end.
  std::set<std::string> covered;
  for (const auto& row : Rows()) {
    SCOPED_TRACE(row.msg);
    // Noted before any check, so a row that is given up halfway still counts as covered and does
    // not cause a second, misleading failure at the end.
    covered.insert(row.msg);
    // The row before ended with a failed call of its own; without this the check for exactly one
    // call would count that one too.
    core.ClearCalls();
    {
      // Lives only in this block, so the log checks see the answered call and not what the failing
      // call further down writes.
      testkit::LogCapture logs;
      std::string shown = testkit::Await(row.call());
      // Parsed rows have no single expected text: ParseKeyword returns a string, so Show words it
      // as "data ", while the other two give "parsed". Their calls still run, and their request
      // and debug line are checked like the rest.
      if (row.form != Form::Parsed) {
        EXPECT_EQ(shown, Expected(row.form, true));
      }
      if (!row.debug.empty()) {
        // Exactly one line, at debug level. A command that logged the line twice, or at another
        // level, would fail here.
        EXPECT_EQ(logs.Count("[D]" + row.debug), 1);
      } else {
        // Looks for both spellings of the prefix, since the commands use both, and prints the
        // captured log when one turns up.
        EXPECT_EQ(logs.Count("coreclient") + logs.Count("corclient"), 0) << logs.Text();
      }
    }
    auto calls = core.Calls();
    // A fatal ASSERT would leave the whole test at the first bad row. This records the failure and
    // goes on with the next row, and it also keeps calls[0] from being read when no call arrived.
    if (calls.size() != 1) {
      ADD_FAILURE() << "calls received: " << calls.size();
      continue;
    }
    // The name travels twice, as the RPC method and as Msg inside the envelope, and the two have
    // to agree.
    EXPECT_EQ(calls[0].method, row.msg);
    EXPECT_EQ(calls[0].Msg, row.msg);
    EXPECT_EQ(calls[0].Data, row.data);

    // After a failed call: the zero value of the form.
    core.Fail(row.msg);
    // Calling the row again builds a new awaitable with the same arguments. For a Code row such as
    // GetSlotScore, "code 1" from the first run must now be "code 0".
    std::string shown = testkit::Await(row.call());
    if (row.form != Form::Parsed) {
      EXPECT_EQ(shown, Expected(row.form, false));
    }
  }
  // The table covers exactly the commands that the core service serves.
  const auto& served = testkit::FakeCore::Commands();
  // Works in both directions: a served command without a row fails the test, and so does a row
  // whose command the fake does not serve. Adding a command therefore means extending both lists.
  // Both sides are sets, so the order of the rows does not matter.
  EXPECT_EQ(covered, std::set<std::string>(served.begin(), served.end()));
}

}  // namespace
}  // namespace tidedeck::coreservice
