#include <gtest/gtest.h>

#include <string>

#include "base/outbound/sms.h"

namespace tidedeck::outbound {
namespace {

TEST(CheckTelValid, Patterns) {
  struct Case {
    std::string number;
    bool valid;
  };
  const Case cases[] = {
      {"081234567890", true},        // twelve digits from 08
      {"+62 812-3456-7890", true},   // +62, a blank, dashes
      {"(021) 123 4567", true},      // area code in brackets
      {"0812345", true},             // seven digits from 08
      {"62812345678", true},         // prefix 62
      {"0812.3456.7890", true},      // points
      {"+63 812-3456-7890", false},  // another country
      {" 081234567890", false},      // leading blank
      {"081234567890 ", false},      // trailing blank
      {"081234567890\n", false},     // a line end is no part of a number
      {"08123", false},              // too short
      {"0812345678901234567", false},  // too long
      {"0812-3456-78a0", false},
      {"08  12345678", false},       // two separators
      {"", false},
      {std::string(100000, '0'), false},
  };
  for (const auto& c : cases) {
    auto [tel, err] = CheckTelValid(c.number);
    if (c.valid) {
      EXPECT_FALSE(err) << c.number << ": " << err.Message();
      EXPECT_EQ(tel, c.number);
    } else {
      ASSERT_TRUE(err) << c.number;
      EXPECT_EQ(err.Message(), "tel format fail " + c.number);
      EXPECT_EQ(tel, "");
    }
  }
}

}  // namespace
}  // namespace tidedeck::outbound
