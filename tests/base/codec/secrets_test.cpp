/*
 * Checks that secret values are blanked in JSON text, and that the log form cuts the text after
 * blanking it. Results are compared as exact strings, so spacing, key order and escapes outside a
 * blanked value must survive.
 */
#include "base/codec/secrets.h"

#include <gtest/gtest.h>

namespace tidedeck::codec::json {
namespace {

TEST(BlankSecretsTest, Texts) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The key decides, not the value: a NickName of "Password" stays. A number under a secret key
  // turns into an empty string (12345 becomes ""), while an object or array there is left as it
  // is.
  const Case cases[] = {
      {R"([{"UserID":7,"EPassword":"abc","NickName":"Password"}])",
       R"([{"UserID":7,"EPassword":"","NickName":"Password"}])"},
      {R"({"password" : "a\"b", "token":"t","CardNo":12345,"x":1})",
       R"({"password" : "", "token":"","CardNo":"","x":1})"},
      {R"({"sms.accessSecret":"s","sms.testCode":"1","SMSFixedCode":"123456","sms.postUrl":"u"})",
       R"({"sms.accessSecret":"","sms.testCode":"","SMSFixedCode":"","sms.postUrl":"u"})"},
      {R"({"PhoneNumber":"0812","SmsCode":"123456"})", R"({"PhoneNumber":"0812","SmsCode":""})"},
      {R"({"EPass\u0077ord":"abc"})", R"({"EPass\u0077ord":""})"},
      {R"({"Token":{"a":1},"Password":["x"]})", R"({"Token":{"a":1},"Password":["x"]})"},
      {R"({"Msg":"say \"Password\": x"})", R"({"Msg":"say \"Password\": x"})"},
      // Broken texts: the value still goes.
      {R"([{"UserID":"x","EPassword":"abc)", R"([{"UserID":"x","EPassword":"")"},
      {R"({"EPassword":)", R"({"EPassword":)"},
      {"not json", "not json"},
  };
  for (const auto& c : cases) EXPECT_EQ(BlankSecrets(c.in), c.out) << c.in;
}

// A request's Data for a log line: blanked first, so a secret across the cut or beyond it never
// shows, then bounded.
TEST(LoggedTextTest, BlanksThenBounds) {
  EXPECT_EQ(LoggedText(R"({"Token":"t","UserId":9})"), R"({"Token":"","UserId":9})");
  // The secret begins at byte 1022 (8 bytes of opening, 1000 of padding, 14 up to the value), so
  // it lies across the cut at 1024.
  const std::string pad(1000, 'p');
  const std::string secret(200, 's');
  const std::string text = R"({"Msg":")" + pad + R"(","Password":")" + secret + R"(","x":")" + std::string(5000, 'y') + "\"}";
  const std::string logged = LoggedText(text);
  EXPECT_EQ(logged.find("sss"), std::string::npos) << logged;
  const std::string blanked = BlankSecrets(text);
  // The size in the suffix is that of the blanked text, 200 bytes less than the input.
  EXPECT_EQ(logged, blanked.substr(0, 1024) + "...(" + std::to_string(blanked.size()) + " bytes)");
}

}  // namespace
}  // namespace tidedeck::codec::json
