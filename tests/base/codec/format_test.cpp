/*
 * Pins how records print through Sprintf's %v and %+v, against literal texts. Embedded records
 * keep their own braces here, in contrast to the JSON form, where their fields are promoted.
 */
#include <gtest/gtest.h>

#include "base/codec/records.h"
#include "base/codec/value.h"
#include "base/utils/gofmt.h"

namespace tidedeck::codectest {
namespace {

using gofmt::Sprintf;

TEST(RecordFormat, PrintsLikeGosFmt) {
  platformconfig::Request req{"hall_config", ""};
  // The empty Value prints as nothing, but the blank between the fields stays.
  EXPECT_EQ(Sprintf("%v", req), "{hall_config }");
  EXPECT_EQ(Sprintf("%+v", req), "{Name:hall_config Value:}");

  matches::PointMatch_req pm;
  pm.Request = matches::Request{"a", 5};
  pm.MatchNo = 3;
  EXPECT_EQ(Sprintf("%v", pm), "{{a 5} 3}");
  EXPECT_EQ(Sprintf("%+v", pm), "{Request:{Name:a UserId:5} MatchNo:3}");

  redis::Channel_msg msg;
  msg.Message = "RefreshGold";
  msg.UserID = -7;
  EXPECT_EQ(Sprintf("%+v", msg), "{Channel_msg_base:{Message:RefreshGold Data:} UserID:-7 IPAddress:}");

  matches::SingleMatchInfo info;
  info.EndTime = 1700000000;
  EXPECT_EQ(Sprintf("%v", info), "{0 0 1700000000 0 false <nil>}");
  // Once set, the optional record prints with a leading & in place of <nil>.
  info.ReviveCost = item::ItemPack{1, 2, 3};
  EXPECT_EQ(Sprintf("%+v", info),
            "{MatchId:0 UserId:0 EndTime:1700000000 StartTime:0 Revived:false ReviveCost:&{ItemId:1 Count:2 Day:3}}");

  task::TaskScope scope;
  // A list that was never set prints as [], and the two empty texts after it leave just their
  // blanks.
  EXPECT_EQ(Sprintf("%v", scope), "{[]  }");
  scope.GameNames = std::vector<std::string>{"a", "b"};
  EXPECT_EQ(Sprintf("%v", scope), "{[a b]  }");

  Everything e;
  e.F64 = 1e6;
  e.F32 = 0.1f;
  e.Raw = {1, 2};
  e.ByName = {{"b", 2}, {"a", 1}};
  e.Any = codec::Value::MakeMap({{codec::Value("k"), codec::Value(codec::Value::Array{codec::Value(true)})}});
  // Map keys come out sorted, although b was listed before a.
  EXPECT_EQ(Sprintf("%v", e), "{false 0 0 0 0 0 0 0 0 0 1e+06 0.1  [1 2] [] [] map[a:1 b:2] map[] <nil> [] map[k:[true]]}");
  // A list of records, and a record in a log line's format with width.
  std::vector<item::ItemPack> packs{{1, 2, 3}};
  EXPECT_EQ(Sprintf("packs=%v", packs), "packs=[{1 2 3}]");
  // The width goes to each member, not to the record as a whole: 1 becomes two blanks and the
  // digit.
  EXPECT_EQ(Sprintf("%3v", item::ItemPack{1, 2, 3}), "{  1   2   3}");
  EXPECT_EQ(Sprintf("%v", codec::FixedInt64{-3}), "-3");
}

}  // namespace
}  // namespace tidedeck::codectest
