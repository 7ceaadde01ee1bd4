/*
 * Declares the records exchanged with the tournament service and the awaitable stubs that send
 * them. Requests are built in layers: a base record with the user is embedded in one that adds the
 * match, which enrolment embeds again to add the player's display data. Replies come in two
 * shapes, a general one with a code, a text and a flag, and one for single matches with optional
 * match data; each stub returns just the part its caller needs. Each record is paired with a
 * Boost.Describe list of its members, and the two must be kept in step.
 */
#pragma once
// Client of the tournament service "matches": combo, point, sets, simple, single and
// sit-and-go matches. Every stub logs a failed call at debug level as
// "matches.<method> failed to call: %v", drops the pooled client and returns its failure
// value; a trailing call_error tells the caller whether the call itself worked.
//
// The create, close and enrol stubs give the service's code and text; after a failed call
// (0, "server error"), and since the service may answer code 0 too, callers tell a failure
// only by the text.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::matches {

// Serves both as the service name handed to the call and as the start of the log prefix, so
// changing it alters both.
inline constexpr const char* kService = "matches";

// Requests. The embedded records travel inline: every body starts with Name and UserId.
struct Request {
  std::string Name;  // always empty
  // 0 in the calls that concern a match or a list and not a player, such as GetPointMatchInfo.
  std::int64_t UserId = 0;
};
// Boost.Describe sees just the members named here, in this order. A field added to a struct but
// not to its list is invisible to code that walks the description, and the compiler gives no error
// for it.
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId))

struct PointMatch_req {
  // The type is spelled with its full namespace because the member has the same name; inside the
  // struct, a plain Request would clash with the member. The other embedded records follow the
  // same pattern.
  codec::Embed<::tidedeck::micros::matches::Request> Request;
  std::int64_t MatchNo = 0;
};
BOOST_DESCRIBE_STRUCT(PointMatch_req, (), (Request, MatchNo))

struct SetsMatch_req {
  // The same two fields as a point match request, yet a type of its own, so the kinds of match can
  // change separately.
  codec::Embed<::tidedeck::micros::matches::Request> Request;
  std::int64_t MatchNo = 0;
};
BOOST_DESCRIBE_STRUCT(SetsMatch_req, (), (Request, MatchNo))

struct SimpleMatch_req {
  codec::Embed<::tidedeck::micros::matches::Request> Request;
  std::int64_t MatchNo = 0;
};
BOOST_DESCRIBE_STRUCT(SimpleMatch_req, (), (Request, MatchNo))

struct SngMatch_req {
  codec::Embed<::tidedeck::micros::matches::Request> Request;
  // This kind is keyed by MatchId; the point, sets and simple requests carry MatchNo instead.
  std::int64_t MatchId = 0;
};
BOOST_DESCRIBE_STRUCT(SngMatch_req, (), (Request, MatchId))

struct SingleMatch_req {
  codec::Embed<::tidedeck::micros::matches::Request> Request;
  // Set by CreateUserSingleMatch; the other single match stubs leave it 0 and rely on the user, or
  // on nothing at all for the list.
  std::int64_t MatchId = 0;
};
BOOST_DESCRIBE_STRUCT(SingleMatch_req, (), (Request, MatchId))

struct ComboMatch_req {
  codec::Embed<::tidedeck::micros::matches::Request> Request;
  std::int64_t MatchId = 0;
  // The combo stubs address a match by MatchId and leave this at 0, but it is still a described
  // member between MatchId and the enrolment fields.
  std::int64_t MatchNo = 0;
};
BOOST_DESCRIBE_STRUCT(ComboMatch_req, (), (Request, MatchId, MatchNo))

struct EnrollPointMatch_req {
  // Brings in two levels at once, the user and the match number, ahead of the display fields
  // below.
  codec::Embed<::tidedeck::micros::matches::PointMatch_req> PointMatch_req;
  // Name, face id and face URL are supplied by the caller at enrolment and passed on unchanged;
  // the stub does not look them up from the user id.
  std::string NickName;
  std::int64_t FaceId = 0;
  std::string FaceUrl;
};
BOOST_DESCRIBE_STRUCT(EnrollPointMatch_req, (), (PointMatch_req, NickName, FaceId, FaceUrl))

struct EnrollSimpleMatch_req {
  codec::Embed<::tidedeck::micros::matches::SimpleMatch_req> SimpleMatch_req;
  std::string NickName;
  std::int64_t FaceId = 0;
  std::string FaceUrl;
};
BOOST_DESCRIBE_STRUCT(EnrollSimpleMatch_req, (), (SimpleMatch_req, NickName, FaceId, FaceUrl))

struct EnrollComboMatch_req {
  codec::Embed<::tidedeck::micros::matches::ComboMatch_req> ComboMatch_req;
  std::string NickName;
  std::int64_t FaceId = 0;
  std::string FaceUrl;
  // Handed through from the caller as it is. Combo and sit-and-go enrolments have it; point and
  // simple ones do not.
  std::int64_t FeeIndex = 0;
};
BOOST_DESCRIBE_STRUCT(EnrollComboMatch_req, (), (ComboMatch_req, NickName, FaceId, FaceUrl, FeeIndex))

struct EnrollSngMatch_req {
  codec::Embed<::tidedeck::micros::matches::SngMatch_req> SngMatch_req;
  std::string NickName;
  std::int64_t FaceId = 0;
  std::string FaceUrl;
  std::int64_t FeeIndex = 0;
};
BOOST_DESCRIBE_STRUCT(EnrollSngMatch_req, (), (SngMatch_req, NickName, FaceId, FaceUrl, FeeIndex))

struct CreatePointMatch_req {
  // Embeds the plain user record and not PointMatch_req: a match being created has no number yet
  // for the caller to send.
  codec::Embed<::tidedeck::micros::matches::Request> Request;
  std::int64_t GameId = 0;
  std::string GameRule;
  std::int64_t TotalUser = 0;
  std::int64_t TableUser = 0;
  std::int64_t EnrollFee = 0;
  std::int64_t Prize = 0;
  std::int64_t PlayTime = 0;
  // This and the next three fields are specific to the point format as far as the create stubs go:
  // CreatePointMatch takes a parameter for each, CreateSimpleMatch for none of them.
  std::int64_t EliminateScore = 0;
  std::int64_t ShrinkSec = 0;
  std::int64_t ShrinkScore = 0;
  std::int64_t WinnerCount = 0;
};
// Keep the struct, this list and the initializers in CreatePointMatch in the same order; the
// initializers stop compiling if the struct's order changes, but this list does not.
BOOST_DESCRIBE_STRUCT(CreatePointMatch_req, (),
                      (Request, GameId, GameRule, TotalUser, TableUser, EnrollFee, Prize, PlayTime, EliminateScore,
                       ShrinkSec, ShrinkScore, WinnerCount))

struct CreateSimpleMatch_req {
  codec::Embed<::tidedeck::micros::matches::Request> Request;
  std::int64_t GameId = 0;
  std::string GameRule;
  std::int64_t TotalUser = 0;
  std::int64_t TableUser = 0;
  // Declared after TableUser, while CreateSimpleMatch takes target before table_user. The stub
  // assigns by name, so the difference does no harm there, but positional initialization would
  // swap the two.
  std::int64_t Target = 0;
  std::int64_t EnrollFee = 0;
  std::int64_t Prize = 0;
  std::int64_t PlayTime = 0;
  bool ElimiantedByScore = false;  // the service's spelling
  // Not a parameter of CreateSimpleMatch, so it goes out as 0, and the flag above as false.
  std::int64_t WinnerCount = 0;
};
BOOST_DESCRIBE_STRUCT(CreateSimpleMatch_req, (),
                      (Request, GameId, GameRule, TotalUser, TableUser, Target, EnrollFee, Prize, PlayTime,
                       ElimiantedByScore, WinnerCount))

// Replies. Data is the service's JSON text (lists, details, histories) or a message; RetCode a
// result code or a count; BoolValue the outcome of quit and confirm.
struct Response {
  // Also carries the match id that GetUserSngMatchId returns. What the number means depends on the
  // method called.
  std::int64_t RetCode = 0;
  // Given alone by the list, detail and history stubs, and together with RetCode by the create,
  // close and enrol stubs.
  std::string Data;
  bool BoolValue = false;
};
BOOST_DESCRIBE_STRUCT(Response, (), (RetCode, Data, BoolValue))

struct SingleMatchRoundInfo {
  std::int64_t Index = 0;
  std::int64_t TotalUser = 0;
  // Optional around the vector, so a missing list and an empty one stay distinct. Check that it
  // holds a value before looping over it.
  std::optional<std::vector<item_inventory::ItemPack>> Prize;
};
BOOST_DESCRIBE_STRUCT(SingleMatchRoundInfo, (), (Index, TotalUser, Prize))

struct SingleMatchInfo {
  std::int64_t MatchId = 0;
  std::int64_t UserId = 0;
  // FixedInt64 and not a plain integer because the encoded width matters here; changing the type
  // would change the bytes on the wire.
  codec::FixedInt64 EndTime;    // always the 9-byte form on the wire
  codec::FixedInt64 StartTime;  // likewise
  std::int64_t RoundIndex = 0;
  std::int64_t UserScore = 0;
  bool Revived = false;
  std::int64_t Rank = 0;
  // May be none, like the prize list within each round, so walking down to the prizes takes two
  // checks. Do not assume that RoundIndex is a valid position in it; nothing in this record ties
  // the two together.
  std::optional<std::vector<SingleMatchRoundInfo>> RoundInfo;
  std::int64_t WinCount = 0;
  std::int64_t LoseCount = 0;
  // Held by value and not as an optional, so a cost that was never filled in reads as item 0,
  // count 0. In JSON the bundle drops its zero fields, so a bundle with ItemId 5 and Count 2 is
  // written without Day.
  item_inventory::ItemPack ReviveCost;
  std::int64_t ReviveSecs = 0;
};
BOOST_DESCRIBE_STRUCT(SingleMatchInfo, (),
                      (MatchId, UserId, EndTime, StartTime, RoundIndex, UserScore, Revived, Rank, RoundInfo, WinCount,
                       LoseCount, ReviveCost, ReviveSecs))

struct SingleMatch_resp {
  // Read by SingleMatchRevive alone; the stubs that return match data do not pass it on.
  bool Success = false;
  // Holds a message in the reply to CreateUserSingleMatch, but the list itself in the reply to
  // GetSingleMatchList, so text here is no sign of an error by itself.
  std::string ErrorMsg;
  // None is an ordinary value that callers must handle before reading any field of the match.
  std::optional<SingleMatchInfo> MatchData;
};
BOOST_DESCRIBE_STRUCT(SingleMatch_resp, (), (Success, ErrorMsg, MatchData))

// The service's code and text.
using CodeText = std::pair<std::int64_t, std::string>;

// Combo matches.
boost::asio::awaitable<CodeText> EnrollComboMatch(std::int64_t user_id, std::int64_t match_id, std::string nick_name,
                                                  std::int64_t face_id, std::string face_url, std::int64_t fee_index,
                                                  Error* call_error = nullptr);
// False means either that the service said no or that the call failed; the same holds for the
// other quit stubs and for the confirm.
boost::asio::awaitable<bool> QuitComboMatch(std::int64_t user_id, std::int64_t match_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetComboMatchList(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetComboMatchHistory(std::int64_t user_id, Error* call_error = nullptr);
// The id comes as the reply's text and not as a number, unlike GetUserSngMatchId.
boost::asio::awaitable<std::string> GetUserComboMatchId(std::int64_t user_id, Error* call_error = nullptr);
// The match comes first here and in ComboMatchConfirm, but second in QuitComboMatch. Both are
// 64-bit integers, so the compiler will not catch a swap.
boost::asio::awaitable<std::string> GetComboMatchInfo(std::int64_t match_id, std::int64_t user_id,
                                                      Error* call_error = nullptr);
// 0 after a failed call too; use call_error where a wrong 0 would matter, for instance when
// waiting for everyone to confirm.
boost::asio::awaitable<std::int64_t> GetComboMatchConfirmCount(std::int64_t match_id, Error* call_error = nullptr);
boost::asio::awaitable<bool> ComboMatchConfirm(std::int64_t match_id, std::int64_t user_id,
                                               Error* call_error = nullptr);

// Point matches.
boost::asio::awaitable<CodeText> CreatePointMatch(std::int64_t user_id, std::int64_t game_id, std::string game_rule,
                                                  std::int64_t total_user, std::int64_t table_user,
                                                  std::int64_t enroll_fee, std::int64_t prize, std::int64_t play_time,
                                                  std::int64_t eliminate_score, std::int64_t shrink_sec,
                                                  std::int64_t shrink_score, std::int64_t winner_count,
                                                  Error* call_error = nullptr);
// user_id is sent along with the match number; whether this user may close the match is for the
// service to answer through the code and text.
boost::asio::awaitable<CodeText> ClosePointMatch(std::int64_t user_id, std::int64_t match_no,
                                                 Error* call_error = nullptr);
boost::asio::awaitable<CodeText> EnrollPointMatch(std::int64_t user_id, std::int64_t match_no, std::string nick_name,
                                                  std::int64_t face_id, std::string face_url,
                                                  Error* call_error = nullptr);
// Takes the match number, not the id used by the combo and sit-and-go stubs; both have the same
// C++ type, so mind which one is at hand.
boost::asio::awaitable<bool> QuitPointMatch(std::int64_t user_id, std::int64_t match_no, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetPointMatchInfo(std::int64_t match_no, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetUserPointMatches(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetPointMatchConfigs(Error* call_error = nullptr);  // sends no record
boost::asio::awaitable<std::string> GetEnrolledPointMatch(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetPointMatchHistory(std::int64_t user_id, Error* call_error = nullptr);

// Sets matches.
boost::asio::awaitable<bool> QuitSetsMatch(std::int64_t user_id, std::int64_t match_no, Error* call_error = nullptr);
// Writes a debug line with its argument on every call, successful or not; so do GetUserSetsMatches
// and their simple match counterparts.
boost::asio::awaitable<std::string> GetSetsMatchInfo(std::int64_t match_no, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetUserSetsMatches(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetSetsMatchConfigs(Error* call_error = nullptr);  // sends no record
boost::asio::awaitable<std::string> GetEnrolledSetsMatch(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetSetsMatchHistory(std::int64_t user_id, Error* call_error = nullptr);

// Simple matches.
boost::asio::awaitable<CodeText> CreateSimpleMatch(std::int64_t user_id, std::int64_t game_id, std::string game_rule,
                                                   std::int64_t total_user, std::int64_t target,
                                                   std::int64_t table_user, std::int64_t enroll_fee, std::int64_t prize,
                                                   std::int64_t play_time, Error* call_error = nullptr);
// Returns a pair and not a bool, unlike quitting, so that the service's text can reach the caller.
boost::asio::awaitable<CodeText> CloseSimpleMatch(std::int64_t user_id, std::int64_t match_no,
                                                  Error* call_error = nullptr);
boost::asio::awaitable<CodeText> EnrollSimpleMatch(std::int64_t user_id, std::int64_t match_no, std::string nick_name,
                                                   std::int64_t face_id, std::string face_url,
                                                   Error* call_error = nullptr);
// Wants the user first and then the match number, whereas GetSimpleMatchInfo takes the match
// number alone and sends user 0.
boost::asio::awaitable<bool> QuitSimpleMatch(std::int64_t user_id, std::int64_t match_no, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetSimpleMatchInfo(std::int64_t match_no, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetUserSimpleMatches(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetSimpleMatchConfigs(Error* call_error = nullptr);  // sends no record
boost::asio::awaitable<std::string> GetEnrolledSimpleMatch(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetSimpleMatchHistory(std::int64_t user_id, Error* call_error = nullptr);

// Single matches.
// The reply's ErrorMsg and MatchData; ("server error", none) after a failed call.
boost::asio::awaitable<std::pair<std::string, std::optional<SingleMatchInfo>>> CreateUserSingleMatch(
    std::int64_t user_id, std::int64_t match_id, Error* call_error = nullptr);
boost::asio::awaitable<std::optional<SingleMatchInfo>> GetUserSingleMatch(std::int64_t user_id,
                                                                          Error* call_error = nullptr);
// The list of single matches as JSON text, which the service puts in the reply's ErrorMsg.
boost::asio::awaitable<std::string> GetSingleMatchList(Error* call_error = nullptr);
// Calls "SingleMatchNoRevive" when the player gives up, else "SingleMatchRevive".
boost::asio::awaitable<bool> SingleMatchRevive(std::int64_t user_id, bool give_up, Error* call_error = nullptr);

// Sit-and-go matches.
boost::asio::awaitable<CodeText> EnrollSngMatch(std::int64_t user_id, std::int64_t match_id, std::string nick_name,
                                                std::int64_t face_id, std::string face_url, std::int64_t fee_index,
                                                Error* call_error = nullptr);
// Here the match is given by its id, the value that GetUserSngMatchId returns.
boost::asio::awaitable<bool> QuitSngMatch(std::int64_t user_id, std::int64_t match_id, Error* call_error = nullptr);
// An empty string may be a failed call, as for every stub that returns plain text, so check
// call_error before parsing it as JSON.
boost::asio::awaitable<std::string> GetSngMatchList(std::int64_t user_id, Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetSngMatchHistory(std::int64_t user_id, Error* call_error = nullptr);
// The id of the player's sit-and-go match, 0 for none.
boost::asio::awaitable<std::int64_t> GetUserSngMatchId(std::int64_t user_id, Error* call_error = nullptr);

}  // namespace tidedeck::micros::matches
