#pragma once
// Calls to the partner voice-chat platform's internal API: one JSON POST each, made on the
// caller's coroutine, giving up after 2 seconds for the whole exchange. They never fail towards
// the caller: an unreachable platform gives code 666 with no data, an answer that does not
// decode gives zero fields, whatever the HTTP status. Callers look at Code and Data.
//
//   UserInfoRsp rsp = co_await outbound::GetUserInfoData(apiBase, dovrixUid);
//   if (rsp.Data.empty()) ...  // unknown user or platform unreachable (code 666)
//
// apiBase is the setting PartnerApiBase, ending in "/"; the call's path is appended to it. An
// empty apiBase means the platform is not configured: the call is not made (a release line
// says so) and the answer is code 666 with no data. The request, status, headers and body go
// to the log at debug level, a failed exchange at error level.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/codec/record.h"

namespace tidedeck::outbound {

// The code of an answer that did not come (no connection, time-out) or, for user information,
// that holds no user.
inline constexpr std::int64_t kPartnerNoAnswer = 666;
inline constexpr std::chrono::milliseconds kPartnerTimeout{2000};

struct UserInfoReq {
  std::vector<std::int64_t> UidSet;
};
BOOST_DESCRIBE_STRUCT(UserInfoReq, (), (UidSet))
inline codec::Tags CodecTags(const UserInfoReq*) { return codec::Tags().Json(&UserInfoReq::UidSet, "uidSet"); }

struct UserInfoDataRsp {
  std::int64_t UserId = 0;
  std::int64_t UserNo = 0;
  std::string NickName;
  std::string Avatar;
  std::int64_t Gender = 0;
  std::int64_t GoldCoins = 0;
};
BOOST_DESCRIBE_STRUCT(UserInfoDataRsp, (), (UserId, UserNo, NickName, Avatar, Gender, GoldCoins))
inline codec::Tags CodecTags(const UserInfoDataRsp*) {
  return codec::Tags()
      .Json(&UserInfoDataRsp::UserId, "userId")
      .Json(&UserInfoDataRsp::UserNo, "userNo")
      .Json(&UserInfoDataRsp::NickName, "nickName")
      .Json(&UserInfoDataRsp::Avatar, "avatar")
      .Json(&UserInfoDataRsp::Gender, "gender")
      .Json(&UserInfoDataRsp::GoldCoins, "goldCoins");
}

// The platform's answer to both calls.
struct UserInfoRsp {
  std::int64_t Code = 0;
  std::string Msg;
  std::vector<UserInfoDataRsp> Data;
};
BOOST_DESCRIBE_STRUCT(UserInfoRsp, (), (Code, Msg, Data))
inline codec::Tags CodecTags(const UserInfoRsp*) {
  return codec::Tags().Json(&UserInfoRsp::Code, "code").Json(&UserInfoRsp::Msg, "msg").Json(&UserInfoRsp::Data, "data");
}

// One chat-room broadcast.
struct RoomReq {
  std::int64_t RoomId = 0;
  std::int64_t BroadcastType = 0;
  std::int64_t GameType = 0;
  std::int64_t GameChatRoomId = 0;
  std::string GameIcon;
  std::string GameName;
};
BOOST_DESCRIBE_STRUCT(RoomReq, (), (RoomId, BroadcastType, GameType, GameChatRoomId, GameIcon, GameName))
inline codec::Tags CodecTags(const RoomReq*) {
  return codec::Tags()
      .Json(&RoomReq::RoomId, "roomId")
      .Json(&RoomReq::BroadcastType, "broadcastType")
      .Json(&RoomReq::GameType, "gameType")
      .Json(&RoomReq::GameChatRoomId, "gameChatRoomId")
      .Json(&RoomReq::GameIcon, "gameIcon")
      .Json(&RoomReq::GameName, "gameName");
}

// Asks the platform about one user (path "api/inner/listUserBasic"). An answer without users
// gets code 666.
boost::asio::awaitable<UserInfoRsp> GetUserInfoData(std::string apiBase, std::int64_t uid,
                                                    std::chrono::milliseconds timeout = kPartnerTimeout);

// Announces a room (path "api/inner/chatRoomBroadcast"); gameIcon is the setting ChatRoomGameIcon.
boost::asio::awaitable<UserInfoRsp> ChatRoomBroadcast(std::string apiBase, std::string gameIcon, std::int64_t roomId,
                                                      std::int64_t broadcastType, std::int64_t gameChatRoomId,
                                                      std::chrono::milliseconds timeout = kPartnerTimeout);

}  // namespace tidedeck::outbound
