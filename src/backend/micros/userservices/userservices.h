/*
 * Defines the records exchanged with the user services and declares the coroutine stubs that carry
 * them. Request and Response serve levels, the summary, country, decorations and switch levels;
 * mail, records and VIP have envelope pairs of their own, and a switch change has its own request.
 * Data records such as SysMail and VipInfo travel inside these envelopes. A caller awaits a stub
 * and gets one part of the reply, or a fallback after a failure. Kinds and states are plain
 * integers, so the compiler does not check them against the constants.
 */
#pragma once
// Client of the user services "userservices": levels, mail, record counters, the player
// summary, country, decorations, switches and VIP.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "base/codec/record.h"
#include "base/user/badge_position.h"
#include "base/user/decoration.h"
#include "base/utils/error.h"

namespace tidedeck::micros::userservices {

using ::tidedeck::user::BadgePosition;
using ::tidedeck::user::UserDecoration;
using item_inventory::ItemPack;

// Besides addressing the calls, this name is the failure-line prefix of the summary, country,
// decoration and switch level stubs.
inline constexpr const char* kService = "userservices";

// LoginAward of LevelBaseInfo.
inline constexpr std::int64_t Award_Invalid = 0, Award_Available = 1, Award_Received = 2, Award_Notify = 3;
// IsWhite of LevelBaseInfo.
inline constexpr std::int64_t WhiteList_Normal = 0, WhiteList_White = 1, WhiteList_Black = 2;
// Level privileges.
inline constexpr std::int64_t LevelPrivilege_Transfer = 0, LevelPrivilege_ShowGameHall = 1;
// Mail kinds and the Status of a SysMail.
inline constexpr std::int64_t MailType_sys = 0, MailType_service = 1, MailType_charge = 2;
// These states exclude each other and are not bit flags: 3 is Del, not Read and Gift together.
inline constexpr std::int64_t SysMail_Status_UnRead = 0, SysMail_Status_Read = 1, SysMail_Status_Gift = 2,
                              SysMail_Status_Del = 3;
// RecordId of a Record.
inline constexpr std::int64_t Record_MaxWin = 0, Record_LadderWinCount = 1, Record_KorvaloWinAllScore = 2,
                              Record_Project = 3;
// Switch kinds.
inline constexpr std::int64_t SwitchType_Watch = 0, SwitchType_Track = 1, SwitchType_Max = 2;
// Privilege of a VipPrivilege.
inline constexpr std::int64_t VipPrivilege_Invalid = 0, VipPrivilege_ExtraBankruptcy = 1,
                              VipPrivilege_ExtraExperience = 2, VipPrivilege_ExtraFriend = 3,
                              VipPrivilege_EntranceRemind = 4, VipPrivilege_PrivateRoomKick = 5,
                              VipPrivilege_ExtraGoldTransferCount = 6, VipPrivilege_ExtraDiamondTransferCount = 7;
// Codes of the daily VIP award.
inline constexpr std::int64_t VipAward_Success = 0, VipAward_Nonmember = 1, VipAward_ReceivedAward = 2,
                              VipAward_ConfigNotExist = 3, VipAward_NoReward = 4;
// PurchaseLimitType of a PurchaseLimit.
inline constexpr std::int64_t PurchaseLimit_none = 0, PurchaseLimit_daily = 1, PurchaseLimit_weekly = 2,
                              PurchaseLimit_monthly = 3;

// Data records.

struct SwitchInfo {
  // This is text, whereas the SwitchType_ constants are integers. Assigning one of them compiles,
  // because std::string accepts a char, but SwitchType_Track would store the character with code 1
  // and not the text "1".
  std::string SwitchType;
  std::int64_t SwitchStatus = 0;
};
// Boost.Describe knows just the members named here. A new field has to be added to this list as
// well as to the struct, or code that walks the description passes it over; the same holds for the
// other records below.
BOOST_DESCRIBE_STRUCT(SwitchInfo, (), (SwitchType, SwitchStatus))

struct SwitchLevel {
  std::string SwitchType;
  std::int64_t ShowLevel = 0;
  std::int64_t PopLevel = 0;
};
BOOST_DESCRIBE_STRUCT(SwitchLevel, (), (SwitchType, ShowLevel, PopLevel))

// A player's summary.
struct UserHotInfo {
  std::int64_t UserId = 0;
  std::string NickName;
  std::int64_t Vip = 0;
  std::string FaceUrl;
  std::int64_t FaceId = 0;
  std::int64_t Sex = 0;
  std::string UserWords;
  std::int64_t PrivateRoomCount = 0;
  // An optional list has two empty states: no value when the list is absent, and a present vector
  // without entries. Test it before iterating, since dereferencing an absent one is undefined
  // behaviour.
  std::optional<std::vector<UserDecoration>> Decorations;
  std::optional<std::vector<SwitchInfo>> Switches;
  std::string Currency;
  std::int64_t Gold = 0;
  std::int64_t VipPoint = 0;
  std::int64_t VipExpire = 0;
  std::optional<std::vector<BadgePosition>> Badges;
  std::int64_t Charm = 0;
  std::int64_t Diamond = 0;

  std::int64_t GetUserGold() const { return Gold; }
};
BOOST_DESCRIBE_STRUCT(UserHotInfo, (), (UserId, NickName, Vip, FaceUrl, FaceId, Sex, UserWords, PrivateRoomCount,
                                        Decorations, Switches, Currency, Gold, VipPoint, VipExpire, Badges, Charm,
                                        Diamond))
inline codec::Tags CodecTags(const UserHotInfo*) {
  // Just these three are left out when empty; a Gold of 0, for example, is still written.
  return codec::Tags().OmitEmpty(&UserHotInfo::UserWords, &UserHotInfo::PrivateRoomCount, &UserHotInfo::Decorations);
}

// One counter of a player. GetUserRecordList passes the list on in the order of the reply and does
// not merge entries with equal RecordId.
struct Record {
  std::int64_t RecordId = 0;
  std::int64_t Count = 0;
};
BOOST_DESCRIBE_STRUCT(Record, (), (RecordId, Count))

struct LevelBaseInfo {
  std::int64_t Level = 0;
  std::int64_t Experience = 0;
  // Holds three values in spite of its name. WhiteList_Black is 2, so a plain truth test would
  // treat blacklisted and whitelisted players alike; compare with the constants.
  std::int64_t IsWhite = 0;  // WhiteList_
  bool IsFacebook = false;
  // The default 0 is Award_Invalid, which GetUserLevel also gives when no reply was decoded.
  std::int64_t LoginAward = 0;  // Award_
  bool IsAdd = false;
};
BOOST_DESCRIBE_STRUCT(LevelBaseInfo, (), (Level, Experience, IsWhite, IsFacebook, LoginAward, IsAdd))

struct SysMail {
  std::int64_t Id = 0;
  std::string Title;
  std::string Content;
  // A new SysMail starts at 0, which is SysMail_Status_UnRead, so the sender need not set it.
  std::int64_t Status = 0;  // SysMail_Status_
  std::string SourceName;
  std::int64_t Crdate = 0;  // Unix seconds
  // The packs attached to this mail; those that UpdateSysMail returns come from Items of
  // Response_mail instead.
  std::optional<std::vector<ItemPack>> Tools;
};
BOOST_DESCRIBE_STRUCT(SysMail, (), (Id, Title, Content, Status, SourceName, Crdate, Tools))

struct UserMail {
  std::int64_t Id = 0;
  std::string Title;
  std::int64_t FromUserId = 0;
  std::int64_t ToUserId = 0;
  std::string Content;
  // A user mail knows just read or unread, whereas a SysMail has the four SysMail_Status_ values.
  bool IsRead = false;
  std::int64_t Crdate = 0;
  std::int64_t OpUserId = 0;
  std::string OpUserName;
};
BOOST_DESCRIBE_STRUCT(UserMail, (), (Id, Title, FromUserId, ToUserId, Content, IsRead, Crdate, OpUserId, OpUserName))

struct UserVip {
  std::int64_t Level = 0;
  std::int64_t Point = 0;
  std::int64_t Expire = 0;  // Unix seconds
  std::int64_t DailyPackageClaimDay = 0;

  // True while the current second is before Expire.
  bool IsVip() const;
  // Taking the time as an argument lets one clock reading serve several checks. Expire itself is
  // excluded: with Expire 1000, a now of 999 gives true and 1000 gives false. The default Expire
  // of 0 is false for every now from 0 on.
  bool IsVipAt(std::int64_t now) const { return now < Expire; }
};
BOOST_DESCRIBE_STRUCT(UserVip, (), (Level, Point, Expire, DailyPackageClaimDay))

struct VipPrivilege {
  std::int64_t Privilege = 0;  // VipPrivilege_
  std::int64_t Param = 0;
};
BOOST_DESCRIBE_STRUCT(VipPrivilege, (), (Privilege, Param))
inline codec::Tags CodecTags(const VipPrivilege*) {
  // JSON uses the short keys, so privilege 3 with Param 20 becomes {"pid":3,"p":20}. Readers of
  // the GetVipList text depend on these keys.
  return codec::Tags().Json(&VipPrivilege::Privilege, "pid").Json(&VipPrivilege::Param, "p");
}

struct VipInfo {
  std::int64_t Level = 0;
  std::int64_t Point = 0;
  std::optional<std::vector<VipPrivilege>> Privileges;
  std::optional<std::vector<ItemPack>> DailyPackage;
  // Boost.Describe takes the member name as it is spelled, so respelling it would change the name
  // that the codec sees.
  std::optional<std::vector<ItemPack>> UpgragePackage;

  // The Param of the first privilege of that type; 0 when there is none.
  std::int64_t GetPrivilegeParam(std::int64_t privilege_type) const {
    // The list may be absent, hence the test before the loop. With the entries (3, 20) and (3,
    // 50), a lookup of 3 gives 20, because the first match wins.
    if (Privileges)
      for (const auto& p : *Privileges)
        if (p.Privilege == privilege_type) return p.Param;
    // A matching entry can hold Param 0 too, so a result of 0 does not prove that the privilege is
    // missing.
    return 0;
  }
};
BOOST_DESCRIBE_STRUCT(VipInfo, (), (Level, Point, Privileges, DailyPackage, UpgragePackage))

struct PurchaseLimit {
  // The default is PurchaseLimit_none. Being 0, it is left out of the encoding, as is a count of
  // 0.
  std::int64_t PurchaseLimitType = 0;  // PurchaseLimit_
  std::int64_t PurchaseLimitCount = 0;
};
BOOST_DESCRIBE_STRUCT(PurchaseLimit, (), (PurchaseLimitType, PurchaseLimitCount))
inline codec::Tags CodecTags(const PurchaseLimit*) { return codec::Tags().OmitEmptyAll(); }

struct PurchasePackage {
  std::int64_t PackageId = 0;
  std::string Name;
  std::string Desc;
  std::string ProductId;
  double Price = 0;
  std::optional<std::vector<ItemPack>> Items;
  // The member has the name of its type, so the type is written in full; a bare PurchaseLimit
  // would change its meaning within the struct.
  codec::Embed<::tidedeck::micros::userservices::PurchaseLimit> PurchaseLimit;
  bool BuyAble = false;
};
BOOST_DESCRIBE_STRUCT(PurchasePackage, (), (PackageId, Name, Desc, ProductId, Price, Items, PurchaseLimit, BuyAble))

// Envelopes: one request and one reply record per area.

struct Request {
  // One record serves many methods: a stub sets the fields that its method needs and leaves the
  // others at their defaults. The stubs use designated initialisers, which C++20 wants in
  // declaration order, so moving Currency above CountryName would stop SaveCountry from compiling.
  std::int64_t UserId = 0;
  std::string Name;
  std::string CountryName;
  std::string Currency;
  std::int64_t Point = 0;
  std::int64_t Level = 0;
  std::int64_t GameId = 0;
  std::int64_t Score = 0;
  std::int64_t DecorationType = 0;
  std::int64_t ItemId = 0;
  std::int64_t TaskID = 0;
  std::int64_t Status = 0;
  std::int64_t Charm = 0;
  std::int64_t Exp = 0;
  std::optional<std::vector<std::int64_t>> UserIds;
};
BOOST_DESCRIBE_STRUCT(Request, (), (UserId, Name, CountryName, Currency, Point, Level, GameId, Score, DecorationType,
                                    ItemId, TaskID, Status, Charm, Exp, UserIds))

struct Response {
  // Shared by several methods, so which fields carry meaning depends on the call: LockCountry
  // reads RetCode, SaveCountry reads Data and SetUserDecoration reads Success.
  std::int64_t RetCode = 0;
  std::string Data;
  std::optional<UserHotInfo> UserInfo;
  bool Success = false;
  std::int64_t Level = 0;
  std::int64_t Point = 0;
  std::int64_t Param = 0;
  // Not optional, unlike UserInfo: when the reply has no level data the zeros remain and look like
  // a real level 0.
  LevelBaseInfo LevelBase;
  std::optional<std::vector<std::int64_t>> SwitchList;
  std::optional<std::vector<UserHotInfo>> UserInfos;
  std::optional<std::vector<SwitchLevel>> SwitchLevelList;
};
BOOST_DESCRIBE_STRUCT(Response, (), (RetCode, Data, UserInfo, Success, Level, Point, Param, LevelBase, SwitchList,
                                     UserInfos, SwitchLevelList))

struct Request_mail {
  // The order of the fields matters as in Request: SendUserMail names UserId, Title, Content and
  // Image in this sequence, and UpdateSysMail names UserId, MailId and Status.
  std::string Name;
  std::int64_t UserId = 0;
  std::string Title;
  std::string Content;
  std::string Image;
  std::int64_t MailId = 0;
  // Set by SendSysMail alone; the other mail stubs leave it absent.
  std::optional<SysMail> SysMailOne;
  std::int64_t Status = 0;
};
BOOST_DESCRIBE_STRUCT(Request_mail, (), (Name, UserId, Title, Content, Image, MailId, SysMailOne, Status))

struct Response_mail {
  // UpdateAllSysMail marshals this record whole, so a field added here also reaches the text that
  // it returns.
  std::string Data;
  bool Success = false;
  std::int64_t RetCode = 0;
  std::optional<std::vector<UserMail>> UserMails;
  std::optional<std::vector<SysMail>> SysMails;
  std::optional<SysMail> SysMailOne;
  std::optional<std::vector<ItemPack>> Items;
};
BOOST_DESCRIBE_STRUCT(Response_mail, (), (Data, Success, RetCode, UserMails, SysMails, SysMailOne, Items))

struct Request_record {
  // GetUserRecordList sets UserId alone. RecordId then goes out as 0, which is also the value of
  // Record_MaxWin, so it is no filter there.
  std::int64_t UserId = 0;
  std::int64_t RecordId = 0;
  std::int64_t Count = 0;
};
BOOST_DESCRIBE_STRUCT(Request_record, (), (UserId, RecordId, Count))

struct Response_record {
  std::string Data;
  bool Success = false;
  // Absent when the reply has no list; GetUserRecordList passes that state on after a good call.
  std::optional<std::vector<Record>> RecordList;
};
BOOST_DESCRIBE_STRUCT(Response_record, (), (Data, Success, RecordList))

struct Request_vip {
  // The helper behind the VIP stubs fills in UserId and leaves the other fields at their defaults.
  std::string ProductId;
  std::int64_t PrivilegeType = 0;
  std::int64_t PurchaseSeconds = 0;
  std::int64_t Point = 0;
  std::int64_t UserId = 0;
  std::int64_t Level = 0;
  std::string Name;
  std::int64_t ToUserId = 0;
};
BOOST_DESCRIBE_STRUCT(Request_vip, (), (ProductId, PrivilegeType, PurchaseSeconds, Point, UserId, Level, Name,
                                        ToUserId))

// The VIP reply (the platform spells it so).
struct Reponse_vip {
  std::int64_t Value = 0;
  // The default 0 equals VipAward_Success, so CheckDailyAward gives Success along with it.
  std::int64_t Code = 0;
  std::string Data;
  bool Success = false;
  // The full type names are needed because the members UserVip and VipInfo reuse them; VipList
  // needs one too, as it also refers to VipInfo.
  std::optional<::tidedeck::micros::userservices::UserVip> UserVip;
  std::optional<std::vector<::tidedeck::micros::userservices::VipInfo>> VipList;
  std::optional<::tidedeck::micros::userservices::VipInfo> VipInfo;
  std::optional<std::vector<PurchasePackage>> PurchasePackages;
};
BOOST_DESCRIBE_STRUCT(Reponse_vip, (), (Value, Code, Data, Success, UserVip, VipList, VipInfo, PurchasePackages))

struct Request_Switch {
  std::int64_t UserId = 0;
  // Written in full for the same reason as PurchaseLimit in PurchasePackage.
  codec::Embed<::tidedeck::micros::userservices::SwitchInfo> SwitchInfo;
};
BOOST_DESCRIBE_STRUCT(Request_Switch, (), (UserId, SwitchInfo))

// The stubs. A failed call gives the zero value or the fixed value said; "as received" marks
// results that are the reply's fields also after a failure (what part of a reply was decoded,
// else zero).

// Levels.
boost::asio::awaitable<std::string> GetLevelList(Error* call_error = nullptr);
// As received.
boost::asio::awaitable<LevelBaseInfo> GetUserLevel(std::int64_t user_id, Error* call_error = nullptr);
// (Success, RetCode), as received.
boost::asio::awaitable<std::pair<bool, std::int64_t>> LoginAward(std::int64_t user_id, Error* call_error = nullptr);

// Mail and records.
using MailsResult = std::pair<std::int64_t, std::optional<std::vector<UserMail>>>;  // (RetCode, UserMails)
// The RetCode is 0 after a failed call as well, so a 0 alone does not confirm the sending.
boost::asio::awaitable<MailsResult> SendUserMail(std::int64_t user_id, std::string title, std::string content,
                                                 std::string img, Error* call_error = nullptr);
boost::asio::awaitable<MailsResult> GetUserMails(std::int64_t user_id, std::int64_t mail_id,
                                                 Error* call_error = nullptr);
// The mail is taken by value and moved into the request; a caller that is done with it can move it
// in and save a copy. The result is true only if the call worked and the reply says Success.
boost::asio::awaitable<bool> SendSysMail(std::int64_t user_id, SysMail mail, Error* call_error = nullptr);
boost::asio::awaitable<std::optional<std::vector<SysMail>>> GetSysMails(std::int64_t user_id, std::int64_t sys_msg_id,
                                                                       Error* call_error = nullptr);
// (RetCode, Items).
boost::asio::awaitable<std::pair<std::int64_t, std::optional<std::vector<ItemPack>>>> UpdateSysMail(
    std::int64_t user_id, std::int64_t sys_msg_id, std::int64_t status, Error* call_error = nullptr);
// Gives the reply's RetCode, uninterpreted.
boost::asio::awaitable<std::int64_t> DelSysMail(std::int64_t user_id, std::int64_t sys_msg_id,
                                                Error* call_error = nullptr);
// The JSON text of the whole reply, as received.
boost::asio::awaitable<std::string> UpdateAllSysMail(std::int64_t user_id, Error* call_error = nullptr);
// A present, empty list after a failed call.
boost::asio::awaitable<std::optional<std::vector<Record>>> GetUserRecordList(std::int64_t user_id,
                                                                            Error* call_error = nullptr);

// The player summary.
boost::asio::awaitable<std::optional<UserHotInfo>> GetUserInfo(std::int64_t user_id, Error* call_error = nullptr);
// "1" when saved; "0" after a failed call.
boost::asio::awaitable<std::string> SaveCountry(std::int64_t user_id, std::string country_name, std::string currency,
                                                Error* call_error = nullptr);
// A number, unlike the text of SaveCountry: the reply's RetCode, or 0 after a failed call.
boost::asio::awaitable<std::int64_t> LockCountry(std::int64_t user_id, std::string currency,
                                                 Error* call_error = nullptr);
// One-way: the profile changed in the account database.
boost::asio::awaitable<void> UpdateUserInfo(std::int64_t user_id, Error* call_error = nullptr);
// A false does not tell a failed call from a reply without Success.
boost::asio::awaitable<bool> SetUserDecoration(std::int64_t user_id, std::int64_t decoration_type,
                                               std::int64_t item_id, Error* call_error = nullptr);
// One-way.
boost::asio::awaitable<void> ChangeSwitchStatus(std::int64_t user_id, SwitchInfo switch_info,
                                                Error* call_error = nullptr);
// Names no user, so the same request goes out for everybody.
boost::asio::awaitable<std::optional<std::vector<SwitchLevel>>> GetSwitchLevelInfo(Error* call_error = nullptr);

// VIP.
// The JSON text of the reply's UserVip; "" when it has none.
boost::asio::awaitable<std::string> GetUserVip(std::int64_t user_id, Error* call_error = nullptr);
// The reply's UserVip (same method as GetUserVip).
boost::asio::awaitable<std::optional<UserVip>> GetUserVipInfo(std::int64_t user_id, Error* call_error = nullptr);
// The JSON text of the reply's VipList; "" when it has none.
boost::asio::awaitable<std::string> GetVipList(Error* call_error = nullptr);
// The JSON text of the reply's PurchasePackages; "" when it has none.
boost::asio::awaitable<std::string> GetPurchasePackageList(std::int64_t user_id, Error* call_error = nullptr);
// (Success, Code); (false, -1) after a failed call.
boost::asio::awaitable<std::pair<bool, std::int64_t>> CheckDailyAward(std::int64_t user_id,
                                                                      Error* call_error = nullptr);
// "ok" when the call worked (the reply is not read), "fail" otherwise.
boost::asio::awaitable<std::string> GiftDailyAward(std::int64_t user_id, Error* call_error = nullptr);

}  // namespace tidedeck::micros::userservices
