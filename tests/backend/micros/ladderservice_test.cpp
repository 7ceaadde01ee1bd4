/*
 * Checks the ladder service's client stubs from both ends: the request each call sends and the
 * result it makes of the reply. The stub table answers with one canned response, from which each
 * stub picks its own part, and also states what a failed call returns. Further tests pin the
 * encoded bytes of a request, the difference between a nil and an empty history, and how a
 * standing is compared and written as JSON.
 */
#include "backend/micros/ladderservice/ladderservice.h"

#include <gtest/gtest.h>

#include "backend/micros/stub_table.h"
#include "base/codec/json.h"

namespace tidedeck::micros {
namespace ladderservice_test {

namespace ls = ladderservice;
using stubtable::Render;
using stubtable::Row;
using stubtable::Sent;
using stubtable::Str;

// Both are below 128, so msgpack stores each in a single byte, 0x65 and 0x37. The byte comparison
// further down depends on that.
constexpr std::int64_t kUser = 101, kGame = 55;

// Ladder 3, level 2 and star 1 must stay equal to the old standing in the IsChanged test, whose
// unchanged cases start from here.
ls::UserLadderInfo Standing() {
  ls::UserLadderInfo ul;
  ul.LadderInfo = {.Ladder = 3, .Level = 2, .Star = 1};
  ul.Point = 1200;
  ul.MaxConWin = 6;
  ul.WinCount = 40;
  ul.LoseCount = 30;
  ul.DrawCount = 2;
  ul.CurConWin = 3;
  ul.Records = std::vector<ls::WinningStreak>{{.Point = 5, .WinCount = 3, .WinType = 1}};
  return ul;
}
// The second streak sets only its points, so the list also covers an entry with its other fields
// left at their defaults.
ls::SettlementRecord Settlement() {
  return {.TotalPoint = 90,
          .WinNumber = 4,
          .WinPoint = 120,
          .LoseNumber = 2,
          .LosePoint = 30,
          .Records = std::vector<ls::WinningStreak>{{.Point = 7, .WinCount = 4, .WinType = 2}, {.Point = 1}},
          .AdditionalPercent = 15};
}

// Fills the data, standing, settlement, success flag and value together, so that one reply can
// serve every row of the table.
const std::string kResponse = codec::msgpack::Encode(
    ls::Response{.Data = "data", .UL = Standing(), .Settlement = Settlement(), .Success = true, .Value = 9});
const std::string kData = R"("data")", kEmpty = R"("")";

TEST(LadderServiceTest, EveryStub) {
  using R = ls::Request;
  const stubtable::Fields user{{"UserId", kUser}};
  const stubtable::Fields user_game{{"UserId", kUser}, {"GameId", kGame}};
  // Each row holds the method name, the expected request, the call, the rendered result on success
  // and the rendered result after a failure.
  const std::vector<Row> rows = {
      Row("GetSystemLadderInfo", Sent<R>({}), STUB_CALL(ls::GetSystemLadderInfo(e)), kData, kEmpty),
      Row("GetUserLadderInfo", Sent<R>(user_game), STUB_CALL(ls::GetUserLadderInfo(kUser, kGame, e)),
          Render(Standing()), "none"),
      Row("GetUserConsecutiveWinCount", Sent<R>(user_game), STUB_CALL(ls::GetUserConsecutiveWinCount(kUser, kGame, e)),
          "9", "0"),
      Row("UseConsecutiveCard", Sent<R>(user), STUB_CALL(ls::UseConsecutiveCard(kUser, e)), "true", "false"),
      Row("GetLadderRoomList", Sent<R>({}), STUB_CALL(ls::GetLadderRoomList(e)), kData, kEmpty),
      Row("GetUserSettlementRecord", Sent<R>(user), STUB_CALL(ls::GetUserSettlementRecord(kUser, e)),
          Render(Settlement()), Render(ls::SettlementRecord{})),
      // An empty list after a failure, not none.
      Row("GetUserHistoricalRecord", Sent<R>(user), STUB_CALL(ls::GetUserHistoricalRecord(kUser, e)),
          Render(*Settlement().Records), "[]"),
  };
  stubtable::RunTable({ls::kService, kResponse}, rows);
}

TEST(LadderServiceTest, RequestCarriesTheRoomNestedUnderItsName) {
  auto& h = testkit::ServiceHarness::Get();
  h.Register(ls::kService);
  h.Host().Reply(ls::kService, "GetUserLadderInfo", kResponse);
  // The harness is shared between tests and may already hold calls, so this count is the index of
  // the call made next.
  const std::size_t seen = h.Host().CallCount();
  testkit::Await(ls::GetUserLadderInfo(kUser, kGame));
  ASSERT_TRUE(h.Host().WaitForCalls(seen + 1));
  // 0x88 opens a msgpack map of eight entries. The zeros are char literals, each adding one byte;
  // as a string literal, "\0" would add nothing.
  const std::string room = '\x88' + Str("GameId") + '\0' + Str("BaseScore") + '\0' + Str("MinGold") + '\0' +
                           Str("MaxGold") + '\0' + Str("AdditionalPercent") + '\0' + Str("ServerAddr") + Str("") +
                           Str("RoomName") + Str("") + Str("GameRule") + Str("");
  // 0x86 opens a map of six entries, the last being the room. The game id argument goes into the
  // outer GameId as 0x37, while the room's own GameId stays 0.
  const std::string want = '\x86' + Str("Name") + Str("") + Str("UserId") + '\x65' + Str("GameId") + '\x37' +
                           Str("Score") + '\0' + Str("ServerAddr") + Str("") + Str("GameRoomInfo") + room;
  EXPECT_EQ(h.Host().Calls()[seen].body, want);
}

// A successful reply without a list gives none, whereas a failed call gives an empty list, as the
// table above expects. Callers can tell the two apart.
TEST(LadderServiceTest, HistoryThatTheServiceLeftNilStaysNone) {
  auto& h = testkit::ServiceHarness::Get();
  h.Register(ls::kService);
  h.Host().Reply(ls::kService, "GetUserHistoricalRecord", codec::msgpack::Encode(ls::Response{}));
  EXPECT_EQ(testkit::Await(ls::GetUserHistoricalRecord(kUser)), std::nullopt);
}

TEST(LadderServiceTest, IsChangedLooksAtLadderLevelAndStarOnly) {
  const ls::LadderInfo old{.Ladder = 3, .Level = 2, .Star = 1};
  struct Case {
    const char* what;
    void (*change)(ls::UserLadderInfo&);
    bool changed;
  };
  // A move in either direction counts as a change: the ladder rises from 3 to 4, while the level
  // drops from 2 to 1 and the star from 1 to 0.
  const Case cases[] = {
      {"nothing", [](ls::UserLadderInfo&) {}, false},
      {"point", [](ls::UserLadderInfo& u) { u.Point += 10; }, false},
      {"streaks", [](ls::UserLadderInfo& u) { u.CurConWin = 0, u.Records.reset(); }, false},
      {"ladder", [](ls::UserLadderInfo& u) { u.LadderInfo.Ladder = 4; }, true},
      {"level", [](ls::UserLadderInfo& u) { u.LadderInfo.Level = 1; }, true},
      {"star", [](ls::UserLadderInfo& u) { u.LadderInfo.Star = 0; }, true},
  };
  for (const auto& c : cases) {
    // Built anew for each case so that changes do not add up.
    ls::UserLadderInfo ul = Standing();
    c.change(ul);
    EXPECT_EQ(ul.IsChanged(old), c.changed) << c.what;
    EXPECT_EQ(ul.LadderInfo.IsChanged(old), c.changed) << c.what;
  }
}

// The ladder fields appear at the top level, not nested under a LadderInfo key, and a missing list
// is written as null rather than left out.
TEST(LadderServiceTest, StandingAsJsonHasTheLadderFieldsFirst) {
  ls::UserLadderInfo ul = Standing();
  ul.Records.reset();
  EXPECT_EQ(codec::json::Marshal(ul),
            R"({"Ladder":3,"Level":2,"Star":1,"Point":1200,"MaxConWin":6,"WinCount":40,"LoseCount":30,)"
            R"("DrawCount":2,"CurConWin":3,"Records":null})");
}

}  // namespace ladderservice_test
}  // namespace tidedeck::micros
