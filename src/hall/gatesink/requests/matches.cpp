// The match requests: six families, each the receiver of its fragment, on the matches service
// with the session's player as the acting user. Rows in the order of the match table; other
// names of a family are dropped without a reply or a line.

#include <optional>
#include <string>
#include <utility>

#include "backend/micros/matches/matches.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/matches.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace matches = micros::matches;
using namespace protocol;

namespace {

// A match number or id that is not a decimal number: "gatesink.<name> %v" and "invalid argument".
constexpr BadData BadNumber(const char* line) {
  // The values are positional and depend on the order of BadData's members: format, fill, level,
  // reply text. Fill::kError chooses what goes into %v and is not the log level of that name; the
  // level here is kRelease.
  return {line, BadData::Fill::kError, BadData::Level::kRelease, "invalid argument"};
}

// A pointer to a member says which switch of the hall configuration to look at and holds no value
// of it. The guard stands on the create and enroll rows of the Simple and Point families only;
// their close, quit and query rows go without it.
const Guard kMatchGuests = NotForGuests(&config::HallConfig::GuestMatchClose);

// {"MatchNo":code,"ErrMsg":text}, written by the JSON writer.
void SendEnroll(const user& u, const std::string& msg, const matches::CodeText& result) {
  // The enroll rows of the Simple, Point, Sng and Combo families all answer through this record,
  // so renaming a field changes the reply of four requests.
  EnrollMatch_resp resp;
  resp.MatchNo = result.first;
  resp.ErrMsg = result.second;
  ReplyJson(u, msg, resp);
}
// The create and close replies are text templates; the service's text goes in escaped.
void SendCreate(const user& u, const std::string& msg, const matches::CodeText& result) {
  // The template supplies the quotes around the text, so quotes inside it must be escaped or they
  // would end the JSON string early. A result of 12 with the text say "hi" goes out as
  // {"RoomNo":12,"ErrMsg":"say \"hi\""}.
  u.WriteMsg(msg, gofmt::Sprintf("{\"RoomNo\":%d,\"ErrMsg\":\"%s\"}", result.first, JsonEscaped(result.second)));
}
// Differs from SendCreate only in the name of the number: RetCode here, RoomNo there. Both names
// live in the literal, so no change to a protocol record carries over to these replies.
void SendClose(const user& u, const std::string& msg, const matches::CodeText& result) {
  u.WriteMsg(msg, gofmt::Sprintf("{\"RetCode\":%d,\"ErrMsg\":\"%s\"}", result.first, JsonEscaped(result.second)));
}
// The first text is sent for true, the second for false. The quit rows and confirmComboMatch share
// the pair; SingleMatchListRevive brings its own texts, "ok" and "fail", so the two wordings must
// not be merged without the clients.
constexpr SendFlag kSuccess{"success", "failed"};

// The reply record of a created single match: Success stays false, whatever the outcome.
void SendSingleCreated(const user& u, const std::string& msg,
                       const std::pair<std::string, std::optional<matches::SingleMatchInfo>>& result) {
  // With Success left alone, a client can tell the outcome only from ErrorMsg and MatchData. The
  // first half of the result is a text here, not a number as in the other create replies, which is
  // why SendCreate cannot serve this row.
  matches::SingleMatch_resp resp;
  resp.ErrorMsg = result.first;
  resp.MatchData = result.second;
  ReplyJson(u, msg, resp);
}

// A text when there is one, nothing otherwise.
void SendTextIfAny(const user& u, const std::string& msg, const std::optional<std::string>& text) {
  // An optional that holds an empty string still sends a reply, an empty one; only a missing value
  // is silent. A client of getSimpleMatchInfo must therefore be ready for no answer at all.
  if (text) u.WriteMsg(msg, *text);
}

}  // namespace

// Each family has a receiver for its fragment and a table of full names behind it. A row is
// reached only if its own name holds the fragment, as "getMySimpleMatches" holds "SimpleMatch".
// None of the six fragments contains another, so no row name here fits two families. A new family
// should keep to that, or the receivers would compete for its names.
void RegisterMatches(Routes& r) {
  r.Receiver("SimpleMatch",
             SubTable(nullptr, {
                 {"createSimpleMatch",
                  Decoded<createMatchInfo>(DecodeFailure("user.createSimpleMatch unmarshal data fail %v"), kMatchGuests,
                                           [](user& u, createMatchInfo q) {
                                             // The arguments are matched by position, and Target
                                             // stands between TotalUser and TableUser.
                                             // CreatePointMatch has no Target and takes TableUser
                                             // right after TotalUser, so the two argument lists
                                             // cannot be copied from one another.
                                             return matches::CreateSimpleMatch(u.getUserId(), q.GameId, q.GameRule,
                                                                               q.TotalUser, q.Target, q.TableUser,
                                                                               q.Fee, q.Prize, q.PlayTime);
                                           },
                                           SendCreate)},
                 {"closeSimpleMatch", Number(BadNumber("gatesink.closeSimpleMatch %v"),
                                                       [](user& u, std::int64_t no) {
                                                         // Number has already turned the Data into an
                                                         // integer: "42" arrives as 42, while "abc" is
                                                         // answered with "invalid argument" and does not get
                                                         // this far. The user id goes along so that the
                                                         // service knows who asks for the closing.
                                                         return matches::CloseSimpleMatch(u.getUserId(), no);
                                                       },
                                                       SendClose)},
                 {"enrollSimpleMatch", Number(BadNumber("gatesink.enrollSimpleMatch %v"), kMatchGuests,
                                                        [](user& u, std::int64_t no) {
                                                          // Name and face are read from the session at the
                                                          // moment of enrolling, so the request carries
                                                          // nothing but the match number and a client cannot
                                                          // enroll under a different name through it.
                                                          return matches::EnrollSimpleMatch(u.getUserId(), no,
                                                                                            u.getNickName(),
                                                                                            u.getFaceId(),
                                                                                            u.getFaceUrl());
                                                        },
                                                        SendEnroll)},
                 {"quitSimpleMatch", Number(BadNumber("gatesink.quitSimpleMatch %v"),
                                                      [](user& u, std::int64_t no) {
                                                        // Without the guest guard on this row, a guest who
                                                        // enrolled before the switch was set can still leave
                                                        // the match.
                                                        return matches::QuitSimpleMatch(u.getUserId(), no);
                                                      },
                                                      kSuccess)},
                 // Only a number above 0 is asked for; nothing is sent for the others.
                 {"getSimpleMatchInfo",
                  Number(BadNumber("gatesink.getSimpleMatchInfo %v"),
                                   [](user&, std::int64_t no) -> asio::awaitable<std::optional<std::string>> {
                                     // Data of "0" is a valid number, so it passes the decoding
                                     // and ends here without a reply, unlike "abc", which gets
                                     // "invalid argument". The return type is spelled out because
                                     // a coroutine lambda cannot have a deduced one, and the
                                     // optional is what lets SendTextIfAny stay silent.
                                     if (no <= 0) co_return std::nullopt;
                                     // The lambda captures nothing, and should stay so: a
                                     // coroutine reaches captures through the lambda object, which
                                     // may be gone when the awaited call resumes. Parameters such
                                     // as no are copied into the coroutine's frame and survive the
                                     // wait.
                                     co_return co_await matches::GetSimpleMatchInfo(no);
                                   },
                                   SendTextIfAny)},
                 {"getMySimpleMatches",
                  Plain([](user& u) { return matches::GetUserSimpleMatches(u.getUserId()); }, SendText)},
                 {"getSimpleMatchConfigs", Plain([](user&) { return matches::GetSimpleMatchConfigs(); }, SendText)},
                 {"getEnrolledSimpleMatch",
                  Plain([](user& u) { return matches::GetEnrolledSimpleMatch(u.getUserId()); }, SendText)},
                 {"getSimpleMatchHistory",
                  Plain([](user& u) { return matches::GetSimpleMatchHistory(u.getUserId()); }, SendText)},
             }));

  // The rows mirror the SimpleMatch family, with one difference in behaviour: getPointMatchInfo
  // has no test for numbers above 0, so 0 is passed to the service and its text is sent back.
  r.Receiver("PointMatch",
             SubTable(nullptr, {
                 {"createPointMatch",
                  Decoded<createPointMatchInfo>(
                      DecodeFailure("user.createPointMatch unmarshal data fail %v"), kMatchGuests,
                      [](user& u, createPointMatchInfo q) {
                        // The first seven request fields describe the match as a whole; the
                        // elimination and shrink values and the winner count follow them. The
                        // order is that of the service call, and a swap of two numeric fields
                        // would still compile.
                        return matches::CreatePointMatch(u.getUserId(), q.GameId, q.GameRule, q.TotalUser,
                                                         q.TableUser, q.Fee, q.Prize, q.PlayTime, q.EliminateScore,
                                                         q.ShrinkSec, q.ShrinkScore, q.WinnerCount);
                      },
                      SendCreate)},
                 {"closePointMatch", Number(BadNumber("gatesink.closePointMatch %v"),
                                                      [](user& u, std::int64_t no) {
                                                        return matches::ClosePointMatch(u.getUserId(), no);
                                                      },
                                                      SendClose)},
                 {"enrollPointMatch", Number(BadNumber("gatesink.enrollPointMatch %v"), kMatchGuests,
                                                       [](user& u, std::int64_t no) {
                                                         // The same five arguments as for the simple match,
                                                         // in the same order: the player, the match number,
                                                         // then name, face id and face address from the
                                                         // session.
                                                         return matches::EnrollPointMatch(u.getUserId(), no,
                                                                                          u.getNickName(),
                                                                                          u.getFaceId(),
                                                                                          u.getFaceUrl());
                                                       },
                                                       SendEnroll)},
                 {"quitPointMatch", Number(BadNumber("gatesink.quitPointMatch %v"),
                                                     [](user& u, std::int64_t no) {
                                                       return matches::QuitPointMatch(u.getUserId(), no);
                                                     },
                                                     kSuccess)},
                 {"getPointMatchInfo",
                  Number(BadNumber("gatesink.getPointMatchInfo %v"),
                                   [](user&, std::int64_t no) { return matches::GetPointMatchInfo(no); }, SendText)},
                 {"getMyPointMatches",
                  Plain([](user& u) { return matches::GetUserPointMatches(u.getUserId()); }, SendText)},
                 {"getPointMatchConfigs", Plain([](user&) { return matches::GetPointMatchConfigs(); }, SendText)},
                 {"getEnrolledPointMatch",
                  Plain([](user& u) { return matches::GetEnrolledPointMatch(u.getUserId()); }, SendText)},
                 {"getPointMatchHistory",
                  Plain([](user& u) { return matches::GetPointMatchHistory(u.getUserId()); }, SendText)},
             }));

  // This family has no create, close or enroll row. A name such as "enrollSetsMatch" still lands
  // in this receiver, finds no row and is dropped, so the client gets no answer to it.
  r.Receiver("SetsMatch",
             SubTable(nullptr, {
                 {"quitSetsMatch", Number(BadNumber("gatesink.quitSetsMatch %v"),
                                                    [](user& u, std::int64_t no) {
                                                      return matches::QuitSetsMatch(u.getUserId(), no);
                                                    },
                                                    kSuccess)},
                 {"getSetsMatchInfo",
                  Number(BadNumber("gatesink.getSetsMatchInfo %v"),
                                   [](user&, std::int64_t no) { return matches::GetSetsMatchInfo(no); }, SendText)},
                 {"getMySetsMatches", Plain([](user& u) { return matches::GetUserSetsMatches(u.getUserId()); }, SendText)},
                 {"getSetsMatchConfigs", Plain([](user&) { return matches::GetSetsMatchConfigs(); }, SendText)},
                 {"getEnrolledSetsMatch",
                  Plain([](user& u) { return matches::GetEnrolledSetsMatch(u.getUserId()); }, SendText)},
                 {"getSetsMatchHistory",
                  Plain([](user& u) { return matches::GetSetsMatchHistory(u.getUserId()); }, SendText)},
             }));

  // Enrolling decodes a JSON record here instead of a bare number, because the request names a fee
  // as well as a match. Quitting needs only the id and stays with Number, so the two requests of
  // one match take differently shaped Data.
  r.Receiver("SngMatch",
             SubTable(nullptr, {
                 {"enrollSngMatch",
                  Decoded<enrollSngMatchReq>(DecodeFailure("user.enrollSngMatch unmarshal data fail %v"),
                                             [](user& u, enrollSngMatchReq q) {
                                               // FeeIndex comes last, after the session's name and
                                               // face, although it belongs to the request. It is
                                               // handed to the service as received.
                                               return matches::EnrollSngMatch(u.getUserId(), q.MatchId,
                                                                              u.getNickName(), u.getFaceId(),
                                                                              u.getFaceUrl(), q.FeeIndex);
                                             },
                                             SendEnroll)},
                 {"quitSngMatch", Number(BadNumber("gatesink.quitSngMatch %v"),
                                                   [](user& u, std::int64_t id) {
                                                     return matches::QuitSngMatch(u.getUserId(), id);
                                                   },
                                                   kSuccess)},
                 {"getSngMatchList", Plain([](user& u) { return matches::GetSngMatchList(u.getUserId()); }, SendText)},
                 {"getSngMatchHistory",
                  Plain([](user& u) { return matches::GetSngMatchHistory(u.getUserId()); }, SendText)},
                 {"getUserSngMatchId",
                  Plain([](user& u) { return matches::GetUserSngMatchId(u.getUserId()); }, SendNumber)},
             }));

  // The rows resemble the SngMatch family, but the reply to getUserComboMatchId goes through
  // SendText where getUserSngMatchId uses SendNumber. The sender has to fit what the service call
  // returns, so check that before aligning the two.
  r.Receiver("ComboMatch",
             SubTable(nullptr, {
                 {"enrollComboMatch",
                  Decoded<enrollComboMatchReq>(DecodeFailure("user.enrollComboMatch unmarshal data fail %v"),
                                               [](user& u, enrollComboMatchReq q) {
                                                 return matches::EnrollComboMatch(u.getUserId(), q.MatchId,
                                                                                  u.getNickName(), u.getFaceId(),
                                                                                  u.getFaceUrl(), q.FeeIndex);
                                               },
                                               SendEnroll)},
                 {"quitComboMatch", Number(BadNumber("gatesink.quitComboMatch %v"),
                                                     [](user& u, std::int64_t id) {
                                                       return matches::QuitComboMatch(u.getUserId(), id);
                                                     },
                                                     kSuccess)},
                 {"getComboMatchList",
                  Plain([](user& u) { return matches::GetComboMatchList(u.getUserId()); }, SendText)},
                 {"getComboMatchHistory",
                  Plain([](user& u) { return matches::GetComboMatchHistory(u.getUserId()); }, SendText)},
                 {"getUserComboMatchId",
                  Plain([](user& u) { return matches::GetUserComboMatchId(u.getUserId()); }, SendText)},
                 {"getComboMatchInfo", Number(BadNumber("gatesink.getComboMatchInfo %v"),
                                                        [](user& u, std::int64_t id) {
                                                          // The match id comes first and the player second,
                                                          // the reverse of the enroll and quit calls. For
                                                          // player 7 and match 42 this is (42, 7), while
                                                          // QuitComboMatch gets (7, 42). Both are integers, so
                                                          // a swap would compile and ask about the wrong
                                                          // player and match.
                                                          return matches::GetComboMatchInfo(id, u.getUserId());
                                                        },
                                                        SendText)},
                 {"getComboMatchConfirmCount",
                  Number(BadNumber("gatesink.getComboMatchConfirmCount %v"),
                                   [](user&, std::int64_t id) { return matches::GetComboMatchConfirmCount(id); },
                                   SendNumber)},
                 {"confirmComboMatch", Number(BadNumber("gatesink.confirmComboMatch %v"),
                                                        [](user& u, std::int64_t id) {
                                                          // Takes the match id before the player as well, like
                                                          // GetComboMatchInfo. The service's yes or no becomes
                                                          // "success" or "failed"; the number of confirmations
                                                          // has its own request, getComboMatchConfirmCount.
                                                          return matches::ComboMatchConfirm(id, u.getUserId());
                                                        },
                                                        kSuccess)},
             }));

  // Two rows of this family read their Data, in different ways: createSingleMatch insists on a
  // number, while SingleMatchListRevive looks only at whether there is text.
  r.Receiver("SingleMatch",
             SubTable(nullptr, {
                 {"createSingleMatch", Number(BadNumber("gatesink.createSingleMatch %v"),
                                                        [](user& u, std::int64_t id) {
                                                          // The number is the client's, the owner of the new
                                                          // match is the session's player. A failure of the
                                                          // service comes back inside the JSON record, whereas
                                                          // Data that is no number gets the bare text "invalid
                                                          // argument", so a client must expect both forms.
                                                          return matches::CreateUserSingleMatch(u.getUserId(), id);
                                                        },
                                                        SendSingleCreated)},
                 // The match as JSON, null for none.
                 {"getMySingleMatch",
                  Plain([](user& u) { return matches::GetUserSingleMatch(u.getUserId()); }, SendJson)},
                 // Any Data gives the revive up; an empty one asks for it.
                 {"SingleMatchListRevive", Text(
                                               [](user& u, std::string data) {
                                                 // Only the length counts, not the content: "0",
                                                 // "false" or a single space all make the flag true
                                                 // and give the revive up, and only "" makes it
                                                 // false. A client that wants the revive must send no
                                                 // Data at all.
                                                 return matches::SingleMatchRevive(u.getUserId(), !data.empty());
                                               },
                                               SendFlag{"ok", "fail"})},
                 {"getSingleMatchList", Plain([](user&) { return matches::GetSingleMatchList(); }, SendText)},
             }));
}

}  // namespace tidedeck::gatesink
