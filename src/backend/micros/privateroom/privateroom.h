#pragma once
// Client of the private-room service "privateroom": player-owned table-game rooms, seats,
// room histories and invitations. Every stub logs a failed call at debug level as
// "privateroom failed to call: %v" and returns its failure value; all but GetUserRooms and
// UserRequestSit also drop the pooled client. A trailing call_error tells the caller whether
// the call itself worked.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::privateroom {

inline constexpr const char* kService = "privateroom";

// Room states of the service.
inline constexpr std::int64_t PrivateRoomStatus_Invalid = 0;
inline constexpr std::int64_t PrivateRoomStatus_Free = 1;
inline constexpr std::int64_t PrivateRoomStatus_Playing = 2;
inline constexpr std::int64_t PrivateRoomStatus_Ended = 3;

// One request record for every method; each stub fills a few fields, the rest travel zero.
struct Request {
  std::string Name;
  std::int64_t UserId = 0;
  std::int64_t GameId = 0;
  std::string GameName;
  std::string Addr;
  std::int64_t TableId = 0;
  std::int64_t RoomNo = 0;
  std::int64_t Status = 0;
  std::int64_t DovrixUid = 0;  // the player's id on the partner voice-chat platform
  std::string RuleName;
  std::string RuleDesc;
  std::string RuleData;
  std::int64_t Online = 0;
  std::int64_t Target = 0;
  std::int64_t UserCount = 0;
  std::int64_t Fee = 0;
  std::int64_t Prize = 0;
  std::string RoomType;
  std::int64_t PlayTimeout = 0;
  std::int64_t TableUserCount = 0;
  std::string NickName;
  std::int64_t FaceId = 0;
  std::string FaceUrl;
  std::int64_t ChairId = 0;
  std::int64_t Score = 0;
  std::int64_t BaseScore = 0;
  std::int64_t SetCount = 0;
  std::optional<std::vector<std::int64_t>> Winners;
  std::int64_t SecAfter = 0;
  bool IsPublic = false;
  std::string ExtraInfo;
};
BOOST_DESCRIBE_STRUCT(Request, (),
                      (Name, UserId, GameId, GameName, Addr, TableId, RoomNo, Status, DovrixUid, RuleName, RuleDesc,
                       RuleData, Online, Target, UserCount, Fee, Prize, RoomType, PlayTimeout, TableUserCount,
                       NickName, FaceId, FaceUrl, ChairId, Score, BaseScore, SetCount, Winners, SecAfter, IsPublic,
                       ExtraInfo))

struct RoomUserBrief {
  std::int64_t UserId = 0;
  std::string NickName;
  std::int64_t ChairId = 0;
  std::int64_t Score = 0;
  std::int64_t BaseScore = 0;
  std::int64_t SetCount = 0;
};
BOOST_DESCRIBE_STRUCT(RoomUserBrief, (), (UserId, NickName, ChairId, Score, BaseScore, SetCount))
inline codec::Tags CodecTags(const RoomUserBrief*) { return codec::Tags().OmitEmpty(&RoomUserBrief::SetCount); }

struct RoomUser {
  std::int64_t UserId = 0;
  std::string NickName;
  std::int64_t ChairId = 0;
  std::int64_t Score = 0;
  std::int64_t FaceId = 0;
  std::string FaceUrl;
  std::int64_t BaseScore = 0;
  std::int64_t SetCount = 0;
  std::int64_t DovrixUid = 0;

  RoomUserBrief ToBrief() const {
    return {.UserId = UserId,
            .NickName = NickName,
            .ChairId = ChairId,
            .Score = Score,
            .BaseScore = BaseScore,
            .SetCount = SetCount};
  }
};
BOOST_DESCRIBE_STRUCT(RoomUser, (), (UserId, NickName, ChairId, Score, FaceId, FaceUrl, BaseScore, SetCount, DovrixUid))

struct Response {
  std::string Data;  // the service's JSON text or message
  std::int64_t RoomNo = 0;
  std::string ErrorMsg;
  std::int64_t Status = 0;
  bool Success = false;
  std::int64_t RetCode = 0;
  std::optional<RoomUser> User;
  std::int64_t Fee = 0;
  std::int64_t Prize = 0;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data, RoomNo, ErrorMsg, Status, Success, RetCode, User, Fee, Prize))

boost::asio::awaitable<std::string> GetPrivateRoomInfo(std::int64_t room_no, Error* call_error = nullptr);
// Keeps the pooled client after a failed call.
boost::asio::awaitable<std::string> GetUserRooms(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetPrivateRoomRules(std::int64_t game_id, Error* call_error = nullptr);
// The new room's number and the service's text; (0, "server error") after a failed call.
boost::asio::awaitable<std::pair<std::int64_t, std::string>> CreatePrivateRoomByUser(
    std::int64_t user_id, std::int64_t game_id, std::string rule_name, std::int64_t target, std::int64_t user_count,
    std::int64_t fee, std::int64_t prize, std::int64_t play_timeout, std::string room_type, bool is_public,
    std::string extra_info, std::int64_t dovrix_uid, Error* call_error = nullptr);
// The service's text; "server error" after a failed call, which keeps the pooled client.
boost::asio::awaitable<std::string> UserRequestSit(std::int64_t room_no, std::int64_t user_id, std::string nick_name,
                                                   std::int64_t face_id, std::string face_url, std::int64_t chair_id,
                                                   std::int64_t score, std::int64_t base_score, std::int64_t set_count,
                                                   std::int64_t dovrix_uid, Error* call_error = nullptr);
boost::asio::awaitable<bool> UserLeave(std::int64_t room_no, std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetHistory(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetPlayingRoomNo(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetPrivateRoomsByGameId(std::int64_t game_id, std::int64_t user_id,
                                                            Error* call_error = nullptr);
// Waits for the reply and ignores it.
boost::asio::awaitable<void> UserSubscribeRoomStatus(std::int64_t user_id, Error* call_error = nullptr);
// One-way.
boost::asio::awaitable<void> UserDesubscribeRoomStatus(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetCallList(Error* call_error = nullptr);
// One-way.
boost::asio::awaitable<void> PrivateRoomCall(std::int64_t user_id, std::int64_t room_no, Error* call_error = nullptr);

}  // namespace tidedeck::micros::privateroom
