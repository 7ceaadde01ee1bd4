// The envelope as the session writes it is the record's JSON text, byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "base/codec/json.h"
#include "gate/message/message.h"

namespace tidedeck::message {
namespace {

TEST(EnvelopeTest, WrittenAsTheRecordsJsonText) {
  const std::string texts[] = {
      "",
      "bankIn",
      R"({"RetCode":1,"Gold":99900,"OutMsg":"ok"})",
      "quote \" backslash \\ slash / tab \t newline \n cr \r nul " + std::string(1, '\0') + " bell \x07",
      "<script>&amp;</script>",
      "\xe2\x80\xa8 and \xe2\x80\xa9",
      "中文 and emoji \xf0\x9f\x98\x80",
      "bad \xff\xfe utf-8 \xc3",
  };
  for (const auto& msg : texts) {
    for (const auto& data : texts) {
      std::string out = "prefix";
      AppendEnvelope(out, msg, data);
      EXPECT_EQ(out, "prefix" + codec::json::Marshal(BaseMsg{msg, data})) << msg << " / " << data;
    }
  }
}

}  // namespace
}  // namespace tidedeck::message
