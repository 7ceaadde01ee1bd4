/*
 * Turns typed function calls into requests to the tournament service and hands back one part of
 * the reply. A public stub builds its request record with one of the small builders, then passes
 * it with the method name to a helper that fixes which reply field to give and which value stands
 * for a failed call; these helpers all end in Ask, the one coroutine here. The stubs themselves
 * are plain functions, so arguments are packed at the call, while the request goes out once the
 * returned awaitable is awaited. No state is kept between calls, and call_error must stay valid
 * until the awaitable has finished.
 */
#include "backend/micros/matches/matches.h"

#include <functional>
#include <type_traits>

#include "backend/micros/common/stub.h"
#include "base/log/log.h"

namespace tidedeck::micros::matches {

namespace asio = boost::asio;

namespace {

// Calls the method and gives pick(reply), or fail after a failed call, which is logged as
// "matches.<method> failed to call: %v".
// pick is a member pointer or a function pointer (a lambda with + in front), so that the
// coroutine's frame holds no lambda (HACKING.md, "Unity build").
template <class Rep, class Req, class Pick, class R = std::remove_cvref_t<std::invoke_result_t<Pick, Rep>>>
asio::awaitable<R> Ask(std::string method, Req req, Pick pick, std::type_identity_t<R> fail, Error* call_error) {
  // Lives in the coroutine's frame, as do the by-value method and req, so all three outlast the
  // suspension in Call even though the stub that created the awaitable has long returned.
  Rep reply;
  // Must be built before the next statement moves method away; afterwards the name could be empty.
  // For QuitSngMatch it gives "matches.QuitSngMatch".
  const std::string prefix = std::string(kService) + "." + method;
  // A true result means the call failed: the reply is then ignored and the caller's fail value is
  // returned instead.
  if (co_await Call(kService, std::move(method), req, &reply, prefix, call_error)) co_return fail;
  // Passing the reply as an rvalue lets a member pointer yield a movable field, so long JSON texts
  // and match records are moved out and not copied. R has its reference stripped, so the result is
  // a value that survives the reply's destruction.
  co_return std::invoke(pick, std::move(reply));
}

// The reply fields that most stubs give.
template <class Req>
asio::awaitable<std::string> Data(std::string method, Req req, Error* call_error) {
  // Ask takes R from the picked field alone, because fail sits in a non-deduced type; that is why
  // a bare "" works as a std::string here. An empty text may thus be a failed call as well as an
  // empty reply, and call_error tells them apart.
  return Ask<Response>(std::move(method), std::move(req), &Response::Data, "", call_error);
}
// Gives RetCode as a plain number, for the stubs whose reply is a count or an id. A failed call
// gives 0, the same as a genuine 0 from the service.
template <class Req>
asio::awaitable<std::int64_t> Code(std::string method, Req req, Error* call_error) {
  return Ask<Response>(std::move(method), std::move(req), &Response::RetCode, 0, call_error);
}
// Gives BoolValue, for quit and confirm. False covers both a refusal by the service and a failed
// call, so a caller that must tell them apart has to pass call_error.
template <class Req>
asio::awaitable<bool> Flag(std::string method, Req req, Error* call_error) {
  return Ask<Response>(std::move(method), std::move(req), &Response::BoolValue, false, call_error);
}
// Joins RetCode and Data into one pair, for the create, close and enrol stubs. No single member
// pointer can pick two fields, hence the function. The failure pair keeps code 0, so its text is
// what marks it.
template <class Req>
asio::awaitable<CodeText> Outcome(std::string method, Req req, Error* call_error) {
  return Ask<Response>(
      std::move(method), std::move(req), +[](Response&& p) { return CodeText{p.RetCode, std::move(p.Data)}; },
      CodeText{0, "server error"}, call_error);
}

// The common start of the requests below. Name is not set and so keeps its empty default.
Request User(std::int64_t user_id) { return {.UserId = user_id}; }
// Fills MatchId and leaves MatchNo at 0. Both parameters are 64-bit integers, so swapping them
// compiles without complaint; the user comes first in all these builders, even where a public stub
// takes the match first.
ComboMatch_req Combo(std::int64_t user_id, std::int64_t match_id) {
  return {.Request = User(user_id), .MatchId = match_id};
}
// Point, sets and simple matches are addressed by MatchNo, while combo, sng and single matches use
// MatchId. The records are separate types, so a builder for the wrong kind with the same fields
// would still compile in the templated helpers.
PointMatch_req Point(std::int64_t user_id, std::int64_t match_no) {
  return {.Request = User(user_id), .MatchNo = match_no};
}
SetsMatch_req Sets(std::int64_t user_id, std::int64_t match_no) {
  return {.Request = User(user_id), .MatchNo = match_no};
}
SimpleMatch_req Simple(std::int64_t user_id, std::int64_t match_no) {
  return {.Request = User(user_id), .MatchNo = match_no};
}
SngMatch_req Sng(std::int64_t user_id, std::int64_t match_id) {
  return {.Request = User(user_id), .MatchId = match_id};
}
// The default match_id of 0 serves the calls that identify the match by its player alone.
SingleMatch_req Single(std::int64_t user_id, std::int64_t match_id = 0) {
  return {.Request = User(user_id), .MatchId = match_id};
}

}  // namespace

// Combo matches.

asio::awaitable<CodeText> EnrollComboMatch(std::int64_t user_id, std::int64_t match_id, std::string nick_name,
                                           std::int64_t face_id, std::string face_url, std::int64_t fee_index,
                                           Error* call_error) {
  // The request nests twice: enrolment holds the combo request, which holds the user. For user 7
  // and match 3 the fields run Name "", UserId 7, MatchId 3, MatchNo 0, then NickName, FaceId,
  // FaceUrl and FeeIndex.
  return Outcome("EnrollComboMatch",
                 EnrollComboMatch_req{.ComboMatch_req = Combo(user_id, match_id),
                                      .NickName = std::move(nick_name),
                                      .FaceId = face_id,
                                      .FaceUrl = std::move(face_url),
                                      .FeeIndex = fee_index},
                 call_error);
}
asio::awaitable<bool> QuitComboMatch(std::int64_t user_id, std::int64_t match_id, Error* call_error) {
  return Flag("QuitComboMatch", Combo(user_id, match_id), call_error);
}
asio::awaitable<std::string> GetComboMatchList(std::int64_t user_id, Error* call_error) {
  return Data("GetComboMatchList", User(user_id), call_error);
}
asio::awaitable<std::string> GetComboMatchHistory(std::int64_t user_id, Error* call_error) {
  return Data("GetComboMatchHistory", User(user_id), call_error);
}
// Unlike its sit-and-go counterpart, which returns a number from RetCode, this gives the reply's
// Data as text; parsing it is left to the caller.
asio::awaitable<std::string> GetUserComboMatchId(std::int64_t user_id, Error* call_error) {
  return Data("GetUserComboMatchId", User(user_id), call_error);
}
// Takes the match before the user, the reverse of Combo, so the arguments are crossed over on
// purpose in the call.
asio::awaitable<std::string> GetComboMatchInfo(std::int64_t match_id, std::int64_t user_id, Error* call_error) {
  return Data("GetComboMatchInfo", Combo(user_id, match_id), call_error);
}
// The count belongs to the match and not to a player, so the request goes out with UserId 0. A
// result of 0 may mean no confirmations or a failed call.
asio::awaitable<std::int64_t> GetComboMatchConfirmCount(std::int64_t match_id, Error* call_error) {
  return Code("GetComboMatchConfirmCount", Combo(0, match_id), call_error);
}
asio::awaitable<bool> ComboMatchConfirm(std::int64_t match_id, std::int64_t user_id, Error* call_error) {
  return Flag("ComboMatchConfirm", Combo(user_id, match_id), call_error);
}

// Point matches.

asio::awaitable<CodeText> CreatePointMatch(std::int64_t user_id, std::int64_t game_id, std::string game_rule,
                                           std::int64_t total_user, std::int64_t table_user, std::int64_t enroll_fee,
                                           std::int64_t prize, std::int64_t play_time, std::int64_t eliminate_score,
                                           std::int64_t shrink_sec, std::int64_t shrink_score,
                                           std::int64_t winner_count, Error* call_error) {
  // Designated initializers must follow the declaration order of CreatePointMatch_req, so a new
  // field goes in at the same place in both. Naming each one also guards the long run of integers,
  // where a mix-up between positional values would compile. The numbers go out as given, with no
  // range check in this function.
  return Outcome("CreatePointMatch",
                 CreatePointMatch_req{.Request = User(user_id),
                                      .GameId = game_id,
                                      .GameRule = std::move(game_rule),
                                      .TotalUser = total_user,
                                      .TableUser = table_user,
                                      .EnrollFee = enroll_fee,
                                      .Prize = prize,
                                      .PlayTime = play_time,
                                      .EliminateScore = eliminate_score,
                                      .ShrinkSec = shrink_sec,
                                      .ShrinkScore = shrink_score,
                                      .WinnerCount = winner_count},
                 call_error);
}
asio::awaitable<CodeText> ClosePointMatch(std::int64_t user_id, std::int64_t match_no, Error* call_error) {
  return Outcome("ClosePointMatch", Point(user_id, match_no), call_error);
}
asio::awaitable<CodeText> EnrollPointMatch(std::int64_t user_id, std::int64_t match_no, std::string nick_name,
                                           std::int64_t face_id, std::string face_url, Error* call_error) {
  return Outcome("EnrollPointMatch",
                 EnrollPointMatch_req{.PointMatch_req = Point(user_id, match_no),
                                      .NickName = std::move(nick_name),
                                      .FaceId = face_id,
                                      .FaceUrl = std::move(face_url)},
                 call_error);
}
asio::awaitable<bool> QuitPointMatch(std::int64_t user_id, std::int64_t match_no, Error* call_error) {
  return Flag("QuitPointMatch", Point(user_id, match_no), call_error);
}
// Asks about the match itself, hence user 0.
asio::awaitable<std::string> GetPointMatchInfo(std::int64_t match_no, Error* call_error) {
  return Data("GetPointMatchInfo", Point(0, match_no), call_error);
}
asio::awaitable<std::string> GetUserPointMatches(std::int64_t user_id, Error* call_error) {
  return Data("GetUserPointMatches", User(user_id), call_error);
}
// NoArgs stands in for a request record, since the method needs neither a player nor a match; even
// the empty Name and zero UserId are absent.
asio::awaitable<std::string> GetPointMatchConfigs(Error* call_error) {
  return Data("GetPointMatchConfigs", rpc::NoArgs{}, call_error);
}
asio::awaitable<std::string> GetEnrolledPointMatch(std::int64_t user_id, Error* call_error) {
  return Data("GetEnrolledPointMatch", User(user_id), call_error);
}
asio::awaitable<std::string> GetPointMatchHistory(std::int64_t user_id, Error* call_error) {
  return Data("GetPointMatchHistory", User(user_id), call_error);
}

// Sets matches.

asio::awaitable<bool> QuitSetsMatch(std::int64_t user_id, std::int64_t match_no, Error* call_error) {
  return Flag("QuitSetsMatch", Sets(user_id, match_no), call_error);
}
// The log line runs as soon as the stub is called, before the request is sent, because this
// function is no coroutine. It therefore shows an attempt and not a reply.
asio::awaitable<std::string> GetSetsMatchInfo(std::int64_t match_no, Error* call_error) {
  log::Debug("GetSetsMatchInfo %d", match_no);
  return Data("GetSetsMatchInfo", Sets(0, match_no), call_error);
}
asio::awaitable<std::string> GetUserSetsMatches(std::int64_t user_id, Error* call_error) {
  log::Debug("GetUserSetsMatches %d", user_id);
  return Data("GetUserSetsMatches", User(user_id), call_error);
}
asio::awaitable<std::string> GetSetsMatchConfigs(Error* call_error) {
  return Data("GetSetsMatchConfigs", rpc::NoArgs{}, call_error);
}
asio::awaitable<std::string> GetEnrolledSetsMatch(std::int64_t user_id, Error* call_error) {
  return Data("GetEnrolledSetsMatch", User(user_id), call_error);
}
asio::awaitable<std::string> GetSetsMatchHistory(std::int64_t user_id, Error* call_error) {
  return Data("GetSetsMatchHistory", User(user_id), call_error);
}

// Simple matches.

asio::awaitable<CodeText> CreateSimpleMatch(std::int64_t user_id, std::int64_t game_id, std::string game_rule,
                                            std::int64_t total_user, std::int64_t target, std::int64_t table_user,
                                            std::int64_t enroll_fee, std::int64_t prize, std::int64_t play_time,
                                            Error* call_error) {
  // The parameters take target before table_user, but the record declares TableUser first; the
  // named initializers match them up. With total_user 100, target 3 and table_user 4, the body
  // carries TotalUser 100, TableUser 4, Target 3. ElimiantedByScore and WinnerCount keep their
  // defaults, false and 0.
  return Outcome("CreateSimpleMatch",
                 CreateSimpleMatch_req{.Request = User(user_id),
                                       .GameId = game_id,
                                       .GameRule = std::move(game_rule),
                                       .TotalUser = total_user,
                                       .TableUser = table_user,
                                       .Target = target,
                                       .EnrollFee = enroll_fee,
                                       .Prize = prize,
                                       .PlayTime = play_time},
                 call_error);
}
asio::awaitable<CodeText> CloseSimpleMatch(std::int64_t user_id, std::int64_t match_no, Error* call_error) {
  return Outcome("CloseSimpleMatch", Simple(user_id, match_no), call_error);
}
asio::awaitable<CodeText> EnrollSimpleMatch(std::int64_t user_id, std::int64_t match_no, std::string nick_name,
                                            std::int64_t face_id, std::string face_url, Error* call_error) {
  // Same shape as the point match enrolment, but with SimpleMatch_req inside and no fee index.
  return Outcome("EnrollSimpleMatch",
                 EnrollSimpleMatch_req{.SimpleMatch_req = Simple(user_id, match_no),
                                       .NickName = std::move(nick_name),
                                       .FaceId = face_id,
                                       .FaceUrl = std::move(face_url)},
                 call_error);
}
asio::awaitable<bool> QuitSimpleMatch(std::int64_t user_id, std::int64_t match_no, Error* call_error) {
  return Flag("QuitSimpleMatch", Simple(user_id, match_no), call_error);
}
asio::awaitable<std::string> GetSimpleMatchInfo(std::int64_t match_no, Error* call_error) {
  log::Debug("GetSimpleMatchInfo %d", match_no);
  return Data("GetSimpleMatchInfo", Simple(0, match_no), call_error);
}
asio::awaitable<std::string> GetUserSimpleMatches(std::int64_t user_id, Error* call_error) {
  log::Debug("GetUserSimpleMatches %d", user_id);
  return Data("GetUserSimpleMatches", User(user_id), call_error);
}
asio::awaitable<std::string> GetSimpleMatchConfigs(Error* call_error) {
  return Data("GetSimpleMatchConfigs", rpc::NoArgs{}, call_error);
}
asio::awaitable<std::string> GetEnrolledSimpleMatch(std::int64_t user_id, Error* call_error) {
  return Data("GetEnrolledSimpleMatch", User(user_id), call_error);
}
asio::awaitable<std::string> GetSimpleMatchHistory(std::int64_t user_id, Error* call_error) {
  return Data("GetSimpleMatchHistory", User(user_id), call_error);
}

// Single matches.

asio::awaitable<std::pair<std::string, std::optional<SingleMatchInfo>>> CreateUserSingleMatch(std::int64_t user_id,
                                                                                              std::int64_t match_id,
                                                                                              Error* call_error) {
  // The pair is built by value from moved fields, and its type sets R, which is what allows the
  // braced failure value below. The reply's Success is not passed on: callers judge by the text
  // and by whether match data is present.
  return Ask<SingleMatch_resp>(
      "CreateUserSingleMatch", Single(user_id, match_id),
      +[](SingleMatch_resp&& p) { return std::pair{std::move(p.ErrorMsg), std::move(p.MatchData)}; },
      {"server error", std::nullopt}, call_error);
}
// Sends MatchId 0, so the player alone selects the match. None comes back both when the reply
// holds no match data and when the call failed.
asio::awaitable<std::optional<SingleMatchInfo>> GetUserSingleMatch(std::int64_t user_id, Error* call_error) {
  return Ask<SingleMatch_resp>("GetUserSingleMatch", Single(user_id), &SingleMatch_resp::MatchData, std::nullopt,
                               call_error);
}
// A default request with user and match both 0, because the list is not asked for on behalf of a
// player.
asio::awaitable<std::string> GetSingleMatchList(Error* call_error) {
  return Ask<SingleMatch_resp>("GetSingleMatchList", SingleMatch_req{}, &SingleMatch_resp::ErrorMsg, "", call_error);
}
// The choice travels in the method name and not in the body, which is the same either way. The
// result is the Success of whichever method was called, so with give_up set, true does not mean a
// revival. A failure is logged under the chosen name too.
asio::awaitable<bool> SingleMatchRevive(std::int64_t user_id, bool give_up, Error* call_error) {
  return Ask<SingleMatch_resp>(give_up ? "SingleMatchNoRevive" : "SingleMatchRevive", Single(user_id),
                               &SingleMatch_resp::Success, false, call_error);
}

// Sit-and-go matches.

asio::awaitable<CodeText> EnrollSngMatch(std::int64_t user_id, std::int64_t match_id, std::string nick_name,
                                         std::int64_t face_id, std::string face_url, std::int64_t fee_index,
                                         Error* call_error) {
  // Mirrors the combo enrolment, fee index included, though SngMatch_req has no MatchNo to carry.
  return Outcome("EnrollSngMatch",
                 EnrollSngMatch_req{.SngMatch_req = Sng(user_id, match_id),
                                    .NickName = std::move(nick_name),
                                    .FaceId = face_id,
                                    .FaceUrl = std::move(face_url),
                                    .FeeIndex = fee_index},
                 call_error);
}
asio::awaitable<bool> QuitSngMatch(std::int64_t user_id, std::int64_t match_id, Error* call_error) {
  return Flag("QuitSngMatch", Sng(user_id, match_id), call_error);
}
asio::awaitable<std::string> GetSngMatchList(std::int64_t user_id, Error* call_error) {
  return Data("GetSngMatchList", User(user_id), call_error);
}
asio::awaitable<std::string> GetSngMatchHistory(std::int64_t user_id, Error* call_error) {
  return Data("GetSngMatchHistory", User(user_id), call_error);
}
// Read from RetCode, so 0 may also stand for a failed call; pass call_error before concluding that
// the player is in no match.
asio::awaitable<std::int64_t> GetUserSngMatchId(std::int64_t user_id, Error* call_error) {
  return Code("GetUserSngMatchId", User(user_id), call_error);
}

}  // namespace tidedeck::micros::matches
