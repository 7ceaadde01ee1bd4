/*
 * Holds Sprintf to the text that Go's fmt package gives for the same format and value. The tests
 * are tables of calls and expected texts, split into general verbs, floating-point numbers and
 * durations. Misuse has an expected text as well, since a wrong, missing or spare argument is
 * reported inside the result.
 */
#include "base/utils/gofmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace tidedeck::gofmt {
namespace {

using namespace std::chrono_literals;

TEST(Gofmt, VerbsAndFlagsMatchGo) {
  struct Case {
    std::string got, want;
  };
  // Width includes the sign, and zero padding goes after it: %05d of -42 gives -0042. %c writes a
  // code point as UTF-8, so 0x4e16 becomes three bytes. An empty optional prints by its type: []
  // for a list, map[] for a map and <nil> for an int.
  const Case cases[] = {
      {Sprintf("%v run cost %v", "client.handleMsg login", 250ms), "client.handleMsg login run cost 250ms"},
      {Sprintf("%02d-%02d %02d:%02d:%02d", 1, 2, 3, 4, 5), "01-02 03:04:05"},
      {Sprintf("%d%02d%02d%02d.log", 2026, 12, 6, 9), "2026120609.log"},
      {Sprintf("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
      {Sprintf("%+d %x %X %#x %o %b", 5, 255, 255, 255, 8, 5), "+5 ff FF 0xff 10 101"},
      {Sprintf("%d", std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {Sprintf("%v", std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
      {Sprintf("%s|%q|%5s|%-5s|%.2s", "abc", "a\"b\n", "ab", "ab", "abcdef"), "abc|\"a\\\"b\\n\"|   ab|ab   |ab"},
      {Sprintf("%q", std::string("\x01\xff")), "\"\\x01\\xff\""},
      {Sprintf("%#v|%v", std::string("/x?y=1"), "a\"b"), "\"/x?y=1\"|a\"b"},
      {Sprintf("%x", std::string("hi")), "6869"},
      {Sprintf("%v %t", true, false), "true false"},
      {Sprintf("%c%c", 'G', 0x4e16), "G\xe4\xb8\x96"},
      {Sprintf("%q", 'x'), "'x'"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d", "abc"), "%!d(string=abc)"},
      {Sprintf("%s", 5), "%!s(int=5)"},
      {Sprintf("%v %v", 1), "1 %!v(MISSING)"},
      {Sprintf("%v", 1, "x"), "1%!(EXTRA x)"},
      {Sprintf("%"), "%!(NOVERB)"},
      {Sprintf("%v", nullptr), "<nil>"},
      {Sprintf("%v|%v", Error(), Error("boom")), "<nil>|boom"},
      {Sprintf("%v", std::vector<int>{1, 2, 3}), "[1 2 3]"},
      {Sprintf("%q", std::vector<std::string>{"a", "b"}), "[\"a\" \"b\"]"},
      {Sprintf("%v", std::map<std::string, int>{{"b", 2}, {"a", 1}}), "map[a:1 b:2]"},
      {Sprintf("%v|%v|%v", std::optional<std::vector<int>>{}, std::optional<std::map<int, int>>{},
               std::optional<int>{}),
       "[]|map[]|<nil>"},
      {Sprintf("%v", std::optional<int>{7}), "7"},
      {Sprintf("%s", std::vector<std::uint8_t>{'o', 'k'}), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Gofmt, FloatsMatchGo) {
  struct Case {
    const char* format;
    double v;
    const char* want;
  };
  // %v takes the fewest digits that still identify the double, so 0.1 + 0.2 needs all 17. Exponent
  // form starts at 1e+06 and again below 0.0001: 999999 stays plain, 1e-05 does not. %.2f rounds
  // the stored value, and 0.005 is stored slightly too high, hence 0.01.
  const Case cases[] = {
      {"%v", 1e6, "1e+06"},
      {"%v", 999999, "999999"},
      {"%v", 1234567, "1.234567e+06"},
      {"%v", 123456.7, "123456.7"},
      {"%v", 1e-05, "1e-05"},
      {"%v", 0.0001, "0.0001"},
      {"%v", 2, "2"},
      {"%v", 12.5, "12.5"},
      {"%v", 0.1 + 0.2, "0.30000000000000004"},
      {"%v", -0.5, "-0.5"},
      {"%.2f", 3.14159, "3.14"},
      {"%.2f", 0.005, "0.01"},
      {"%f", 1.5, "1.500000"},
      {"%8.3f", -1.5, "  -1.500"},
      {"%08.3f", -1.5, "-001.500"},
      {"%e", 1234.5678, "1.234568e+03"},
      {"%g", 1e21, "1e+21"},
      {"%v", std::numeric_limits<double>::infinity(), "+Inf"},
      {"%v", -std::numeric_limits<double>::infinity(), "-Inf"},
      {"%v", std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sprintf(c.format, c.v), c.want) << c.format << " " << c.v;
  // Kept out of the table because its double field would widen the float, and 0.1f as a double
  // prints 0.10000000149011612.
  EXPECT_EQ(Sprintf("%v", 0.1f), "0.1");
}

TEST(Gofmt, DurationsMatchGo) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  };
  // From a second up, the larger units are split off: 3723500ms is 1h, 2m and 3.5s, and a full
  // hour still shows 0m0s. Below a second there is a single unit with a fraction, so 1234567ns is
  // 1.234567ms.
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {150us, "150\xc2\xb5s"},
      {1500ns, "1.5\xc2\xb5s"},
      {250ms, "250ms"},
      {200ms, "200ms"},
      {1234567ns, "1.234567ms"},
      {1500ms, "1.5s"},
      {123s, "2m3s"},
      {3600s, "1h0m0s"},
      {3723500ms, "1h2m3.5s"},
      {-1500ms, "-1.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sprintf("%v", c.d), c.want);
  // An integer verb prints the count of nanoseconds, even for a duration held in milliseconds.
  EXPECT_EQ(Sprintf("%d", 2ms), "2000000");
}

}  // namespace
}  // namespace tidedeck::gofmt
