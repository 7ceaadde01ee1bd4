/*
 * These are the records exchanged with the badge service, and the calls that send them. One
 * Request type and one Response type serve all the calls: a call sets the request fields it needs,
 * leaves the rest at their defaults, and reads the reply field that belongs to it. Scope and
 * RankInfo nest inside Request and carry the details of a progress action. Each record is
 * described to the codec by a member list kept beside it.
 */
#pragma once
// Client of the badge service "badgeservice".

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "base/codec/record.h"
#include "base/user/badge_position.h"
#include "base/utils/error.h"

namespace tidedeck::micros::badge {

using ::tidedeck::user::BadgePosition;
using item_inventory::ItemPack;

// Doubles as the log prefix in the calls, so a failure reads "badgeservice failed to call: ...".
inline constexpr const char* kService = "badgeservice";

inline constexpr std::int64_t UsageLevel = 1, MaxLevel = 3;
// Badge kinds.
inline constexpr std::int64_t BadgeType_Achievement = 1, BadgeType_Honor = 2;
// Progress actions.
inline constexpr std::int64_t Action_CollectGold = 2, Action_Game_WinTimes = 3, Action_ConsumeGold = 5,
                              Action_Match_ChampionTimes = 23, Action_NoviceGuide = 25, Action_Recharge = 1000,
                              Action_Game_Kill = 1001, Action_Game_CallPoints = 1002,
                              Action_AudioRoom_RoomGrade = 1003, Action_AudioRoom_SendGivingDiamond = 1004,
                              Action_AudioRoom_SendGivingNum = 1005, Action_AudioRoom_ReceiveGivingDiamond = 1006,
                              Action_AudioRoom_ReceiveGivingNum = 1007, Action_Ranking = 1008,
                              Action_PropConsumeGold = 1009, Action_CompleteTheTask = 1010,
                              Action_SignInCount = 1011;

struct RankInfo {
  std::int64_t Type = 0;
  std::int64_t Rank = 0;
  std::int64_t Score = 0;
};
// The members are listed by hand: a field added to the struct but not here stays invisible to code
// that walks the description.
BOOST_DESCRIBE_STRUCT(RankInfo, (), (Type, Rank, Score))
inline codec::Tags CodecTags(const RankInfo*) { return codec::Tags().OmitEmptyAll(); }

// The circumstances of an action, sent as Request's Param.
struct Scope {
  std::string GameName;
  // Being optional, it keeps "no list" distinct from a list with no items.
  std::optional<std::vector<ItemPack>> Items;
  std::int64_t GiftId = 0;
  std::int64_t TaskId = 0;
  std::string RankCrdate;
  // The type is spelled out in full because the member has the same name, which would otherwise
  // change what RankInfo means inside this struct.
  codec::Embed<::tidedeck::micros::badge::RankInfo> RankInfo;
};
BOOST_DESCRIBE_STRUCT(Scope, (), (GameName, Items, GiftId, TaskId, RankCrdate, RankInfo))
inline codec::Tags CodecTags(const Scope*) { return codec::Tags().OmitEmptyAll(); }

// A number left unset is the same as one set to 0 here, so a call cannot mark a zero as
// deliberate.
struct Request {
  std::int64_t UserId = 0;
  std::int64_t Model = 0;
  std::int64_t BadgeId = 0;
  std::int64_t Position = 0;
  std::string Name;
  std::string IpAddress;
  std::int64_t Action = 0;
  std::int64_t Progress = 0;
  Scope Param;
};
BOOST_DESCRIBE_STRUCT(Request, (), (UserId, Model, BadgeId, Position, Name, IpAddress, Action, Progress, Param))
inline codec::Tags CodecTags(const Request*) { return codec::Tags().OmitEmptyAll(); }

// GetBadgeWearAndShow reads Badges; the other calls read Data and pass it on as text without
// parsing it.
struct Response {
  std::int64_t RetCode = 0;
  std::string Data;
  std::optional<std::vector<BadgePosition>> Badges;
};
BOOST_DESCRIBE_STRUCT(Response, (), (RetCode, Data, Badges))

// The badge list as the service gives it (also when empty); "[]" after a failed call.
boost::asio::awaitable<std::string> GetSysBadgeList(Error* call_error = nullptr);
// The worn badges; none after a failed call.
boost::asio::awaitable<std::optional<std::vector<BadgePosition>>> GetBadgeWearAndShow(std::int64_t user_id,
                                                                                      Error* call_error = nullptr);
// The player's badges; "[]" when empty or after a failed call.
boost::asio::awaitable<std::string> GetUserBadgeList(std::int64_t user_id, Error* call_error = nullptr);
// The answer to wearing a badge; "[]" when empty or after a failed call.
boost::asio::awaitable<std::string> WearBadge(std::int64_t user_id, std::int64_t badge_id, std::int64_t position,
                                              Error* call_error = nullptr);

}  // namespace tidedeck::micros::badge
