#pragma once
// Client of the ladder service "ladderservice": players' ranked ladder standing, winning
// streaks and settlements. Every stub logs a failed call at debug level as
// "ladderservice.<method> failed to call: %v", drops the pooled client and returns its
// failure value; a trailing call_error tells the caller whether the call itself worked.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::ladderservice {

inline constexpr const char* kService = "ladderservice";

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

// GameId and ServerAddr repeat names of the room record, so the room travels as a nested
// map under "GameRoomInfo"; the hall leaves it zero.
struct Request {
  std::string Name;
  std::int64_t UserId = 0;
  std::int64_t GameId = 0;
  std::int64_t Score = 0;
  std::string ServerAddr;
  codec::Embed<::tidedeck::micros::ladderservice::GameRoomInfo> GameRoomInfo;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId, GameId, Score, ServerAddr, GameRoomInfo))

struct LadderInfo {
  std::int64_t Ladder = 0;
  std::int64_t Level = 0;
  std::int64_t Star = 0;

  // True when the ladder, level or star differs from old.
  bool IsChanged(const LadderInfo& old) const { return Ladder != old.Ladder || Level != old.Level || Star != old.Star; }
};
BOOST_DESCRIBE_STRUCT(LadderInfo, (), (Ladder, Level, Star))

struct WinningStreak {
  std::int64_t Point = 0;
  std::int64_t WinCount = 0;
  std::int64_t WinType = 0;
};
BOOST_DESCRIBE_STRUCT(WinningStreak, (), (Point, WinCount, WinType))

// The ladder fields come first, inline, in both encodings.
struct UserLadderInfo {
  codec::Embed<::tidedeck::micros::ladderservice::LadderInfo> LadderInfo;
  std::int64_t Point = 0;
  std::int64_t MaxConWin = 0;
  std::int64_t WinCount = 0;
  std::int64_t LoseCount = 0;
  std::int64_t DrawCount = 0;
  std::int64_t CurConWin = 0;
  std::optional<std::vector<WinningStreak>> Records;

  // Compares only the ladder, level and star.
  bool IsChanged(const ::tidedeck::micros::ladderservice::LadderInfo& old) const { return LadderInfo.IsChanged(old); }
};
BOOST_DESCRIBE_STRUCT(UserLadderInfo, (),
                      (LadderInfo, Point, MaxConWin, WinCount, LoseCount, DrawCount, CurConWin, Records))

struct SettlementRecord {
  std::int64_t TotalPoint = 0;
  std::int64_t WinNumber = 0;
  std::int64_t WinPoint = 0;
  std::int64_t LoseNumber = 0;
  std::int64_t LosePoint = 0;
  std::optional<std::vector<WinningStreak>> Records;
  std::int64_t AdditionalPercent = 0;
};
BOOST_DESCRIBE_STRUCT(SettlementRecord, (),
                      (TotalPoint, WinNumber, WinPoint, LoseNumber, LosePoint, Records, AdditionalPercent))

struct Response {
  std::string Data;  // the service's JSON text
  std::optional<UserLadderInfo> UL;
  SettlementRecord Settlement;
  bool Success = false;
  std::int64_t Value = 0;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data, UL, Settlement, Success, Value))

boost::asio::awaitable<std::string> GetSystemLadderInfo(Error* call_error = nullptr);
// The player's standing in the game; none when the service has none or the call failed.
boost::asio::awaitable<std::optional<UserLadderInfo>> GetUserLadderInfo(std::int64_t user_id, std::int64_t game_id,
                                                                        Error* call_error = nullptr);
boost::asio::awaitable<std::int64_t> GetUserConsecutiveWinCount(std::int64_t user_id, std::int64_t game_id,
                                                                Error* call_error = nullptr);
boost::asio::awaitable<bool> UseConsecutiveCard(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetLadderRoomList(Error* call_error = nullptr);
// All zero after a failed call.
boost::asio::awaitable<SettlementRecord> GetUserSettlementRecord(std::int64_t user_id, Error* call_error = nullptr);
// The streaks of the reply's settlement, as the service left them (none when it sent nil);
// an empty list, never none, after a failed call.
boost::asio::awaitable<std::optional<std::vector<WinningStreak>>> GetUserHistoricalRecord(std::int64_t user_id,
                                                                                          Error* call_error = nullptr);

}  // namespace tidedeck::micros::ladderservice
