#pragma once
// Client of the game service "game": game records, the players' game list, the review
// check, and the chip room's address report.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::game {

inline constexpr const char* kService = "game";

// Game kinds.
inline constexpr std::int64_t GameType_All = 0;
inline constexpr std::int64_t GameType_Gold = 1;
inline constexpr std::int64_t GameType_Chip = 2;

struct GameInfo {
  std::int64_t GameID = 0;
  std::string ChineseName;
  std::string EnglishName;
  std::string ServerAddr;
  std::int64_t GameType = 0;
  std::string DisplaySort;
  std::string GoldSort;
  std::string ChipSort;
  std::int64_t NeedLevel = 0;
};
BOOST_DESCRIBE_STRUCT(GameInfo, (), (GameID, ChineseName, EnglishName, ServerAddr, GameType, DisplaySort, GoldSort,
                                     ChipSort, NeedLevel))

struct Request_GetGame {
  std::int64_t GameID = 0;
};
BOOST_DESCRIBE_STRUCT(Request_GetGame, (), (GameID))

struct Response {
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data))

struct Response_GetGame {
  std::optional<GameInfo> Info;
};
BOOST_DESCRIBE_STRUCT(Response_GetGame, (), (Info))

struct Request_GamePolling {
  std::string Addr;
  std::int64_t Players = 0;
};
BOOST_DESCRIBE_STRUCT(Request_GamePolling, (), (Addr, Players))

struct Request_IsInReview {
  std::string UserIp;
  std::int64_t VersionCode = 0;
  std::int64_t PartnerId = 0;
};
BOOST_DESCRIBE_STRUCT(Request_IsInReview, (), (UserIp, VersionCode, PartnerId))

struct Request_GetGameJson {
  std::int64_t UserId = 0;
  std::string UserIp;
  std::int64_t PartnerId = 0;
  std::int64_t VersionCode = 0;
};
BOOST_DESCRIBE_STRUCT(Request_GetGameJson, (), (UserId, UserIp, PartnerId, VersionCode))

// The game's record; none when the service has none or after a failed call.
boost::asio::awaitable<std::optional<GameInfo>> GetGame(std::int64_t gameId, Error* call_error = nullptr);
// The player's game list as JSON text. After a failed call: whatever Data the failed reply
// carried (the body of an error-status reply), "" when nothing arrived.
boost::asio::awaitable<std::string> GetGameJson(std::int64_t userId, std::string userIp, std::int64_t partnerId,
                                                std::int64_t versionCode, Error* call_error = nullptr);
// Reports a chip room's address and player count; waits for the reply and ignores it.
boost::asio::awaitable<void> GamePolling(std::string addr, std::int64_t players, Error* call_error = nullptr);
// The review game text for a client; "" after a failed call.
boost::asio::awaitable<std::string> GetReviewGame(std::string ip, std::int64_t partnerId, std::int64_t versionCode,
                                                  Error* call_error = nullptr);

}  // namespace tidedeck::micros::game
