#pragma once
// Client of the guessing-game service "guess": client messages passed through unchanged.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::guess {

inline constexpr const char* kService = "guess";

// Match status and match type.
inline constexpr std::int64_t MatchStatus_Invalid = 0, MatchStatus_Open = 1, MatchStatus_End = 2,
                              MatchStatus_Award = 3, MatchStatus_Max = 4;
inline constexpr std::int64_t MatchType_All = 0, MatchType_Show = 1, MatchType_Bet = 2, MatchType_End = 3,
                              MatchType_Preheat = 4;

struct OpUser {
  std::int64_t OpUserId = 0;
  std::string OpUserName;
  std::string IpAddress;
};
BOOST_DESCRIBE_STRUCT(OpUser, (), (OpUserId, OpUserName, IpAddress))

struct Request {
  std::int64_t UserId = 0;
  std::string SerialNumber;
  std::string Title;
  std::string Result;
  std::int64_t Status = 0;
  std::int64_t Type = 0;
  std::string StartAt;
  std::string EndAt;
  std::string ShowStartAt;
  std::string ShowEndAt;
  std::int64_t TeamId = 0;
  std::int64_t BetId = 0;
  std::int64_t Amount = 0;
  std::string BetName;
  double BetOdds = 0;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
  std::int64_t Rid = 0;
  codec::Embed<::tidedeck::micros::guess::OpUser> OpUser;
  std::string Msg;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Request, (), (UserId, SerialNumber, Title, Result, Status, Type, StartAt, EndAt, ShowStartAt,
                                    ShowEndAt, TeamId, BetId, Amount, BetName, BetOdds, PageIndex, PageSize, Rid,
                                    OpUser, Msg, Data))

struct Response {
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data))

// The service's answer to one client message; the reply's Data as received also after a failed
// call (empty when nothing arrived).
boost::asio::awaitable<std::string> OnGuessMsg(std::int64_t user_id, std::string msg, std::string data,
                                               Error* call_error = nullptr);

}  // namespace tidedeck::micros::guess
