#include "hall/gatesink/kit.h"

#include <gtest/gtest.h>

#include "base/codec/value.h"

namespace tidedeck::gatesink {
namespace {

// Numbers in request Data are read as Go's Atoi reads them.
TEST(KitTest, ParseDecimalAsAtoi) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
    const char* error;
  };
  const Case cases[] = {
      {"12", 12, ""},
      {"+7", 7, ""},
      {"-0", 0, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"9223372036854775808", std::nullopt, R"(strconv.Atoi: parsing "9223372036854775808": value out of range)"},
      {"12a", std::nullopt, R"(strconv.Atoi: parsing "12a": invalid syntax)"},
      {"", std::nullopt, R"(strconv.Atoi: parsing "": invalid syntax)"},
      {"-", std::nullopt, R"(strconv.Atoi: parsing "-": invalid syntax)"},
      {" 1", std::nullopt, R"(strconv.Atoi: parsing " 1": invalid syntax)"},
      {"1.0", std::nullopt, R"(strconv.Atoi: parsing "1.0": invalid syntax)"},
  };
  for (const auto& c : cases) {
    Error err;
    EXPECT_EQ(ParseDecimal(c.text, &err), c.value) << c.text;
    EXPECT_EQ(err.Message(), c.error) << c.text;
  }
}

// A text put into a JSON template keeps its bytes but for what JSON must escape.
TEST(KitTest, JsonEscapedTexts) {
  EXPECT_EQ(JsonEscaped("plain <ok> & é"), "plain <ok> & é");
  EXPECT_EQ(JsonEscaped(R"(a "b" \c)"), R"(a \"b\" \\c)");
  EXPECT_EQ(JsonEscaped("l1\nl2\t\r\x01"), "l1\\nl2\\t\\r\\u0001");
  codec::Value v;
  EXPECT_FALSE(codec::json::Unmarshal("\"" + JsonEscaped("q\" \\ \n \x1f") + "\"", v));
  EXPECT_EQ(v.bytes(), "q\" \\ \n \x1f");
}

}  // namespace
}  // namespace tidedeck::gatesink
