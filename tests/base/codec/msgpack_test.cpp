/*
 * Pins the MessagePack codec to exact bytes, then to what a separate Python reader makes of them.
 * Expected bodies are written as hex, in which the first byte of each value gives its type and
 * often its length. Unlike the JSON side, field names match exactly, a failure keeps the fields
 * already decoded, and an embedded record whose names clash is nested and not trimmed. Dynamic
 * values remember the wire type they came in, on which the database rows depend.
 */
#include "base/codec/msgpack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "base/codec/codec_test_util.h"
#include "base/codec/records.h"
#include "base/codec/value.h"

namespace tidedeck::codectest {
namespace {

using codec::Value;
namespace mp = codec::msgpack;

TEST(Msgpack, GetConfigRequestIsATwoEntryMapInOrder) {
  platformconfig::Request req{"hall_config", ""};
  // 82 opens a map of two entries, a4 and ab are texts of 4 and 11 bytes, and the final a0 is the
  // empty Value, which is sent and not left out.
  EXPECT_EQ(Hex(mp::Encode(req)), "82 a4 4e 61 6d 65 ab 68 61 6c 6c 5f 63 6f 6e 66 69 67 a5 56 61 6c 75 65 a0");
  EXPECT_EQ(Hex(mp::EncodeNil()), "c0");
}

TEST(Msgpack, IntegersTakeTheShortestFormAndFixedFieldsNineBytes) {
  struct Case {
    std::int64_t v;
    const char* want;
  };
  // The pairs sit on both sides of each change of form. Values from 0 to 127 and from -32 to -1
  // take a single byte; larger positive values use the unsigned codes cc to cf, even in a signed
  // type; lower negative ones use d0 to d3.
  const Case cases[] = {
      {0, "00"},
      {5, "05"},
      {127, "7f"},
      {128, "cc 80"},
      {200, "cc c8"},
      {255, "cc ff"},
      {256, "cd 01 00"},
      {65535, "cd ff ff"},
      {65536, "ce 00 01 00 00"},
      {4294967295LL, "ce ff ff ff ff"},
      {4294967296LL, "cf 00 00 00 01 00 00 00 00"},
      {std::numeric_limits<std::int64_t>::max(), "cf 7f ff ff ff ff ff ff ff"},
      {-1, "ff"},
      {-32, "e0"},
      {-33, "d0 df"},
      {-128, "d0 80"},
      {-129, "d1 ff 7f"},
      {-32768, "d1 80 00"},
      {-32769, "d2 ff ff 7f ff"},
      {std::numeric_limits<std::int32_t>::min(), "d2 80 00 00 00"},
      {std::numeric_limits<std::int32_t>::min() - 1LL, "d3 ff ff ff ff 7f ff ff ff"},
      {std::numeric_limits<std::int64_t>::min(), "d3 80 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(mp::Encode(c.v)), c.want) << c.v;
  EXPECT_EQ(Hex(mp::Encode(std::uint64_t{18446744073709551615ULL})), "cf ff ff ff ff ff ff ff ff");
  // The value decides the form, not the C++ type: a 32-bit 200 takes two bytes, as the 64-bit one
  // did.
  EXPECT_EQ(Hex(mp::Encode(std::int32_t{200})), "cc c8");

  // The fixed fields of the single-match record always take int 64.
  matches::SingleMatchInfo info;
  info.EndTime = 5;
  info.StartTime = -1;
  std::string bytes = mp::Encode(info);
  // a7 and seven letters are the key EndTime; d3 and eight bytes hold the 5, which would otherwise
  // fit in one byte.
  EXPECT_NE(Hex(bytes).find("a7 45 6e 64 54 69 6d 65 d3 00 00 00 00 00 00 00 05"), std::string::npos) << Hex(bytes);
  EXPECT_NE(Hex(bytes).find("a9 53 74 61 72 74 54 69 6d 65 d3 ff ff ff ff ff ff ff ff"), std::string::npos);
  // "ReviveCost" is a pointer to a record that was never set: nil.
  EXPECT_EQ(Hex(bytes).substr(Hex(bytes).size() - 2), "c0");
}

TEST(Msgpack, OtherScalarsAndContainers) {
  EXPECT_EQ(Hex(mp::Encode(true)), "c3");
  EXPECT_EQ(Hex(mp::Encode(false)), "c2");
  EXPECT_EQ(Hex(mp::Encode(1.5)), "cb 3f f8 00 00 00 00 00 00");
  EXPECT_EQ(Hex(mp::Encode(1.5f)), "ca 3f c0 00 00");
  // A text of up to 31 bytes has its length inside the first byte (a0 + 31 = bf); from 32 on, one,
  // two or four length bytes follow. The substr lengths count hex characters with blanks, so 5
  // covers two bytes and 14 covers five. 70000 is 01 11 70 in hex.
  EXPECT_EQ(Hex(mp::Encode(std::string(31, 'a'))).substr(0, 2), "bf");
  EXPECT_EQ(Hex(mp::Encode(std::string(32, 'a'))).substr(0, 5), "d9 20");
  EXPECT_EQ(Hex(mp::Encode(std::string(256, 'a'))).substr(0, 8), "da 01 00");
  EXPECT_EQ(Hex(mp::Encode(std::string(70000, 'a'))).substr(0, 14), "db 00 01 11 70");
  EXPECT_EQ(Hex(mp::Encode(codec::Bytes{1, 2})), "c4 02 01 02");
  // Sixteen entries are the first count that no longer fits in the leading byte, hence dc and a
  // two-byte count.
  EXPECT_EQ(Hex(mp::Encode(std::vector<std::int64_t>(16, 1))).substr(0, 8), "dc 00 10");
  EXPECT_EQ(Hex(mp::Encode(std::map<std::string, std::int64_t>{{"b", 2}, {"a", 1}})), "82 a1 61 01 a1 62 02");
}

TEST(Msgpack, NilListIsNilAndEmptyListIsAnEmptyArray) {
  task::TaskScope nil_scope;
  task::TaskScope empty_scope;
  empty_scope.GameNames.emplace();
  // Every field is present in the body, omit-empty being a JSON option only.
  EXPECT_EQ(Hex(mp::Encode(nil_scope)),
            "83 a9 47 61 6d 65 4e 61 6d 65 73 c0 a8 47 61 6d 65 4e 61 6d 65 a0 aa 52 61 6e 6b 43 72 64 61 74 65 a0");
  // The two bodies differ in one byte, right after the key GameNames: c0 for a list never set, 90
  // for an array of no entries.
  EXPECT_EQ(Hex(mp::Encode(empty_scope)),
            "83 a9 47 61 6d 65 4e 61 6d 65 73 90 a8 47 61 6d 65 4e 61 6d 65 a0 aa 52 61 6e 6b 43 72 64 61 74 65 a0");

  task::TaskScope got;
  // Starting with an entry shows that nil really clears the list and does not just skip it.
  got.GameNames = std::vector<std::string>{"x"};
  ASSERT_FALSE(mp::Decode(mp::Encode(nil_scope), got));
  EXPECT_FALSE(got.GameNames.has_value());
  ASSERT_FALSE(mp::Decode(mp::Encode(empty_scope), got));
  ASSERT_TRUE(got.GameNames.has_value());
  EXPECT_TRUE(got.GameNames->empty());
}

TEST(Msgpack, EmbeddedRecordsInlineUnlessANameIsTaken) {
  matches::EnrollPointMatch_req enroll;
  enroll.PointMatch_req.Request.Name = "EnrollPointMatch";
  enroll.PointMatch_req.Request.UserId = 7;
  enroll.PointMatch_req.MatchNo = 3;
  enroll.NickName = "n";
  // Two levels of embedding end up in one flat map, the innermost fields first.
  EXPECT_EQ(MapKeys(mp::Encode(enroll)), "Name UserId MatchNo NickName FaceId FaceUrl");

  ladderservice::UserLadderInfo ul;
  EXPECT_EQ(MapKeys(mp::Encode(ul)), "Ladder Level Star Point WinCount");

  redis::Channel_msg msg;
  EXPECT_EQ(MapKeys(mp::Encode(msg)), "Message Data UserID IPAddress");

  // GameId and ServerAddr come before the embed: the room travels nested under its type name.
  ladderservice::Request ladder;
  ladder.GameId = 12;
  // A different number from the outer 12, so the round trip can tell the two GameId fields apart.
  ladder.GameRoomInfo.GameId = 99;
  ladder.GameRoomInfo.RoomName = "room";
  std::string bytes = mp::Encode(ladder);
  EXPECT_EQ(MapKeys(bytes), "Name UserId GameId Score ServerAddr GameRoomInfo");
  Value v;
  ASSERT_FALSE(mp::Decode(bytes, v));
  const Value* room = v.Find("GameRoomInfo");
  ASSERT_NE(room, nullptr);
  ASSERT_EQ(room->type(), Value::Type::Map);
  // All eight fields of the room are inside the nested map, including the two whose names clash.
  EXPECT_EQ(room->map().size(), 8u);
  EXPECT_EQ(room->Find("GameId")->GetInteger(), 99);

  // The task's period collides on Duration; its scope does not.
  task::Task t;
  t.Task_Period.Start = 100;
  t.Task_Period.Duration = 60;
  t.Duration = 5;
  std::string tb = mp::Encode(t);
  // One clash is enough to nest the whole period, Start included, under Task_Period, while the
  // three scope fields are inlined at the end.
  EXPECT_EQ(MapKeys(tb),
            "Id Scene Title Desc Action Target Repeatable Duration PreTask Awards Extra Task_Period GameNames GameName "
            "RankCrdate");

  ladderservice::Request ladder_back;
  ASSERT_FALSE(mp::Decode(bytes, ladder_back));
  EXPECT_EQ(ladder_back.GameId, 12);
  EXPECT_EQ(ladder_back.GameRoomInfo.GameId, 99);
  EXPECT_EQ(ladder_back.GameRoomInfo.RoomName, "room");
  task::Task t_back;
  ASSERT_FALSE(mp::Decode(tb, t_back));
  EXPECT_EQ(t_back.Duration, 5);
  // Both durations survive, 5 outside and 60 inside, whereas the JSON form drops the inner one.
  EXPECT_EQ(t_back.Task_Period.Duration, 60);
  EXPECT_EQ(t_back.Task_Period.Start, 100);
  matches::EnrollPointMatch_req enroll_back;
  ASSERT_FALSE(mp::Decode(mp::Encode(enroll), enroll_back));
  EXPECT_EQ(enroll_back.PointMatch_req.Request.UserId, 7);
  EXPECT_EQ(enroll_back.PointMatch_req.MatchNo, 3);
}

TEST(Msgpack, DecodingSkipsUnknownKeysKeepsMissingFieldsAndTakesAnyIntegerForm) {
  matches::Request r;
  r.Name = "kept";
  // {"Other": [1, {"x": nil}, bin], "UserId": int 64 7}
  std::string body = Bytes("82 a5 4f 74 68 65 72 93 01 81 a1 78 c0 c4 01 00 a6 55 73 65 72 49 64 d3 00 00 00 00 00 00 00 07");
  ASSERT_FALSE(mp::Decode(body, r));
  EXPECT_EQ(r.Name, "kept");
  EXPECT_EQ(r.UserId, 7);

  // Eight encodings of 9, signed and unsigned, from nine bytes down to one; the field takes each,
  // though the encoder would write only the shortest.
  for (const char* form : {"cc 09", "cd 00 09", "ce 00 00 00 09", "cf 00 00 00 00 00 00 00 09", "d0 09", "d1 00 09",
                           "d2 00 00 00 09", "09"}) {
    matches::Request x;
    ASSERT_FALSE(mp::Decode(Bytes(std::string("81 a6 55 73 65 72 49 64 ") + form), x)) << form;
    EXPECT_EQ(x.UserId, 9) << form;
  }
  // Keys match exactly: "userid" is another name.
  matches::Request y;
  // The JSON reader would accept this key; here it is unknown, the 5 is skipped and no error is
  // raised.
  ASSERT_FALSE(mp::Decode(Bytes("81 a6 75 73 65 72 69 64 05"), y));
  EXPECT_EQ(y.UserId, 0);
}

TEST(Msgpack, NilBodyLeavesTheRecordUnchanged) {
  // The record starts filled, since an empty one could not show whether nil had reset it.
  matches::Request r{"a", 5};
  ASSERT_FALSE(mp::Decode(mp::EncodeNil(), r));
  EXPECT_EQ(r.Name, "a");
  EXPECT_EQ(r.UserId, 5);
}

TEST(Msgpack, AFailureKeepsWhatWasDecodedBefore) {
  struct Case {
    const char* body;
    const char* error_part;
  };
  // {"Name": "abc", "UserId": <bad>}
  const Case cases[] = {
      {"82 a4 4e 61 6d 65 a3 61 62 63 a6 55 73 65 72 49 64 a6 73 65 63 72 65 74", "cannot decode str into int"},
      {"82 a4 4e 61 6d 65 a3 61 62 63 a6 55 73 65 72 49 64 d3 00 00", "unexpected end of input"},
      {"82 a4 4e 61 6d 65 a3 61 62 63 a6 55 73 65 72 49 64 c1", "invalid code"},
      {"82 a4 4e 61 6d 65 a3 61 62 63 a6 55 73 65 72 49 64 d4 01 02", "ext types are not supported"},
      {"82 a4 4e 61 6d 65 a3 61 62 63 a6 55 73 65 72 49 64 cf ff ff ff ff ff ff ff ff", "out of range"},
      {"82 a4 4e 61 6d 65 a3 61 62 63 dd ff ff ff ff", "unexpected end of input"},
      {"82 a4 4e 61 6d 65 a3 61 62 63 05 06", "key is not a string"},
  };
  for (const auto& c : cases) {
    matches::Request r;
    auto err = mp::Decode(Bytes(c.body), r);
    ASSERT_TRUE(err) << c.body;
    EXPECT_NE(err.Message().find(c.error_part), std::string::npos) << err.Message();
    // The first body carries the text "secret" as its bad value; messages name types and fields
    // but must not quote the data.
    EXPECT_EQ(err.Message().find("secret"), std::string::npos) << err.Message();
    EXPECT_EQ(r.Name, "abc") << c.body;
  }
  matches::Request r;
  auto err = mp::Decode(Bytes(cases[0].body), r);
  EXPECT_EQ(err.Message(), "msgpack: cannot decode str into int (field Request.UserId)");

  // A length beyond the input fails at once instead of allocating.
  std::vector<std::int64_t> list;
  // The header promises 2147483647 entries and a single one follows.
  EXPECT_TRUE(mp::Decode(Bytes("dd 7f ff ff ff 01"), list));
  Value v;
  EXPECT_TRUE(mp::Decode(Bytes("df 7f ff ff ff 01 02"), v));
  EXPECT_TRUE(mp::Decode("", v));
  // Narrow members refuse values they cannot hold.
  std::int8_t small = 0;
  // cc c8 is 200, above the 127 that an int8 can hold; the ff below is -1, which no unsigned type
  // can.
  EXPECT_TRUE(mp::Decode(Bytes("cc c8"), small));
  std::uint16_t unsigned_small = 0;
  EXPECT_TRUE(mp::Decode(Bytes("ff"), unsigned_small));
  // A float 64 beyond float's range becomes an infinity in a float member, as in Go.
  float f = 0;
  ASSERT_FALSE(mp::Decode(mp::Encode(1e300), f));
  EXPECT_TRUE(std::isinf(f));
  // Deep nesting is refused, not recursed into.
  std::string deep(5000, '\x91');
  deep += '\xc0';
  EXPECT_NE(mp::Decode(deep, v).Message().find("max depth"), std::string::npos);
}

TEST(Msgpack, DatabaseRowsKeepTheirWireTypes) {
  // One row: int 64 7, uint 8 5, fixint 3, str "abc", bin "12.5000", nil, float 64 2.5, int 32 -2.
  std::string body = Bytes(
      "81 a4 44 61 74 61 91 98 d3 00 00 00 00 00 00 00 07 cc 05 03 a3 61 62 63 c4 07 31 32 2e 35 30 30 30 c0 "
      "cb 40 04 00 00 00 00 00 00 d2 ff ff ff fe");
  dbengine::ResponseRs rs;
  ASSERT_FALSE(mp::Decode(body, rs));
  ASSERT_TRUE(rs.Data.has_value());
  ASSERT_EQ(rs.Data->size(), 1u);
  const auto& row = (*rs.Data)[0];
  ASSERT_EQ(row.size(), 8u);
  using T = Value::Type;
  // The single-byte 3 is kept as Int8 and apart from Uint8, so no integer form is widened on
  // reading.
  const T types[] = {T::Int64, T::Uint8, T::Int8, T::Str, T::Bin, T::Nil, T::Float64, T::Int32};
  for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i].type(), types[i]) << i;

  // GetInt64 insists on the exact wire type and returns nothing for the others, while GetInteger
  // also accepts the short forms, such as the uint 8 5.
  EXPECT_EQ(row[0].GetInt64(), 7);
  EXPECT_EQ(row[1].GetInt64(), std::nullopt);  // integers only in the 9-byte signed form
  EXPECT_EQ(row[2].GetInt64(), std::nullopt);
  EXPECT_EQ(row[7].GetInt64(), std::nullopt);
  EXPECT_EQ(row[1].GetInteger(), 5);
  EXPECT_EQ(row[3].GetText(), "abc");
  EXPECT_EQ(row[4].GetText(), std::nullopt);  // texts only as str
  // The decimal travels as the characters 12.5000 in a binary value; the same kind of content sent
  // as str is refused, and so is 12x with its stray letter.
  EXPECT_EQ(row[4].GetDecimal(), 12.5);
  EXPECT_EQ(row[3].GetDecimal(), std::nullopt);  // decimals only as bin
  EXPECT_EQ(Value::Binary("12x").GetDecimal(), std::nullopt);
  EXPECT_EQ(row[5].GetText(), std::nullopt);
  EXPECT_EQ(row[0].TypeName(), "int64");
  EXPECT_EQ(row[4].TypeName(), "[]uint8");

  // The fake database engine writes rows with explicit wire types: the bytes come back.
  EXPECT_EQ(Hex(mp::Encode(rs)), Hex(body));
  dbengine::ResponseRs built;
  // The factories fix the wire type: Unsigned with Uint8 gives cc 05, where a plain 5 would shrink
  // to 05. Without them the bytes could not equal the hand-written body.
  built.Data.emplace().push_back({Value(std::int64_t{7}), Value::Unsigned(T::Uint8, 5), Value::Integer(T::Int8, 3),
                                  Value("abc"), Value::Binary("12.5000"), Value(), Value(2.5),
                                  Value(std::int32_t{-2})});
  EXPECT_EQ(Hex(mp::Encode(built)), Hex(body));
}

TEST(Msgpack, EveryMemberKindRoundTrips) {
  Everything e = FilledEverything();
  std::string bytes = mp::Encode(e);
  Everything back;
  ASSERT_FALSE(mp::Decode(bytes, back));
  // Bytes are compared and not records, so a changed wire form would show as well as a changed
  // value.
  EXPECT_EQ(Hex(mp::Encode(back)), Hex(bytes));
  EXPECT_EQ(back.Fixed, -5);
  EXPECT_EQ(back.F32, 0.1f);
  ASSERT_TRUE(back.ById.has_value());
  EXPECT_EQ(back.ById->at(-3), "minus three");
}

// An independent reading of our bytes: python3-msgpack decodes each body and packs it again;
// our decoder must read python's bytes back into the same record.
TEST(Msgpack, Python3MsgpackAgreesWithOurEncoding) {
  // The order matters, because the results are looked up by index below: 0 config, 1 enroll, 2
  // task, 3 the filled record, 4 the list of extremes, 5 the largest unsigned number.
  std::vector<std::string> bodies;
  platformconfig::Request cfg{"hall_config", ""};
  bodies.push_back(mp::Encode(cfg));
  matches::EnrollPointMatch_req enroll;
  enroll.PointMatch_req.Request = matches::Request{"名前", -7};
  enroll.FaceUrl = std::string(300, 'u');
  bodies.push_back(mp::Encode(enroll));
  task::Task t;
  // The three numbers of the second award cover the widest positive form, a two-byte negative one
  // and the first value that needs four bytes.
  t.Awards = std::vector<item::ItemPack>{{1, 2, 3}, {std::numeric_limits<std::int64_t>::max(), -129, 65536}};
  t.TaskScope.GameNames = std::vector<std::string>{};
  t.Task_Period.Duration = -32769;
  bodies.push_back(mp::Encode(t));
  bodies.push_back(mp::Encode(FilledEverything()));
  std::vector<std::int64_t> extremes;
  for (int bits : {7, 8, 15, 16, 31, 32, 63}) {
    // Adding two halves avoids overflow: for 63 bits, 2^62 - 1 + 2^62 gives the largest int64,
    // where a shift by 63 followed by -1 would leave the range. For 8 bits the three entries are
    // 255, -128 and -129.
    extremes.push_back((std::int64_t{1} << (bits - 1)) - 1 + (std::int64_t{1} << (bits - 1)));  // 2^bits - 1
    extremes.push_back(-(std::int64_t{1} << (bits - 1)));
    extremes.push_back(-(std::int64_t{1} << (bits - 1)) - 1);
  }
  extremes.push_back(std::numeric_limits<std::int64_t>::min());
  bodies.push_back(mp::Encode(extremes));
  bodies.push_back(mp::Encode(std::numeric_limits<std::uint64_t>::max()));

  auto results = PythonRepack(bodies);
  // Each body must give exactly one line of output; a missing one would shift the indexes used
  // below.
  ASSERT_EQ(results.size(), bodies.size());
  EXPECT_EQ(results[0].repr, "{'Name': 'hall_config', 'Value': ''}");
  // Python packs integers and texts in the same shortest forms.
  EXPECT_EQ(Hex(results[0].bytes), Hex(bodies[0]));
  EXPECT_EQ(Hex(results[1].bytes), Hex(bodies[1]));
  EXPECT_EQ(Hex(results[2].bytes), Hex(bodies[2]));
  // Body 3 is left out of the byte comparison and is checked further down by decoding and encoding
  // it again.
  EXPECT_EQ(Hex(results[4].bytes), Hex(bodies[4]));
  EXPECT_EQ(results[5].repr, "18446744073709551615");

  matches::EnrollPointMatch_req enroll_back;
  ASSERT_FALSE(mp::Decode(results[1].bytes, enroll_back));
  EXPECT_EQ(Hex(mp::Encode(enroll_back)), Hex(bodies[1]));
  task::Task t_back;
  ASSERT_FALSE(mp::Decode(results[2].bytes, t_back));
  EXPECT_EQ(Hex(mp::Encode(t_back)), Hex(bodies[2]));
  // Python writes the fixed and float 32 members in its own forms; they decode to the same values.
  Everything e_back;
  ASSERT_FALSE(mp::Decode(results[3].bytes, e_back));
  // Encoding again from our own record restores the fixed and float 32 forms, so the bytes must
  // equal ours even though Python's did not have to.
  EXPECT_EQ(Hex(mp::Encode(e_back)), Hex(bodies[3]));
  std::vector<std::int64_t> extremes_back;
  ASSERT_FALSE(mp::Decode(results[4].bytes, extremes_back));
  EXPECT_EQ(extremes_back, extremes);
}

}  // namespace
}  // namespace tidedeck::codectest
