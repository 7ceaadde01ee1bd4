/*
 * Checks the client stubs of the match service in two ways. The table test pairs each call with
 * the request record it must send, the text of its result after a good reply and the text after a
 * failed one, and hands the rows to one runner. Two ready-made encoded replies feed the table: a
 * general one for most rows and a single-match one that some rows ask for by themselves. The
 * second test leaves the table and looks at the bytes, both those the encoder writes for the two
 * time fields and a hand-built reply that the decoder must accept.
 */
#include "backend/micros/matches/matches.h"

#include <gtest/gtest.h>

#include "backend/micros/stub_table.h"

namespace tidedeck::micros {
namespace matches_test {

namespace mt = matches;
using namespace std::string_literals;
using stubtable::NoRecord;
using stubtable::Render;
using stubtable::Row;
using stubtable::Sent;
using stubtable::Str;

// Arguments: every one different, so a swapped field shows.
constexpr std::int64_t kUser = 101, kMatchId = 202, kMatchNo = 303, kFaceId = 7, kFeeIndex = 2;
constexpr std::int64_t kGame = 55, kTotal = 64, kTable = 4, kFee = 1000, kPrize = 50000, kPlayTime = 600;
// In the CreatePointMatch row these numbers travel side by side in one long argument list of plain
// integers. The compiler accepts them in any order, so only their different values tell a shrink
// time of 30 from a shrink score of 5 or a winner count of 3.
constexpr std::int64_t kElimScore = 11, kShrinkSec = 30, kShrinkScore = 5, kWinners = 3, kTarget = 9000;
const std::string kNick = "Nick", kFace = "http://face/7.png", kRule = "rule-a";

// Builds the match that the single-match reply carries. The same function also makes the expected
// text through Render(Match()), so the value must survive encoding, the fake service and decoding
// unchanged. The fields set here are all non-zero, which keeps a lost one from looking like its
// default.
mt::SingleMatchInfo Match() {
  mt::SingleMatchInfo m;
  m.MatchId = 1;
  m.UserId = kUser;
  m.EndTime = 5;
  // A value above the 32-bit signed range would not be needed here: 1700000000 still fits, and the
  // byte test below uses the same number in its four-byte form.
  m.StartTime = 1700000000;
  m.RoundIndex = 2;
  m.UserScore = 3;
  m.Revived = true;
  m.Rank = 4;
  // One round holding one prize puts a list inside a record inside a list, so the nested types are
  // encoded and decoded too and not only the flat fields.
  m.RoundInfo = std::vector<mt::SingleMatchRoundInfo>{
      {.Index = 1, .TotalUser = 8, .Prize = std::vector<item_inventory::ItemPack>{{.ItemId = 6, .Count = 2}}}};
  m.WinCount = 5;
  m.LoseCount = 6;
  m.ReviveCost = {.ItemId = 1, .Count = 100};
  m.ReviveSecs = 15;
  return m;
}

// One reply serves stubs with different result types, because each takes only the fields it needs.
// QuitComboMatch gives true, GetComboMatchConfirmCount gives 7, GetComboMatchList gives the text,
// and EnrollComboMatch gives the code and the text together. Changing a value here changes the
// expected texts of all the rows that use this reply.
const std::string kResponse = codec::msgpack::Encode(mt::Response{.RetCode = 7, .Data = "data", .BoolValue = true});
// The single-match rows need another record type, so they name this reply with WithReply. Its text
// is "message" and not "data", which makes a row that was served the general reply by mistake
// fail.
const std::string kSingleResponse =
    codec::msgpack::Encode(mt::SingleMatch_resp{.Success = true, .ErrorMsg = "message", .MatchData = Match()});

// The quotes belong to the expected text, because a string result is rendered in quotes. An empty
// string therefore appears as two quote characters, which differs from the "none" expected where a
// stub has no match to give.
const std::string kData = R"("data")", kEmpty = R"("")";
// Stubs with two results are rendered with a bar between them. After a failure the code falls back
// to 0 and the message becomes "server error", not the text of the good reply.
const std::string kCodeText = R"(7 | "data")", kServerError = R"(0 | "server error")";

// Goes through the stubs family by family. The first argument of a row is the remote method, the
// last two are the results after success and after failure. The variable e inside STUB_CALL is not
// declared here; it is the error pointer that the macro brings into the call.
TEST(MatchesTest, EveryStub) {
  using C = mt::ComboMatch_req;
  using P = mt::PointMatch_req;
  using S = mt::SetsMatch_req;
  using Sm = mt::SimpleMatch_req;
  using R = mt::Request;
  // Gives a fresh field list on each call, for the many requests that carry the user id and
  // nothing else.
  const auto user = [] { return stubtable::Fields{{"UserId", kUser}}; };
  // Watch the argument order when adding rows: QuitComboMatch takes the user first,
  // GetComboMatchInfo takes the match first, and both must fill the same two fields. The LogsFirst
  // texts spell out 303 and 101, so they must change together with kMatchNo and kUser. NoRecord
  // marks calls without a request record, while GetSingleMatchList does send one with no field
  // set. SingleMatchRevive sends just the user id for either flag; false or true only selects the
  // remote method.
  const std::vector<Row> rows = {
      // Combo matches.
      Row("EnrollComboMatch",
          Sent<mt::EnrollComboMatch_req>({{"UserId", kUser},
                                          {"MatchId", kMatchId},
                                          {"NickName", kNick},
                                          {"FaceId", kFaceId},
                                          {"FaceUrl", kFace},
                                          {"FeeIndex", kFeeIndex}}),
          STUB_CALL(mt::EnrollComboMatch(kUser, kMatchId, kNick, kFaceId, kFace, kFeeIndex, e)), kCodeText,
          kServerError),
      Row("QuitComboMatch", Sent<C>({{"UserId", kUser}, {"MatchId", kMatchId}}),
          STUB_CALL(mt::QuitComboMatch(kUser, kMatchId, e)), "true", "false"),
      Row("GetComboMatchList", Sent<R>(user()), STUB_CALL(mt::GetComboMatchList(kUser, e)), kData, kEmpty),
      Row("GetComboMatchHistory", Sent<R>(user()), STUB_CALL(mt::GetComboMatchHistory(kUser, e)), kData, kEmpty),
      Row("GetUserComboMatchId", Sent<R>(user()), STUB_CALL(mt::GetUserComboMatchId(kUser, e)), kData, kEmpty),
      Row("GetComboMatchInfo", Sent<C>({{"UserId", kUser}, {"MatchId", kMatchId}}),
          STUB_CALL(mt::GetComboMatchInfo(kMatchId, kUser, e)), kData, kEmpty),
      Row("GetComboMatchConfirmCount", Sent<C>({{"MatchId", kMatchId}}),
          STUB_CALL(mt::GetComboMatchConfirmCount(kMatchId, e)), "7", "0"),
      Row("ComboMatchConfirm", Sent<C>({{"UserId", kUser}, {"MatchId", kMatchId}}),
          STUB_CALL(mt::ComboMatchConfirm(kMatchId, kUser, e)), "true", "false"),

      // Point matches.
      Row("CreatePointMatch",
          Sent<mt::CreatePointMatch_req>({{"UserId", kUser},
                                          {"GameId", kGame},
                                          {"GameRule", kRule},
                                          {"TotalUser", kTotal},
                                          {"TableUser", kTable},
                                          {"EnrollFee", kFee},
                                          {"Prize", kPrize},
                                          {"PlayTime", kPlayTime},
                                          {"EliminateScore", kElimScore},
                                          {"ShrinkSec", kShrinkSec},
                                          {"ShrinkScore", kShrinkScore},
                                          {"WinnerCount", kWinners}}),
          STUB_CALL(mt::CreatePointMatch(kUser, kGame, kRule, kTotal, kTable, kFee, kPrize, kPlayTime, kElimScore,
                                         kShrinkSec, kShrinkScore, kWinners, e)),
          kCodeText, kServerError),
      Row("ClosePointMatch", Sent<P>({{"UserId", kUser}, {"MatchNo", kMatchNo}}),
          STUB_CALL(mt::ClosePointMatch(kUser, kMatchNo, e)), kCodeText, kServerError),
      Row("EnrollPointMatch",
          Sent<mt::EnrollPointMatch_req>(
              {{"UserId", kUser}, {"MatchNo", kMatchNo}, {"NickName", kNick}, {"FaceId", kFaceId}, {"FaceUrl", kFace}}),
          STUB_CALL(mt::EnrollPointMatch(kUser, kMatchNo, kNick, kFaceId, kFace, e)), kCodeText, kServerError),
      Row("QuitPointMatch", Sent<P>({{"UserId", kUser}, {"MatchNo", kMatchNo}}),
          STUB_CALL(mt::QuitPointMatch(kUser, kMatchNo, e)), "true", "false"),
      Row("GetPointMatchInfo", Sent<P>({{"MatchNo", kMatchNo}}), STUB_CALL(mt::GetPointMatchInfo(kMatchNo, e)), kData,
          kEmpty),
      Row("GetUserPointMatches", Sent<R>(user()), STUB_CALL(mt::GetUserPointMatches(kUser, e)), kData, kEmpty),
      Row("GetPointMatchConfigs", NoRecord(), STUB_CALL(mt::GetPointMatchConfigs(e)), kData, kEmpty),
      Row("GetEnrolledPointMatch", Sent<R>(user()), STUB_CALL(mt::GetEnrolledPointMatch(kUser, e)), kData, kEmpty),
      Row("GetPointMatchHistory", Sent<R>(user()), STUB_CALL(mt::GetPointMatchHistory(kUser, e)), kData, kEmpty),

      // Sets matches.
      Row("QuitSetsMatch", Sent<S>({{"UserId", kUser}, {"MatchNo", kMatchNo}}),
          STUB_CALL(mt::QuitSetsMatch(kUser, kMatchNo, e)), "true", "false"),
      Row("GetSetsMatchInfo", Sent<S>({{"MatchNo", kMatchNo}}), STUB_CALL(mt::GetSetsMatchInfo(kMatchNo, e)), kData,
          kEmpty)
          .LogsFirst("GetSetsMatchInfo 303"),
      Row("GetUserSetsMatches", Sent<R>(user()), STUB_CALL(mt::GetUserSetsMatches(kUser, e)), kData, kEmpty)
          .LogsFirst("GetUserSetsMatches 101"),
      Row("GetSetsMatchConfigs", NoRecord(), STUB_CALL(mt::GetSetsMatchConfigs(e)), kData, kEmpty),
      Row("GetEnrolledSetsMatch", Sent<R>(user()), STUB_CALL(mt::GetEnrolledSetsMatch(kUser, e)), kData, kEmpty),
      Row("GetSetsMatchHistory", Sent<R>(user()), STUB_CALL(mt::GetSetsMatchHistory(kUser, e)), kData, kEmpty),

      // Simple matches: the target comes after the total users among the arguments.
      Row("CreateSimpleMatch",
          Sent<mt::CreateSimpleMatch_req>({{"UserId", kUser},
                                           {"GameId", kGame},
                                           {"GameRule", kRule},
                                           {"TotalUser", kTotal},
                                           {"TableUser", kTable},
                                           {"Target", kTarget},
                                           {"EnrollFee", kFee},
                                           {"Prize", kPrize},
                                           {"PlayTime", kPlayTime}}),
          STUB_CALL(mt::CreateSimpleMatch(kUser, kGame, kRule, kTotal, kTarget, kTable, kFee, kPrize, kPlayTime, e)),
          kCodeText, kServerError),
      Row("CloseSimpleMatch", Sent<Sm>({{"UserId", kUser}, {"MatchNo", kMatchNo}}),
          STUB_CALL(mt::CloseSimpleMatch(kUser, kMatchNo, e)), kCodeText, kServerError),
      Row("EnrollSimpleMatch",
          Sent<mt::EnrollSimpleMatch_req>(
              {{"UserId", kUser}, {"MatchNo", kMatchNo}, {"NickName", kNick}, {"FaceId", kFaceId}, {"FaceUrl", kFace}}),
          STUB_CALL(mt::EnrollSimpleMatch(kUser, kMatchNo, kNick, kFaceId, kFace, e)), kCodeText, kServerError),
      Row("QuitSimpleMatch", Sent<Sm>({{"UserId", kUser}, {"MatchNo", kMatchNo}}),
          STUB_CALL(mt::QuitSimpleMatch(kUser, kMatchNo, e)), "true", "false"),
      Row("GetSimpleMatchInfo", Sent<Sm>({{"MatchNo", kMatchNo}}), STUB_CALL(mt::GetSimpleMatchInfo(kMatchNo, e)),
          kData, kEmpty)
          .LogsFirst("GetSimpleMatchInfo 303"),
      Row("GetUserSimpleMatches", Sent<R>(user()), STUB_CALL(mt::GetUserSimpleMatches(kUser, e)), kData, kEmpty)
          .LogsFirst("GetUserSimpleMatches 101"),
      Row("GetSimpleMatchConfigs", NoRecord(), STUB_CALL(mt::GetSimpleMatchConfigs(e)), kData, kEmpty),
      Row("GetEnrolledSimpleMatch", Sent<R>(user()), STUB_CALL(mt::GetEnrolledSimpleMatch(kUser, e)), kData, kEmpty),
      Row("GetSimpleMatchHistory", Sent<R>(user()), STUB_CALL(mt::GetSimpleMatchHistory(kUser, e)), kData, kEmpty),

      // Single matches: the reply's Success never reaches the creator; the list comes in ErrorMsg.
      Row("CreateUserSingleMatch", Sent<mt::SingleMatch_req>({{"UserId", kUser}, {"MatchId", kMatchId}}),
          STUB_CALL(mt::CreateUserSingleMatch(kUser, kMatchId, e)), R"("message" | )" + Render(Match()),
          R"("server error" | none)")
          .WithReply(kSingleResponse),
      Row("GetUserSingleMatch", Sent<mt::SingleMatch_req>(user()), STUB_CALL(mt::GetUserSingleMatch(kUser, e)),
          Render(Match()), "none")
          .WithReply(kSingleResponse),
      Row("GetSingleMatchList", Sent<mt::SingleMatch_req>({}), STUB_CALL(mt::GetSingleMatchList(e)), R"("message")",
          kEmpty)
          .WithReply(kSingleResponse),
      Row("SingleMatchRevive", Sent<mt::SingleMatch_req>(user()), STUB_CALL(mt::SingleMatchRevive(kUser, false, e)),
          "true", "false")
          .WithReply(kSingleResponse),
      Row("SingleMatchNoRevive", Sent<mt::SingleMatch_req>(user()), STUB_CALL(mt::SingleMatchRevive(kUser, true, e)),
          "true", "false")
          .WithReply(kSingleResponse),

      // Sit-and-go matches.
      Row("EnrollSngMatch",
          Sent<mt::EnrollSngMatch_req>({{"UserId", kUser},
                                        {"MatchId", kMatchId},
                                        {"NickName", kNick},
                                        {"FaceId", kFaceId},
                                        {"FaceUrl", kFace},
                                        {"FeeIndex", kFeeIndex}}),
          STUB_CALL(mt::EnrollSngMatch(kUser, kMatchId, kNick, kFaceId, kFace, kFeeIndex, e)), kCodeText, kServerError),
      Row("QuitSngMatch", Sent<mt::SngMatch_req>({{"UserId", kUser}, {"MatchId", kMatchId}}),
          STUB_CALL(mt::QuitSngMatch(kUser, kMatchId, e)), "true", "false"),
      Row("GetSngMatchList", Sent<R>(user()), STUB_CALL(mt::GetSngMatchList(kUser, e)), kData, kEmpty),
      Row("GetSngMatchHistory", Sent<R>(user()), STUB_CALL(mt::GetSngMatchHistory(kUser, e)), kData, kEmpty),
      Row("GetUserSngMatchId", Sent<R>(user()), STUB_CALL(mt::GetUserSngMatchId(kUser, e)), "7", "0"),
  };
  // The reply given here is the default for the table. A row with its own WithReply uses that one
  // instead.
  stubtable::RunTable({mt::kService, kResponse}, rows);
}

// The two time fields have a fixed width on the wire: a type byte and eight value bytes, even for
// a small number. Reading is more lenient and takes any integer form.
TEST(MatchesTest, FixedTimesTravelInNineBytesAndDecodeFromAnyWidth) {
  mt::SingleMatchInfo info;
  info.EndTime = 5;
  // A negative time shows that the fixed form is signed.
  info.StartTime = -2;
  // The other fields keep their defaults, so MatchId is zero here, which the last of the three
  // byte checks relies on.
  const std::string bytes = codec::msgpack::Encode(info);
  // 0xd3 is the MessagePack mark for a signed 64-bit integer, followed by the value with its
  // highest byte first. The s suffix is needed: without it the literal would end at its first zero
  // byte and the check would match far too easily.
  EXPECT_NE(bytes.find(Str("EndTime") + "\xd3\0\0\0\0\0\0\0\x05"s), std::string::npos);
  // In two's complement -2 is seven bytes of ff and a final fe.
  EXPECT_NE(bytes.find(Str("StartTime") + "\xd3\xff\xff\xff\xff\xff\xff\xff\xfe"s), std::string::npos);
  // A zero in an ordinary field takes a single byte straight after its key.
  EXPECT_NE(bytes.find(Str("MatchId") + '\0'), std::string::npos) << "plain fields stay short";

  // A service that sends the times in shorter forms is read all the same.
  auto& h = testkit::ServiceHarness::Get();
  // The harness is shared, so this test registers the service itself before it scripts a reply and
  // does not depend on the table test having run.
  h.Register(mt::kService);
  // The bytes are written by hand because the encoder would choose the wide form for the times.
  // 0x82 opens a map of two entries, 0xc3 is true, 0x05 is the number 5 in one byte, and 0xce
  // starts an unsigned 32-bit integer. Its bytes 65 53 f1 00 make 1700000000. The last of them is
  // zero, so the s suffix is needed here too.
  h.Host().Reply(mt::kService, "GetUserSingleMatch",
                 '\x82' + Str("Success") + '\xc3' + Str("MatchData") + '\x82' + Str("EndTime") + '\x05' +
                     Str("StartTime") + "\xce\x65\x53\xf1\x00"s);
  auto match = testkit::Await(mt::GetUserSingleMatch(kUser));
  // Stops the test when no match was decoded, since the checks below read through the optional.
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->EndTime, 5);
  EXPECT_EQ(match->StartTime, 1700000000);
}

}  // namespace matches_test
}  // namespace tidedeck::micros
