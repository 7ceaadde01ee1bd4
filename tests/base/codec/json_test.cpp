/*
 * Pins the JSON codec to the behaviour of Go's encoding/json, in both the text written and the
 * errors reported. The small records at the top set up name clashes, omitted fields and narrow
 * types; the tests then marshal them or unmarshal into them. Two kinds of failure run through the
 * reading tests: a syntax error leaves the target untouched, while a type mismatch skips one
 * value, goes on and is reported at the end. Many targets start with old values, so that a field
 * left alone can be told from one that was written.
 */
#include "base/codec/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/codec/codec_test_util.h"
#include "base/codec/records.h"
#include "base/codec/value.h"

namespace tidedeck::codectest {

// Records of these tests only.
struct Inner {
  std::int64_t A = 0;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (A))

struct WithRecord {
  Inner In;
  std::optional<Inner> Ptr;
  std::optional<std::map<std::string, std::int64_t>> Counts;
  double Price = 0;
  bool On = false;
};
// The order of this list is the order in which the keys are written. The CodecTags overload after
// it is chosen by its pointer type and makes each of the five members omit-empty.
BOOST_DESCRIBE_STRUCT(WithRecord, (), (In, Ptr, Counts, Price, On))
inline codec::Tags CodecTags(const WithRecord*) { return codec::Tags().OmitEmptyAll(); }

struct Left {
  std::int64_t X = 0;
  std::int64_t L = 0;
};
BOOST_DESCRIBE_STRUCT(Left, (), (X, L))
struct Right {
  std::int64_t X = 0;
  std::int64_t R = 0;
};
BOOST_DESCRIBE_STRUCT(Right, (), (X, R))
struct TaggedRight {
  std::int64_t Y = 0;
};
// The member is Y in C++ but X in JSON, which gives the tagged side of the clash in TagWins.
BOOST_DESCRIBE_STRUCT(TaggedRight, (), (Y))
inline codec::Tags CodecTags(const TaggedRight*) { return codec::Tags().Json(&TaggedRight::Y, "X"); }

// Two embeds with X at the same depth: neither X is written. A tagged X beats an untagged one.
struct Both {
  // The type is spelled from the global namespace because the member has the same name, and inside
  // the class a plain Left would change its meaning.
  codec::Embed<::tidedeck::codectest::Left> Left;
  codec::Embed<::tidedeck::codectest::Right> Right;
};
BOOST_DESCRIBE_STRUCT(Both, (), (Left, Right))
struct TagWins {
  codec::Embed<::tidedeck::codectest::Left> Left;
  codec::Embed<::tidedeck::codectest::TaggedRight> TaggedRight;
};
BOOST_DESCRIBE_STRUCT(TagWins, (), (Left, TaggedRight))

struct Cased {
  // The two names differ in case alone, so a key can match one exactly and the other only loosely.
  std::string Name;
  std::string NAME;
};
BOOST_DESCRIBE_STRUCT(Cased, (), (Name, NAME))

struct Narrow {
  // Each member has a limit that a well-formed JSON value can break: 200 for Small, -1 for Count,
  // 1e39 for F, bad base64 for Raw.
  std::int8_t Small = 0;
  std::uint32_t Count = 0;
  std::int64_t Big = 0;
  float F = 0;
  codec::Bytes Raw;
};
BOOST_DESCRIBE_STRUCT(Narrow, (), (Small, Count, Big, F, Raw))

namespace {

namespace json = codec::json;
using codec::Value;

TEST(Json, StringEscapingFollowsGo) {
  struct Case {
    // A std::string rather than a char pointer, since one input starts with a zero byte and would
    // otherwise end there.
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"back\\slash /", R"("back\\slash /")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"é中😀", "\"é中😀\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},    // a real U+FFFD stays as it is
      {"a\xff" "b", R"("a\ufffdb")"},          // invalid byte
      {"a\xc3", R"("a\ufffd")"},               // cut sequence
      {"\xc0\x80", R"("\ufffd\ufffd")"},       // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // UTF-8 encoded surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
  };
  // A failing case is shown as hex because several inputs are not valid text.
  for (const auto& c : cases) EXPECT_EQ(json::Marshal(c.in), c.want) << Hex(c.in);
  // Keys are escaped the same way.
  EXPECT_EQ(json::Marshal(std::map<std::string, int>{{"<k>", 1}}), R"({"\u003ck\u003e":1})");
}

TEST(Json, FloatsUseGosShortestForm) {
  struct Case {
    double v;
    const char* want;
  };
  // Plain digits are used from 1e-6 up to, but not including, 1e21; outside that range the
  // exponent form takes over, with 1e-7 and not 1e-07. Negative zero keeps its sign.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      // From 2^53 on: the shortest digits, padded with zeros, not the exact integer.
      {9007199254740992.0, "9007199254740992"},
      {-9223372036854775808.0, "-9223372036854776000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e21, "1e+21"},
      {123e300, "1.23e+302"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::Marshal(c.v), c.want) << c.want;
  // A float gets the shortest digits that identify it as a float. Widened to double first, 0.1f
  // would print as 0.10000000149011612.
  EXPECT_EQ(json::Marshal(0.1f), "0.1");
  // The nearest float is 123456792; eight digits, 12345679, are enough to identify it, and a zero
  // fills the last place.
  EXPECT_EQ(json::Marshal(123456789.0f), "123456790");
  EXPECT_EQ(json::Marshal(1099511627776.0f), "1099511600000");
  EXPECT_EQ(json::Marshal(1e21f), "1e+21");
  EXPECT_EQ(json::Marshal(3.4028235e38f), "3.4028235e+38");
  EXPECT_EQ(json::Marshal(1e-7f), "1e-7");

  // The old content proves that a failed MarshalTo does not touch its output.
  std::string out = "kept";
  auto err = json::MarshalTo(out, std::nan(""));
  EXPECT_EQ(err.Message(), "json: unsupported value: NaN");
  EXPECT_EQ(out, "kept");
  WithRecord r;
  r.Price = std::numeric_limits<double>::infinity();
  // One infinite member fails the whole record. Marshal has no error to return, so the failure
  // shows as an empty text.
  EXPECT_EQ(json::Marshal(r), "");
}

TEST(Json, OmitEmptyDropsZeroValuesButNeverARecord) {
  // All three fields are omit-empty, which leaves a pair of braces; below, Count alone is set and
  // alone appears.
  EXPECT_EQ(json::Marshal(item::ItemPack{}), "{}");
  EXPECT_EQ(json::Marshal(item::ItemPack{0, 3, 0}), R"({"Count":3})");
  task::TaskScope scope;
  EXPECT_EQ(json::Marshal(scope), "{}");
  scope.GameNames.emplace();
  EXPECT_EQ(json::Marshal(scope), "{}");  // an empty list is empty too
  scope.GameNames->push_back("fish");
  EXPECT_EQ(json::Marshal(scope), R"({"GameNames":["fish"]})");

  WithRecord w;
  // In is all zero too, yet it is written: a nested record does not count as empty.
  EXPECT_EQ(json::Marshal(w), R"({"In":{"A":0}})");
  w.Ptr.emplace();
  // Both optionals are now set, but they differ: a set record is written even when it is all zero,
  // whereas a set map without entries is still left out.
  w.Counts.emplace();
  EXPECT_EQ(json::Marshal(w), R"({"In":{"A":0},"Ptr":{"A":0}})");
  w.Counts->emplace("b", 2);
  w.Counts->emplace("a", 1);
  w.Price = 0.5;
  w.On = true;
  // The map's keys are written in sorted order, a before b, although b was added first.
  EXPECT_EQ(json::Marshal(w), R"({"In":{"A":0},"Ptr":{"A":0},"Counts":{"a":1,"b":2},"Price":0.5,"On":true})");
}

TEST(Json, NilListIsNullAndEmptyListIsEmpty) {
  config::HallConfig cfg;
  // None of these fields is omit-empty, so the default record shows the difference between a list
  // never set, which is null, and a plain number or text.
  EXPECT_EQ(json::Marshal(cfg),
            R"({"SubsidyAmount":0,"SubsidyCoolSeconds":null,"AdConfig":0,"sms.postUrl":"","sms.accessID":"",)"
            R"("sms.accessSecret":"","sms.sendMsg":"","sms.testCode":"","SMSFixedCode":"","changeNames":null,)"
            R"("ThirdPaymentOpen":null})");
  cfg.ThirdPaymentOpen.emplace();
  EXPECT_NE(json::Marshal(cfg).find(R"("ThirdPaymentOpen":[])"), std::string::npos);
  EXPECT_EQ(json::Marshal(std::vector<int>{}), "[]");

  // The list is set at this point, so null has to clear it and not merely leave it alone.
  ASSERT_FALSE(json::Unmarshal(R"({"ThirdPaymentOpen":null})", cfg));
  EXPECT_FALSE(cfg.ThirdPaymentOpen.has_value());
  // An empty array must set the optional again, which keeps it distinct from null when read as
  // well as when written.
  ASSERT_FALSE(json::Unmarshal(R"({"ThirdPaymentOpen":[]})", cfg));
  ASSERT_TRUE(cfg.ThirdPaymentOpen.has_value());
  EXPECT_TRUE(cfg.ThirdPaymentOpen->empty());
}

TEST(Json, EmbeddedFieldsArePromotedWithGosClashRules) {
  // The ladder request's room shares GameId and ServerAddr with the request: the outer ones win.
  ladderservice::Request ladder;
  ladder.GameId = 1;
  // The 2 differs from the outer 1 so that the text shows which GameId was written; BaseScore has
  // no rival and is promoted.
  ladder.GameRoomInfo.GameId = 2;
  ladder.GameRoomInfo.BaseScore = 3;
  EXPECT_EQ(json::Marshal(ladder),
            R"({"Name":"","UserId":0,"GameId":1,"Score":0,"ServerAddr":"","BaseScore":3,"MinGold":0,"MaxGold":0,)"
            R"("AdditionalPercent":0,"RoomName":"","GameRule":""})");
  // The task's period writes Start after Extra; its Duration is hidden by the task's own.
  task::Task t;
  t.Duration = 9;
  t.Task_Period.Start = 5;
  // The 60 must not appear in the text, as the outer Duration of 9 hides it.
  t.Task_Period.Duration = 60;
  t.TaskScope.GameName = "g";
  EXPECT_EQ(json::Marshal(t),
            R"({"Id":0,"Scene":0,"Title":"","Desc":"","Action":0,"Target":0,"Repeatable":false,"Duration":9,)"
            R"("Awards":null,"Extra":"","Start":5,"GameName":"g"})");
  // Nested embeds and a described base lead the record.
  matches::EnrollPointMatch_req enroll;
  EXPECT_EQ(json::Marshal(enroll), R"({"Name":"","UserId":0,"MatchNo":0,"NickName":"","FaceId":0,"FaceUrl":""})");
  redis::Channel_msg msg;
  msg.Message = "RefreshGold";
  msg.UserID = 7;
  EXPECT_EQ(json::Marshal(msg), R"({"Message":"RefreshGold","Data":"","UserID":7,"IPAddress":""})");
  // Each embed has its own X at the same depth and neither is tagged, so both vanish, leaving L
  // and R.
  EXPECT_EQ(json::Marshal(Both{}), R"({"L":0,"R":0})");
  // The X written here is TaggedRight's Y, so it follows L; Left's own X is dropped.
  EXPECT_EQ(json::Marshal(TagWins{}), R"({"L":0,"X":0})");

  // Reading follows the same plan: promoted keys land in the embeds, hidden ones nowhere.
  ladderservice::Request back;
  ASSERT_FALSE(json::Unmarshal(R"({"GameId":4,"BaseScore":6,"RoomName":"r"})", back));
  EXPECT_EQ(back.GameId, 4);
  // The key GameId went to the outer field, so the room's field of that name keeps its 0.
  EXPECT_EQ(back.GameRoomInfo.GameId, 0);
  EXPECT_EQ(back.GameRoomInfo.BaseScore, 6);
  EXPECT_EQ(back.GameRoomInfo.RoomName, "r");
  redis::Channel_msg msg_back;
  // The lower-case "message" reaches Message, which sits in the base record.
  ASSERT_FALSE(json::Unmarshal(R"({"message":"RefreshRedisConfig","Data":"{}","UserID":3})", msg_back));
  EXPECT_EQ(msg_back.Message, "RefreshRedisConfig");
  EXPECT_EQ(msg_back.Data, "{}");
  EXPECT_EQ(msg_back.UserID, 3);
}

TEST(Json, ExplicitKeysOfHallSettingsAndPartnerRecords) {
  config::HallConfig cfg;
  cfg.AdConfig = 5;
  // The old entry {3, 30} is there to be replaced: after reading, the size must be 1, not 2.
  cfg.ChangeNames = std::vector<config::ChangeNameInfo>{{3, 30}};
  ASSERT_FALSE(json::Unmarshal(
      R"({"sms.postUrl":"https://sms","SMS.ACCESSID":"id","sms.testCode":"1234","changeNames":[{"times":1,"gold":10}],)"
      R"("SMSFixedCode":"654321","SubsidyCoolSeconds":[60,120]})",
      cfg));
  EXPECT_EQ(cfg.AdConfig, 5);  // absent keys keep their value
  EXPECT_EQ(cfg.SMSConfig.SMSPostUrl, "https://sms");
  EXPECT_EQ(cfg.SMSConfig.SMSAccessID, "id");
  EXPECT_EQ(cfg.SMSConfig.SMSTestCode, "1234");
  EXPECT_EQ(cfg.SMSFixedCode, "654321");
  ASSERT_EQ(cfg.ChangeNames->size(), 1u);  // a list in the text replaces the old one
  EXPECT_EQ((*cfg.ChangeNames)[0].Times, 1);
  EXPECT_EQ((*cfg.ChangeNames)[0].Gold, 10);
  EXPECT_EQ(*cfg.SubsidyCoolSeconds, (std::vector<std::int64_t>{60, 120}));

  partner::UserInfoReq req;
  req.UidSet = std::vector<std::int64_t>{42};
  EXPECT_EQ(json::Marshal(req), R"({"uidSet":[42]})");
}

TEST(Json, KeysMatchExactlyFirstThenWithoutCase) {
  Cased c;
  // "NAME" has an exact match and goes there, although Name is declared first. "name" matches
  // neither exactly and falls to Name, the first that fits when case is ignored.
  ASSERT_FALSE(json::Unmarshal(R"({"NAME":"upper","name":"lower"})", c));
  EXPECT_EQ(c.NAME, "upper");
  EXPECT_EQ(c.Name, "lower");
  matches::Request r;
  // The value of an unknown key is skipped whole, however nested, and "userid2" shows that a
  // longer key does not match by its beginning.
  ASSERT_FALSE(json::Unmarshal(R"({"nAmE":"x","USERID":5,"Unknown":{"a":[1,2,{"b":null}]},"userid2":1})", r));
  EXPECT_EQ(r.Name, "x");
  EXPECT_EQ(r.UserId, 5);
  // A repeated key: the last one wins.
  ASSERT_FALSE(json::Unmarshal(R"({"UserId":1,"userId":2})", r));
  EXPECT_EQ(r.UserId, 2);
}

TEST(Json, ATypeMismatchSkipsOnlyThatFieldAndReportsAtTheEnd) {
  matches::Request r{"old", 1};
  auto err = json::Unmarshal(R"({"Name":12345,"UserId":7})", r);
  EXPECT_EQ(err.Message(), "json: cannot unmarshal number into Go struct field Request.Name of type string");
  // The number could not go into a text, so Name keeps its old value, while the UserId after it is
  // still read.
  EXPECT_EQ(r.Name, "old");
  EXPECT_EQ(r.UserId, 7);

  struct Case {
    const char* text;
    const char* error;
  };
  // An integer field takes a number only when it is written as an integer: 1.0 and 1e2 are refused
  // although both are whole. The long row of nines is valid JSON but exceeds 64 bits, and gets the
  // same message.
  const Case cases[] = {
      {R"({"UserId":1.0})", "json: cannot unmarshal number into Go struct field Request.UserId of type int"},
      {R"({"UserId":1e2})", "json: cannot unmarshal number into Go struct field Request.UserId of type int"},
      {R"({"UserId":"secret"})", "json: cannot unmarshal string into Go struct field Request.UserId of type int"},
      {R"({"UserId":99999999999999999999})", "json: cannot unmarshal number into Go struct field Request.UserId of type int"},
      {R"({"UserId":true})", "json: cannot unmarshal bool into Go struct field Request.UserId of type int"},
      {R"({"UserId":[1]})", "json: cannot unmarshal array into Go struct field Request.UserId of type int"},
      {R"({"Name":{"a":1}})", "json: cannot unmarshal object into Go struct field Request.Name of type string"},
  };
  for (const auto& c : cases) {
    matches::Request x{"keep", 3};
    // Inserting at position 1 puts a good Name right after the brace, ahead of the value that
    // fails.
    auto e = json::Unmarshal(std::string(c.text).insert(1, R"("Name":"n",)"), x);
    EXPECT_EQ(e.Message(), c.error) << c.text;
    EXPECT_EQ(x.Name == "n" || x.UserId == 3, true) << c.text;
  }
  // The mismatch is at the top level, so the message names the record's type and no field.
  EXPECT_EQ(json::Unmarshal("[1]", r).Message(), "json: cannot unmarshal array into Go value of type matches.Request");

  // Inside lists the others still decode; the error names the innermost record and the key path.
  task::Task t;
  // The first award has a bad ItemId followed by a good Count; both the Count and the whole second
  // award must still arrive.
  err = json::Unmarshal(R"({"Awards":[{"ItemId":"x","Count":2},{"ItemId":3}],"Extra":"e"})", t);
  EXPECT_EQ(err.Message(), "json: cannot unmarshal string into Go struct field ItemPack.Awards.ItemId of type int");
  ASSERT_EQ(t.Awards->size(), 2u);
  EXPECT_EQ((*t.Awards)[0].Count, 2);
  EXPECT_EQ((*t.Awards)[1].ItemId, 3);
  EXPECT_EQ(t.Extra, "e");

  Narrow n;
  EXPECT_TRUE(json::Unmarshal(R"({"Small":200})", n));
  EXPECT_TRUE(json::Unmarshal(R"({"Count":-1})", n));
  EXPECT_TRUE(json::Unmarshal(R"({"F":1e39})", n));
  EXPECT_TRUE(json::Unmarshal(R"({"Raw":"not base64!"})", n));
  // The same members now take values on their limits, such as -128 and 4294967295. "AAH/" is
  // base64 for the three bytes 00 01 ff.
  ASSERT_FALSE(json::Unmarshal(R"({"Small":-128,"Count":4294967295,"Big":-9223372036854775808,"F":0.1,"Raw":"AAH/"})", n));
  EXPECT_EQ(n.Small, -128);
  EXPECT_EQ(n.Count, 4294967295u);
  EXPECT_EQ(n.Big, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(n.F, 0.1f);
  EXPECT_EQ(n.Raw, (codec::Bytes{0, 1, 0xff}));
  EXPECT_EQ(json::Marshal(n.Raw), R"("AAH/")");
}

TEST(Json, ASyntaxErrorChangesNothing) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Offsets count from 0. In {"Name":"new",} the comma is at 13 and the brace at 14, which is
  // where a key should have begun. In {"UserId":01} the 0 already ends the number, so the 1 at
  // offset 11 is reported as following a finished pair.
  const Case cases[] = {
      {R"({"Name":"new","UserId":2)", "unexpected end of JSON input"},
      {"", "unexpected end of JSON input"},
      {R"({"Name":"new"} x)", "invalid character at offset 15 after top-level value"},
      {R"({"Name":"new",})", "invalid character at offset 14 looking for beginning of object key string"},
      {R"({"Name" "new"})", "invalid character at offset 8 after object key"},
      {R"({"Name":"new" "UserId":1})", "invalid character at offset 14 after object key:value pair"},
      {R"({"Name":'new'})", "invalid character at offset 8 looking for beginning of value"},
      {R"({"Name":"a\qb"})", "invalid character at offset 11 in string escape code"},
      {"{\"Name\":\"a\nb\"}", "invalid character at offset 10 in string literal"},
      {R"({"UserId":01})", "invalid character at offset 11 after object key:value pair"},
      {R"({"UserId":-})", "invalid character at offset 11 in numeric literal"},
      {R"({"UserId":1.})", "invalid character at offset 12 after decimal point in numeric literal"},
      {R"({"UserId":1e})", "invalid character at offset 12 in exponent of numeric literal"},
      {R"({"UserId":tru})", "invalid character at offset 13 in literal true"},
      {R"([1,2,])", "invalid character at offset 5 looking for beginning of value"},
  };
  for (const auto& c : cases) {
    matches::Request r{"old", 1};
    auto err = json::Unmarshal(c.text, r);
    EXPECT_EQ(err.Message(), c.error) << c.text;
    // Several of these texts hold a complete "Name":"new" ahead of the error, and even that must
    // not be stored.
    EXPECT_EQ(r.Name, "old") << c.text;
    EXPECT_EQ(r.UserId, 1) << c.text;
  }
  Value v;
  // The brackets are balanced, so the nesting depth is what fails here, not the syntax.
  EXPECT_EQ(json::Unmarshal(std::string(2000, '[') + std::string(2000, ']'), v).Message(), "exceeded max depth");
}

TEST(Json, NullLeavesRecordsAndScalarsAndResetsOptionals) {
  WithRecord w;
  w.In.A = 1;
  w.Ptr = Inner{2};
  w.Price = 3;
  // One null for each of three kinds: the record and the number keep 1 and 3, and only the
  // optional is emptied.
  ASSERT_FALSE(json::Unmarshal(R"({"In":null,"Ptr":null,"Price":null})", w));
  EXPECT_EQ(w.In.A, 1);
  EXPECT_FALSE(w.Ptr.has_value());
  EXPECT_EQ(w.Price, 3);
  matches::Request r{"keep", 1};
  // A null as the whole text counts as success and changes nothing.
  ASSERT_FALSE(json::Unmarshal("null", r));
  EXPECT_EQ(r.Name, "keep");
}

TEST(Json, StringsDecodeAsGoDoes) {
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {R"("\u00e9\u4e2d")", "é中"},
      {R"("\ud83d\ude00")", "😀"},
      {R"("\ud800x")", "\xef\xbf\xbdx"},  // lone surrogate
      {R"("\udc00")", "\xef\xbf\xbd"},
      {R"("\ud800\u0041")", "\xef\xbf\xbd" "A"},
      {"\"a\xff\"", "a\xef\xbf\xbd"},  // invalid UTF-8 byte
      {R"("\/\"\\\b\f\n\r\t")", "/\"\\\b\f\n\r\t"},
      // plain runs between escapes and multi-byte runes
      {"\"ab\\\"cd\xc3\xa9" "ef\\nXY\xff" "z\"", "ab\"cd\xc3\xa9" "ef\nXY\xef\xbf\xbdz"},
  };
  for (const auto& c : cases) {
    std::string s;
    ASSERT_FALSE(json::Unmarshal(c.text, s)) << c.text;
    EXPECT_EQ(s, c.want) << c.text;
  }
}

TEST(Json, DynamicValuesReadAndWriteAsGoDoes) {
  Value v;
  // 1e400 is a valid number but beyond double. The entry stays in the map as nil, and the one
  // after it is read normally.
  EXPECT_EQ(json::Unmarshal(R"({"big":1e400,"s":"x"})", v).Message(),
            "json: cannot unmarshal number into Go value of type float64");
  EXPECT_TRUE(v.Find("big")->IsNil());
  EXPECT_EQ(v.Find("s")->bytes(), "x");
  auto err = json::Unmarshal(R"({"b":[1,2.5,"x",true,null],"a":{"n":3}})", v);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(v.type(), Value::Type::Map);
  const Value* b = v.Find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->array()[0].type(), Value::Type::Float64);  // Go's interface{} holds numbers as float64
  // The old keys big and s are gone, so reading replaces the map. The keys come out sorted, and
  // the float64 values 1 and 3 print without a fraction.
  EXPECT_EQ(json::Marshal(v), R"({"a":{"n":3},"b":[1,2.5,"x",true,null]})");

  std::map<std::string, Value> m{{"z", Value(std::int64_t{1})}, {"html", Value("<b>")}, {"bin", Value::Binary("\x01")}};
  // Binary is written as base64, so the single byte 01 becomes "AQ==".
  EXPECT_EQ(json::Marshal(m), R"({"bin":"AQ==","html":"\u003cb\u003e","z":1})");
  // Integer keys become texts and are sorted as texts, which puts "10" before "9".
  EXPECT_EQ(json::Marshal(std::map<std::int64_t, int>{{10, 1}, {9, 2}}), R"({"10":1,"9":2})");
  std::map<std::int64_t, std::string> by_id;
  ASSERT_FALSE(json::Unmarshal(R"({"10":"a","-2":"b"})", by_id));
  EXPECT_EQ(by_id.at(-2), "b");
  // "x" is not an integer, which makes the call report an error, yet the entry for 3 is still
  // stored.
  EXPECT_TRUE(json::Unmarshal(R"({"x":"a","3":"b"})", by_id));
  EXPECT_EQ(by_id.at(3), "b");
}

TEST(Json, EveryMemberKindRoundTrips) {
  Everything e = FilledEverything();
  // Equal texts before and after cover the members together. U64 is the strict one: passed through
  // a double, 18446744073709551615 would come back as 18446744073709552000.
  std::string text = json::Marshal(e);
  Everything back;
  auto err = json::Unmarshal(text, back);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(json::Marshal(back), text);
}

}  // namespace
}  // namespace tidedeck::codectest
