/*
 * Each struct here is plain data paired with a BOOST_DESCRIBE_STRUCT line listing its bases and
 * members, and that description is what lets generic code walk the fields by name. The two must be
 * changed together: a member left out of the list stays invisible to such code, and renaming or
 * reordering one alters the JSON. Requests about one user take the id and address from a shared
 * base, while a few stand alone and spell their own identity fields. Requests start out with
 * zeros, empty texts and null lists, so a caller sets just what its command needs. The last two
 * records describe replies instead.
 */
#pragma once
// Request and reply records of the core-service commands. A request travels as JSON text
// with every field written, keys as the field names in this order; an embedded record's
// fields (a leading base here) come first; lists not given are null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/coreservice/coupontask/coupontask.h"
#include "base/codec/record.h"

namespace tidedeck::coreservice {

using IdList = std::optional<std::vector<std::int64_t>>;
using TextList = std::optional<std::vector<std::string>>;

struct Request_base {
  // Derived records stay aggregates, so positional initialisation gives the base its own braces
  // first, as in AgentApply_req{{7, ip}, memo}. A field added to this base enters every derived
  // request, ahead of that request's own fields.
  std::int64_t UserId = 0;
  std::string IpAddress;
};
// The empty first parentheses mean "no base". The line has to stay in the struct's own namespace,
// because Boost.Describe finds the description by argument-dependent lookup.
BOOST_DESCRIBE_STRUCT(Request_base, (), (UserId, IpAddress))

struct AgentApply_req : Request_base {
  std::string Memo;
};
// Naming Request_base in the base list is what carries UserId and IpAddress into the description;
// with empty parentheses there, only Memo would be listed.
BOOST_DESCRIBE_STRUCT(AgentApply_req, (Request_base), (Memo))

struct AgentBind_req : Request_base {
  std::int64_t HigherUserId = 0;
};
BOOST_DESCRIBE_STRUCT(AgentBind_req, (Request_base), (HigherUserId))

struct Agent_req : Request_base {
  std::int64_t FromUserId = 0;
  // Both paging numbers default to 0 and are sent even when left alone, so an unset page size
  // travels as 0 rather than as a missing key.
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
// With user 7, page 1 and size 20 the keys come out as UserId 7, IpAddress "", FromUserId 0,
// PageIndex 1, PageSize 20.
BOOST_DESCRIBE_STRUCT(Agent_req, (Request_base), (FromUserId, PageIndex, PageSize))

struct AgentGroup_req : Request_base {
  std::int64_t Id = 0;
  std::string Name;
  std::string Url;
};
BOOST_DESCRIBE_STRUCT(AgentGroup_req, (Request_base), (Id, Name, Url))

struct Award_req : Request_base {
  std::int64_t ActiveId = 0;
  std::int64_t HallType = 0;
};
BOOST_DESCRIBE_STRUCT(Award_req, (Request_base), (ActiveId, HallType))

struct GrowthPackAward_req : Request_base {
  std::int64_t GrowthPackId = 0;
  std::int64_t Index = 0;
};
BOOST_DESCRIBE_STRUCT(GrowthPackAward_req, (Request_base), (GrowthPackId, Index))

struct BetList_req : Request_base {
  // Spelled GameID here but GameId in JackPot_req. The spelling is the JSON key, so the two cannot
  // be unified without changing what is sent.
  std::int64_t GameID = 0;
  std::int64_t Days = 0;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
  std::string BetZone;
};
BOOST_DESCRIBE_STRUCT(BetList_req, (Request_base), (GameID, Days, PageIndex, PageSize, BetZone))

struct GetGameCount_req : Request_base {
  std::int64_t GameID = 0;
};
BOOST_DESCRIBE_STRUCT(GetGameCount_req, (Request_base), (GameID))

struct SendBroadcast_req {
  // The record has no base, so no IpAddress is sent and the id's key is UserID. Deriving it from
  // Request_base would add a second id, UserId, next to this one.
  std::int64_t UserID = 0;
  std::int64_t GameID = 0;
  std::string Msg;
  std::int64_t Priority = 0;
  std::string Ext;
  std::int64_t Score = 0;
  std::string GameName;
  std::string NickName;
};
BOOST_DESCRIBE_STRUCT(SendBroadcast_req, (), (UserID, GameID, Msg, Priority, Ext, Score, GameName, NickName))

struct ChargeCard_Req : Request_base {
  std::string CardNo;
};
BOOST_DESCRIBE_STRUCT(ChargeCard_Req, (Request_base), (CardNo))

struct Chat_req {
  std::int64_t ChannelID = 0;
  std::int64_t SendUserID = 0;
  std::int64_t Vip = 0;
  std::string NickName;
  std::string FaceUrl;
  std::int64_t FaceId = 0;
  std::int64_t Sex = 0;
  std::int64_t RecvUserID = 0;
  std::string ChatMsg;
  // This is the record's own member, not the one from Request_base, so it is written tenth, after
  // ChatMsg, instead of second.
  std::string IpAddress;
  std::int64_t MsgType = 0;
  std::int64_t VipExpire = 0;
};
BOOST_DESCRIBE_STRUCT(Chat_req, (), (ChannelID, SendUserID, Vip, NickName, FaceUrl, FaceId, Sex, RecvUserID, ChatMsg,
                                     IpAddress, MsgType, VipExpire))

struct Chat_Msg_req : Request_base {
  std::int64_t ChannelID = 0;
};
BOOST_DESCRIBE_STRUCT(Chat_Msg_req, (Request_base), (ChannelID))

struct ChannelChat_req {
  std::int64_t From = 0;
  std::int64_t To = 0;
  std::string Message;
  std::int64_t MsgType = 0;
};
BOOST_DESCRIBE_STRUCT(ChannelChat_req, (), (From, To, Message, MsgType))

struct GetChannelChat_req {
  // Declared directly instead of through Request_base: the key is the same, but no IpAddress
  // follows it.
  std::int64_t UserId = 0;
  std::string ChannelKey;
  std::int64_t UserId2 = 0;
};
BOOST_DESCRIBE_STRUCT(GetChannelChat_req, (), (UserId, ChannelKey, UserId2))

struct AwardCouponTask_req : Request_base {
  std::int64_t UserTaskId = 0;
};
BOOST_DESCRIBE_STRUCT(AwardCouponTask_req, (Request_base), (UserTaskId))

struct UserExchange_req : Request_base {
  std::int64_t ExchangeId = 0;
  std::int64_t Num = 0;
  std::string Remark;
};
BOOST_DESCRIBE_STRUCT(UserExchange_req, (Request_base), (ExchangeId, Num, Remark))

struct UserExchangeHistory_req : Request_base {
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(UserExchangeHistory_req, (Request_base), (PageIndex, PageSize))

struct Friend_req : Request_base {
  std::int64_t TargetUserID = 0;
  std::string TargetNickName;
};
BOOST_DESCRIBE_STRUCT(Friend_req, (Request_base), (TargetUserID, TargetNickName))

struct Friend_Apply_req : Request_base {
  std::int64_t TargetUserID = 0;
  std::int64_t Apply = 0;
};
BOOST_DESCRIBE_STRUCT(Friend_Apply_req, (Request_base), (TargetUserID, Apply))

struct Friend_Status_req : Request_base {
  // An integer, so it is written as a number such as 1, not as true; IsDouble and IsSendMail work
  // the same way.
  std::int64_t IsOnline = 0;
  std::string ServerName;
};
BOOST_DESCRIBE_STRUCT(Friend_Status_req, (Request_base), (IsOnline, ServerName))

struct FriendRoomInvite_req : Request_base {
  std::string NickName;
  std::int64_t ToUserId = 0;
  std::int64_t RoomNo = 0;
};
BOOST_DESCRIBE_STRUCT(FriendRoomInvite_req, (Request_base), (NickName, ToUserId, RoomNo))

struct FriendBlack_req : Request_base {
  std::int64_t ToUserId = 0;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
  IdList ToUserIds;  // never given: null
};
BOOST_DESCRIBE_STRUCT(FriendBlack_req, (Request_base), (ToUserId, PageIndex, PageSize, ToUserIds))

struct SlotScore_req : Request_base {
  std::int64_t Param = 0;
};
BOOST_DESCRIBE_STRUCT(SlotScore_req, (Request_base), (Param))

struct JackPot_req : Request_base {
  std::int64_t GameId = 0;
  // A real bool, written as true or false, unlike the integer flags elsewhere in these requests.
  bool IsChipRoom = false;
};
BOOST_DESCRIBE_STRUCT(JackPot_req, (Request_base), (GameId, IsChipRoom))

struct JackPotModify_req : JackPot_req {
  std::int64_t Amount = 0;
  std::string Desc;
};
// Only the direct base is named; UserId and IpAddress arrive through JackPot_req's own
// description. The order is UserId, IpAddress, GameId, IsChipRoom, Amount, Desc.
BOOST_DESCRIBE_STRUCT(JackPotModify_req, (JackPot_req), (Amount, Desc))

// The keyword filter's request, and its reply decoded from the reply's Data.
struct KeyWord_req {
  std::string In;
  // The same record serves both directions, so a request also carries this field, as an empty text
  // unless it is set.
  std::string Out;
};
BOOST_DESCRIBE_STRUCT(KeyWord_req, (), (In, Out))

struct ReceiveNewUserGift_Req : Request_base {
  std::int64_t IsDouble = 0;
};
BOOST_DESCRIBE_STRUCT(ReceiveNewUserGift_Req, (Request_base), (IsDouble))

struct PrizeWheel_req : Request_base {
  std::string NickName;
  std::int64_t Times = 0;
};
BOOST_DESCRIBE_STRUCT(PrizeWheel_req, (Request_base), (NickName, Times))

struct RankList_req : Request_base {
  std::int64_t RankType = 0;
  std::int64_t Num = 0;
};
BOOST_DESCRIBE_STRUCT(RankList_req, (Request_base), (RankType, Num))

struct RankHistory_req : Request_base {
  std::string DateFlag;
};
BOOST_DESCRIBE_STRUCT(RankHistory_req, (Request_base), (DateFlag))

struct RankAward_req : Request_base {
  std::int64_t RankType = 0;
  std::int64_t DoubleFlag = 0;
};
BOOST_DESCRIBE_STRUCT(RankAward_req, (Request_base), (RankType, DoubleFlag))

struct Review_req : Request_base {
  std::string AppName;
};
BOOST_DESCRIBE_STRUCT(Review_req, (Request_base), (AppName))

struct Shop_req : Request_base {
  std::string Currency;
  std::int64_t ShopType = 0;
  std::string ProductID;
  // Independent of ProductID: setting the single id leaves this list null, and an engaged but
  // empty vector is a different value from null.
  TextList ProductIDs;
  std::int64_t Num = 0;
  std::int64_t PartnerId = 0;
  double Price = 0;
};
BOOST_DESCRIBE_STRUCT(Shop_req, (Request_base), (Currency, ShopType, ProductID, ProductIDs, Num, PartnerId, Price))

struct Request_SigninWheel : Request_base {
  std::int64_t UserGold = 0;
};
BOOST_DESCRIBE_STRUCT(Request_SigninWheel, (Request_base), (UserGold))

struct SpreadApply_req : Request_base {
  // An integer, so a code typed with leading zeros loses them: "0042" can only travel as 42.
  // CardNo in ChargeCard_Req is a text and keeps them.
  std::int64_t Code = 0;
};
BOOST_DESCRIBE_STRUCT(SpreadApply_req, (Request_base), (Code))

struct SpreadMember_req : Request_base {
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(SpreadMember_req, (Request_base), (PageIndex, PageSize))

struct SpreadGift_req : Request_base {
  std::int64_t FromUserID = 0;
};
BOOST_DESCRIBE_STRUCT(SpreadGift_req, (Request_base), (FromUserID))

struct Subsidy_req : Request_base {
  std::int64_t LowerAmount = 0;
  std::int64_t MaxTimes = 0;
  // Leave it disengaged to send null; assigning an empty vector sends an empty list instead.
  IdList CoolSeconds;
};
BOOST_DESCRIBE_STRUCT(Subsidy_req, (Request_base), (LowerAmount, MaxTimes, CoolSeconds))

struct Teacher_req : Request_base {
  std::int64_t TeacherId = 0;
  std::int64_t IsSendMail = 0;
};
BOOST_DESCRIBE_STRUCT(Teacher_req, (Request_base), (TeacherId, IsSendMail))

struct TeacherProfit_req : Request_base {
  std::int64_t Days = 0;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(TeacherProfit_req, (Request_base), (Days, PageIndex, PageSize))

struct TrackRecord_req : Request_base {
  std::string Level_1;
  std::string Level_2;
  std::string Level_3;
};
BOOST_DESCRIBE_STRUCT(TrackRecord_req, (Request_base), (Level_1, Level_2, Level_3))

struct UserWinAddScore_req : Request_base {
  std::int64_t Score = 0;
};
BOOST_DESCRIBE_STRUCT(UserWinAddScore_req, (Request_base), (Score))

struct AwardGameSettleVideo_req : Request_base {
  std::int64_t SettleId = 0;
};
BOOST_DESCRIBE_STRUCT(AwardGameSettleVideo_req, (Request_base), (SettleId))

// Reply of "GetUserCouponTask" (decoded from Data).
struct UserCouponTask_resp {
  bool Enabled = false;
  // Both optionals keep "not given" apart from "given but empty", so test them before
  // dereferencing, whatever Enabled says.
  std::optional<coupontask::BaseInfo> Info;
  std::optional<std::vector<coupontask::UserTask>> List;
};
BOOST_DESCRIBE_STRUCT(UserCouponTask_resp, (), (Enabled, Info, List))

// One entry of "GetGameSettleVideoList" (decoded from Data).
struct SettleVideoInfo_resp {
  std::int64_t SettleId = 0;
  std::int64_t GameID = 0;
  std::string ChineseName;
  std::int64_t LoseAmount = 0;
  std::int64_t MaxTimes = 0;
  std::int64_t SettleTimes = 0;
  std::int64_t MaxAmount = 0;
  std::int64_t SettleAmount = 0;
  // Held as the text that arrived; nothing here parses it or checks its format.
  std::string Crdate;
};
// For a reply these names are the keys looked up in the decoded text, so they must keep the
// sender's spelling, Crdate included.
BOOST_DESCRIBE_STRUCT(SettleVideoInfo_resp, (), (SettleId, GameID, ChineseName, LoseAmount, MaxTimes, SettleTimes,
                                                 MaxAmount, SettleAmount, Crdate))

}  // namespace tidedeck::coreservice
