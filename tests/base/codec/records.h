/*
 * Declares plain structs and lists their members again in BOOST_DESCRIBE_STRUCT, which lets code
 * walk them by name. Some have a CodecTags overload beside them; it takes a pointer to the struct
 * merely to be chosen by type and returns the options for its members. Structs nest through
 * codec::Embed, optionals and vectors, and an inner struct is declared ahead of the one that holds
 * it. A member added to a struct must also go into its describe list, or reflection will not see
 * it.
 */
#pragma once
// Records of the platform's contracts used by the codec tests, declared as the services' own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/codec/value.h"
#include "base/redis/channel.h"

namespace tidedeck::codectest {

namespace platformconfig {
// The ladderservice and matches namespaces declare a Request of their own with other members, so
// the namespace is what tells them apart.
struct Request {
  std::string Name;
  std::string Value;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, Value))
}  // namespace platformconfig

namespace dbengine {
struct ResponseRs {
  // The outer optional keeps "no value" apart from "zero rows". A row itself has no such third
  // state: it is at least an empty vector.
  std::optional<std::vector<std::vector<codec::Value>>> Data;
};
BOOST_DESCRIBE_STRUCT(ResponseRs, (), (Data))
}  // namespace dbengine

namespace item {
// OmitEmptyAll covers the struct as a whole, so a member added later falls under the same option
// without a change to CodecTags.
struct ItemPack {
  std::int64_t ItemId = 0;
  std::int64_t Count = 0;
  std::int64_t Day = 0;
};
BOOST_DESCRIBE_STRUCT(ItemPack, (), (ItemId, Count, Day))
inline codec::Tags CodecTags(const ItemPack*) { return codec::Tags().OmitEmptyAll(); }
}  // namespace item

namespace task {
struct TaskScope {
  // GameNames and GameName are separate members: an optional list here, a single string below.
  std::optional<std::vector<std::string>> GameNames;
  std::string GameName;
  std::string RankCrdate;
};
BOOST_DESCRIBE_STRUCT(TaskScope, (), (GameNames, GameName, RankCrdate))
inline codec::Tags CodecTags(const TaskScope*) { return codec::Tags().OmitEmptyAll(); }

struct Task_Period {
  std::int64_t Start = 0;
  std::int64_t Duration = 0;
};
BOOST_DESCRIBE_STRUCT(Task_Period, (), (Start, Duration))
inline codec::Tags CodecTags(const Task_Period*) { return codec::Tags().OmitEmptyAll(); }

// Its own tags name PreTask alone, while both embedded structs mark themselves as a whole.
// Duration occurs here and again inside Task_Period, so one record holds that name at two depths.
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
  std::optional<std::vector<item::ItemPack>> Awards;
  std::string Extra;
  // The member has the same name as its type. Spelling the type from the global namespace keeps
  // its lookup out of the class scope, where the plain name would change its meaning once the
  // member is declared.
  codec::Embed<::tidedeck::codectest::task::Task_Period> Task_Period;
  codec::Embed<::tidedeck::codectest::task::TaskScope> TaskScope;
};
BOOST_DESCRIBE_STRUCT(Task, (), (Id, Scene, Title, Desc, Action, Target, Repeatable, Duration, PreTask, Awards,
                                 Extra, Task_Period, TaskScope))
inline codec::Tags CodecTags(const Task*) { return codec::Tags().OmitEmpty(&Task::PreTask); }
}  // namespace task

namespace ladderservice {
struct GameRoomInfo {
  std::int64_t GameId = 0;
  std::int64_t BaseScore = 0;
  std::int64_t MinGold = 0;
  std::int64_t MaxGold = 0;
  std::int64_t AdditionalPercent = 0;
  std::string ServerAddr;
  std::string RoomName;
  std::string GameRule;
};
BOOST_DESCRIBE_STRUCT(GameRoomInfo, (),
                      (GameId, BaseScore, MinGold, MaxGold, AdditionalPercent, ServerAddr, RoomName, GameRule))

struct Request {
  std::string Name;
  std::int64_t UserId = 0;
  std::int64_t GameId = 0;
  std::int64_t Score = 0;
  std::string ServerAddr;
  // GameId and ServerAddr are members of this struct and of the embedded GameRoomInfo too, so a
  // test value can set the two depths differently.
  codec::Embed<::tidedeck::codectest::ladderservice::GameRoomInfo> GameRoomInfo;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId, GameId, Score, ServerAddr, GameRoomInfo))

struct LadderInfo {
  std::int64_t Ladder = 0;
  std::int64_t Level = 0;
  std::int64_t Star = 0;
};
BOOST_DESCRIBE_STRUCT(LadderInfo, (), (Ladder, Level, Star))

struct UserLadderInfo {
  // Here the embedded struct comes first, whereas ladderservice::Request has it last. The describe
  // list repeats the declared order.
  codec::Embed<::tidedeck::codectest::ladderservice::LadderInfo> LadderInfo;
  std::int64_t Point = 0;
  std::int64_t WinCount = 0;
};
BOOST_DESCRIBE_STRUCT(UserLadderInfo, (), (LadderInfo, Point, WinCount))
}  // namespace ladderservice

namespace matches {
struct Request {
  std::string Name;
  std::int64_t UserId = 0;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId))

struct PointMatch_req {
  codec::Embed<::tidedeck::codectest::matches::Request> Request;
  std::int64_t MatchNo = 0;
};
BOOST_DESCRIBE_STRUCT(PointMatch_req, (), (Request, MatchNo))

struct EnrollPointMatch_req {
  // Second step of a chain: PointMatch_req itself embeds Request, so Name and UserId lie two
  // levels down from here.
  codec::Embed<::tidedeck::codectest::matches::PointMatch_req> PointMatch_req;
  std::string NickName;
  std::int64_t FaceId = 0;
  std::string FaceUrl;
};
BOOST_DESCRIBE_STRUCT(EnrollPointMatch_req, (), (PointMatch_req, NickName, FaceId, FaceUrl))

struct SingleMatchInfo {
  std::int64_t MatchId = 0;
  std::int64_t UserId = 0;
  // The two times have a codec type of their own while the ids around them are plain std::int64_t.
  // Since a codec picks its handling by member type, the two are not interchangeable. EndTime is
  // declared before StartTime, which matters for positional initialisation.
  codec::FixedInt64 EndTime;
  codec::FixedInt64 StartTime;
  bool Revived = false;
  // An unset cost is distinct from an ItemPack whose members are all zero.
  std::optional<item::ItemPack> ReviveCost;
};
BOOST_DESCRIBE_STRUCT(SingleMatchInfo, (), (MatchId, UserId, EndTime, StartTime, Revived, ReviveCost))
}  // namespace matches

namespace config {
struct SMSConfig {
  std::string SMSPostUrl;
  std::string SMSAccessID;
  std::string SMSAccessSecrect;
  std::string SMSSendMsg;
  std::string SMSTestCode;
};
BOOST_DESCRIBE_STRUCT(SMSConfig, (), (SMSPostUrl, SMSAccessID, SMSAccessSecrect, SMSSendMsg, SMSTestCode))
inline codec::Tags CodecTags(const SMSConfig*) {
  // The keys are separate strings, so renaming a member leaves its key as it was. The dot is part
  // of the key text.
  return codec::Tags()
      .Json(&SMSConfig::SMSPostUrl, "sms.postUrl")
      .Json(&SMSConfig::SMSAccessID, "sms.accessID")
      .Json(&SMSConfig::SMSAccessSecrect, "sms.accessSecret")
      .Json(&SMSConfig::SMSSendMsg, "sms.sendMsg")
      .Json(&SMSConfig::SMSTestCode, "sms.testCode");
}

struct ChangeNameInfo {
  std::int64_t Times = 0;
  std::int64_t Gold = 0;
};
BOOST_DESCRIBE_STRUCT(ChangeNameInfo, (), (Times, Gold))
inline codec::Tags CodecTags(const ChangeNameInfo*) {
  return codec::Tags().Json(&ChangeNameInfo::Times, "times").Json(&ChangeNameInfo::Gold, "gold");
}

// CodecTags gives a key to ChangeNames alone. The keys of the embedded SMSConfig come from that
// struct's own CodecTags.
struct HallConfig {
  std::int64_t SubsidyAmount = 0;
  std::optional<std::vector<std::int64_t>> SubsidyCoolSeconds;
  std::int64_t AdConfig = 0;
  codec::Embed<::tidedeck::codectest::config::SMSConfig> SMSConfig;
  std::string SMSFixedCode;
  std::optional<std::vector<ChangeNameInfo>> ChangeNames;
  std::optional<std::vector<std::string>> ThirdPaymentOpen;
};
BOOST_DESCRIBE_STRUCT(HallConfig, (),
                      (SubsidyAmount, SubsidyCoolSeconds, AdConfig, SMSConfig, SMSFixedCode, ChangeNames,
                       ThirdPaymentOpen))
inline codec::Tags CodecTags(const HallConfig*) { return codec::Tags().Json(&HallConfig::ChangeNames, "changeNames"); }
}  // namespace config

namespace partner {
struct UserInfoReq {
  std::optional<std::vector<std::int64_t>> UidSet;
};
BOOST_DESCRIBE_STRUCT(UserInfoReq, (), (UidSet))
inline codec::Tags CodecTags(const UserInfoReq*) { return codec::Tags().Json(&UserInfoReq::UidSet, "uidSet"); }
}  // namespace partner

// Every kind of member, for the round trips.
struct Everything {
  // The scalars have initialisers, so a default-constructed value has no indeterminate members and
  // can be compared after a round trip.
  bool Flag = false;
  std::int8_t I8 = 0;
  std::int16_t I16 = 0;
  std::int32_t I32 = 0;
  std::int64_t I64 = 0;
  std::uint8_t U8 = 0;
  std::uint16_t U16 = 0;
  std::uint32_t U32 = 0;
  std::uint64_t U64 = 0;
  codec::FixedInt64 Fixed;
  double F64 = 0;
  float F32 = 0;
  std::string Text;
  codec::Bytes Raw;
  std::vector<std::int64_t> List;
  // Differs from List in having an absent state besides the empty one. ById and Pack are optional
  // for the same reason.
  std::optional<std::vector<std::string>> MaybeList;
  std::map<std::string, std::int64_t> ByName;
  // JSON object keys are strings, so integer keys have to be turned into text and back there,
  // unlike those of ByName.
  std::optional<std::map<std::int64_t, std::string>> ById;
  std::optional<item::ItemPack> Pack;
  std::vector<item::ItemPack> Packs;
  codec::Value Any;
};
BOOST_DESCRIBE_STRUCT(Everything, (),
                      (Flag, I8, I16, I32, I64, U8, U16, U32, U64, Fixed, F64, F32, Text, Raw, List, MaybeList, ByName,
                       ById, Pack, Packs, Any))

}  // namespace tidedeck::codectest
