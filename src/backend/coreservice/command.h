#pragma once
// The core service's commands, one operation per command and named like it. Each fills the
// command's request record (records.h) from its arguments, sends it as JSON text through
// DoRequest and gives one of these reply forms:
//   Response      the reply as it came (callers test RetCode == 1 themselves);
//   std::int64_t  the reply's RetCode (an amount or a score for some);
//   bool          RetCode == 1;
//   std::string   the reply's Data;
//   void          nothing.
// After a failed call these are the zero Response, 0, false and "".
//
//   auto resp = co_await coreservice::GetFriendList(user_id);
//   if (resp.RetCode != 1) log::Debug("getFriendList failed %v", resp.Data);

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "backend/coreservice/client.h"
#include "backend/coreservice/records.h"

namespace tidedeck::coreservice {

namespace asio = boost::asio;
using std::int64_t;
using std::string;

// Player presence.
asio::awaitable<Response> OnUserEnter(int64_t userId, string ipAddress);
asio::awaitable<Response> OnUserExit(int64_t userId);

// Agents.
asio::awaitable<Response> AgentApply(int64_t userId, string memo);
asio::awaitable<Response> AgentBind(int64_t userId, int64_t higherUserId, string ipAddress);
asio::awaitable<Response> AgentInfo(int64_t userId);
asio::awaitable<Response> AgentMembers(int64_t userId, int64_t pageIndex, int64_t pageSize);
asio::awaitable<Response> AgentStat(int64_t userId, int64_t pageIndex, int64_t pageSize);
asio::awaitable<Response> AgentCommissionLog(int64_t userId, int64_t fromUserId, int64_t pageIndex, int64_t pageSize);
asio::awaitable<Response> AgentCommissionToAmount(int64_t userId, string ipAddress);
asio::awaitable<Response> AgentGetGroup(int64_t userId);
asio::awaitable<Response> AgentUpdateGroup(int64_t userId, int64_t id, string name, string url);
asio::awaitable<Response> AgentConfigs();

// Awards, battle pass, bets, broadcast, recharge card.
asio::awaitable<Response> SendAward(int64_t userId, int64_t activeId, int64_t hallType, string ipAddress);
asio::awaitable<Response> GetUserBattlePass(int64_t userId);
asio::awaitable<Response> UserAwardBattlePass(int64_t userId, int64_t packId, int64_t index);
asio::awaitable<Response> GetBattlePassPacks();
asio::awaitable<Response> BetList(int64_t userId, int64_t gameId, int64_t days, int64_t pageIndex, int64_t pageSize,
                                  string betZone);
asio::awaitable<Response> GameHistory(int64_t userId, int64_t pageIndex, int64_t pageSize);
asio::awaitable<Response> GetGameCount(int64_t userId, int64_t gameId);
asio::awaitable<Response> SendGameWinBroadcast(int64_t userId, string userName, int64_t score, int64_t gameId,
                                               string gameName);
asio::awaitable<Response> UseRechargeCard(int64_t userId, string cardNo);

// Chat and announcements.
asio::awaitable<bool> SendChatMsg(int64_t channelID, int64_t userId, int64_t faceId, int64_t sex, int64_t vipLevel,
                                  int64_t recvID, string nickName, string faceUrl, string chatMsg, string ipAddress,
                                  int64_t msgType, int64_t vipExpire);
asio::awaitable<string> GetChatMsg(int64_t userId, int64_t channelID);
asio::awaitable<string> SendChannelChat(int64_t from, int64_t to, string message, int64_t msgType);
asio::awaitable<string> GetChannelChat(string channelKey, int64_t userId);
asio::awaitable<string> GetChannelInfo(string channelKey);
asio::awaitable<void> ClearChannelHistory(string channelKey, int64_t userId);
asio::awaitable<Response> AnnounceList();

// Coupon tasks and exchange.
// The player's coupon tasks; the zero record after a failed call or a reply that is no JSON
// ("command_coupontask.GetUserCouponTask unmarshal fail %v" at error level).
asio::awaitable<UserCouponTask_resp> GetUserCouponTask(int64_t userId);
asio::awaitable<Response> AwardCouponTask(int64_t userId, int64_t userTaskId);
asio::awaitable<Response> UpdateCouponTaskTmpLimit(int64_t userId);
asio::awaitable<Response> GetExchangeList(int64_t userId);
asio::awaitable<Response> UserExchange(int64_t userId, int64_t exchangeId, int64_t num, string remark);
asio::awaitable<Response> GetExchangeHistory(int64_t userId, int64_t pageIndex, int64_t pageSize);

// Friends.
asio::awaitable<Response> GetSearchUserinfo(int64_t userId, int64_t targetUserID, string targetNickName);
asio::awaitable<Response> GetSearchUserList(int64_t userId, int64_t targetUserID, string targetNickName);
asio::awaitable<Response> GetFriendList(int64_t userId);
asio::awaitable<Response> FriendVerifyList(int64_t userId);
asio::awaitable<Response> FriendApply(int64_t userId, int64_t targetUserID);
asio::awaitable<Response> DelFriend(int64_t userId, int64_t targetUserID);
asio::awaitable<Response> FriendHandleApply(int64_t userId, int64_t targetUserID, int64_t apply);
asio::awaitable<Response> FriendGiveGift(int64_t userId, int64_t targetUserID);
asio::awaitable<Response> FriendGetGift(int64_t userId, int64_t targetUserID, string ipAddress);
asio::awaitable<Response> FriendSetUserStatus(int64_t userId, int64_t isOnline, string serverName);
asio::awaitable<Response> FriendRoomInvite(int64_t userId, string nickName, int64_t toUserId, int64_t roomNo);
asio::awaitable<Response> FriendGetRoomInviteList(int64_t userId);
asio::awaitable<Response> FriendRoomInviteInvalid(int64_t userId, int64_t roomNo);
asio::awaitable<Response> GetMaxFriendCount(int64_t userId);
asio::awaitable<string> FriendGetPotentialList(int64_t userId);
asio::awaitable<string> FriendGetBlackList(int64_t userId, int64_t pageIndex, int64_t pageSize);
asio::awaitable<Response> FriendAddBlack(int64_t userId, int64_t toUserId);
asio::awaitable<Response> FriendDelBlack(int64_t userId, int64_t toUserId);

// Gift packs, chip wheel, jackpots, keyword filter.
asio::awaitable<Response> GetBuyableGiftPacks(int64_t userId);
asio::awaitable<Response> GetUserGrowthTerms(int64_t userId);
asio::awaitable<Response> UserAwardTerm(int64_t userId, int64_t packId, int64_t index);
asio::awaitable<Response> GetGiftPacks();
asio::awaitable<Response> GetGrowthGiftPacks();
asio::awaitable<int64_t> ChipWheel(int64_t userId, int64_t bet, string ipAddress);
asio::awaitable<string> GetChipWheelHistory(int64_t userId);
asio::awaitable<string> GetChipWheelConfig();
// The pool's amount (RetCode); 0 after a failed call, which call_error tells from an answer.
asio::awaitable<int64_t> GetJackpotAmount(int64_t gameId, bool isChipRoom, Error* call_error = nullptr);
asio::awaitable<int64_t> ModifyJackpot(int64_t amount, int64_t gameId, int64_t userId, string desc, bool isChipRoom,
                                       Error* call_error = nullptr);
// The text as the core service's filter gives it back; "" when the filter gave no answer
// ("coreParseKeyword unmarshal failed %v" at error level).
asio::awaitable<string> ParseKeyword(string in);

// Monthly cards, new-player gifts, prize wheel, purchases.
asio::awaitable<Response> MonthlyCardSysInfo();
asio::awaitable<Response> MonthlyCardUserInfo(int64_t userId);
asio::awaitable<Response> MonthlyCardGift(int64_t userId);
asio::awaitable<Response> WeekCardGift(int64_t userId);
asio::awaitable<Response> GetNewUserGiftInfo(int64_t userId);
asio::awaitable<Response> ReceiveNewUserGift(int64_t userId, int64_t isDouble);
asio::awaitable<Response> GetNewYearGiftInfo(int64_t userId);
asio::awaitable<Response> ReceiveNewYearGift(int64_t userId, int64_t isDouble);
asio::awaitable<Response> DoWheel(int64_t userId, int64_t times, string nickName, string ipAddress);
asio::awaitable<Response> GetWheelTimes(int64_t userId);
asio::awaitable<Response> GetWheelPrizes();
asio::awaitable<Response> GetPrizeRecord();
asio::awaitable<Response> PurchaseInfo(int64_t userId);
asio::awaitable<Response> PurchaseBet(int64_t userId, string ipAddress);

// Ranks, red points, reviews.
asio::awaitable<Response> GetRankList(int64_t userId, int64_t rankType, int64_t num);
asio::awaitable<Response> RankHistoryList(int64_t userId, string dateFlag);
asio::awaitable<Response> RankAward(int64_t userId, int64_t rankType, int64_t doubleFlag);
asio::awaitable<Response> GetRankAwardList();
asio::awaitable<Response> CheckRedPoint(int64_t userId);
asio::awaitable<Response> ReviewGetInfo(int64_t userId, string appName);
asio::awaitable<Response> ReviewGift(int64_t userId, string appName, string ipAddress);

// Shop.
asio::awaitable<Response> GetShopListByUserId(int64_t shopType, int64_t userId, int64_t partnerId);
asio::awaitable<Response> Recharge(int64_t userId, string productId);
asio::awaitable<Response> Exchange(int64_t userId, string productId);
asio::awaitable<Response> ExchangeInBulk(int64_t userId, TextList productIds);
asio::awaitable<Response> SendFirstChargeItem(int64_t userId);

// Sign-in wheel, slot score, spread.
asio::awaitable<string> GetSigninWheelInfo(int64_t userId);
asio::awaitable<string> DoSigninWheel(int64_t userId, string ipAddress, int64_t userGold);
asio::awaitable<string> GetSigninWheelHistory();
asio::awaitable<int64_t> AddSlotScore(int64_t userId, int64_t score);
// The player's slot score (RetCode).
asio::awaitable<int64_t> GetSlotScore(int64_t userId);
asio::awaitable<bool> SlotScoreExchange(int64_t userId, int64_t productId);
asio::awaitable<string> GetSlotScoreExchangeHistory(int64_t userId);
asio::awaitable<string> GetSlotScoreExchangeList();
asio::awaitable<Response> SpreadApply(int64_t userId, int64_t code);
asio::awaitable<Response> SpreadMembers(int64_t code, int64_t pageIndex, int64_t pageSize);
asio::awaitable<Response> SpreadGift(int64_t code, int64_t fromUserID);

// Subsidy, return gift, teachers, tracking, wins, settlement videos, vitality.
asio::awaitable<Response> SubsidyGetInfo(int64_t userId, int64_t lowerAmount, int64_t maxTimes);
asio::awaitable<Response> SubsidyGift(int64_t userId, int64_t lowerAmount, int64_t maxTimes, IdList coolSeconds);
asio::awaitable<Response> SubsidyGiftChip(int64_t userId, int64_t lowerAmount, string ipAddress);
asio::awaitable<Response> GiftReturnAward(int64_t userId);
asio::awaitable<Response> TeacherRegister(int64_t userId);
asio::awaitable<Response> TeacherInfo(int64_t teacherId);
asio::awaitable<Response> BindTeacher(int64_t studentId, int64_t teacherId, int64_t isSendMail);
asio::awaitable<Response> Students(int64_t teacherId);
asio::awaitable<Response> TeacherProfitList(int64_t teacherId, int64_t days, int64_t pageIndex, int64_t pageSize);
asio::awaitable<Response> TrackRecord(int64_t userId, string level_1, string level_2, string level_3);
asio::awaitable<Response> AddUserWinScore(int64_t userId, int64_t score);
// The player's win score (RetCode).
asio::awaitable<int64_t> GetUserWinScore(int64_t userId);
// The player's settlement videos, latest Crdate first (equal dates keep the reply's order);
// what decoded before an error ("commond_video.GetGameSettleVideoList unmarshal fail %v").
asio::awaitable<std::vector<SettleVideoInfo_resp>> GetGameSettleVideoList(int64_t userId);
asio::awaitable<Response> AwardGameSettleVideo(int64_t userId, int64_t settleId);
asio::awaitable<Response> GetUserVitalityInfo(int64_t userId);

}  // namespace tidedeck::coreservice
