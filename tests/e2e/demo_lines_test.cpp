// The demo lines that ./scripts/run.sh prints (scripts/demo_messages.txt), sent in order by one
// player of a hall like run.sh's: each is answered under its own name, with no failure text.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/codec/json.h"
#include "e2e/e2e_fixture.h"

namespace tidedeck::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The lines of the file that are sent: every one but the comments.
std::vector<message::BaseMsg> DemoLines() {
  std::ifstream in(fs::path(TIDEDECK_SOURCE_DIR) / "scripts" / "demo_messages.txt");
  std::vector<message::BaseMsg> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    message::BaseMsg m;
    EXPECT_FALSE(codec::json::Unmarshal(line, m)) << line;
    lines.push_back(std::move(m));
  }
  return lines;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(DemoLines, EachLineIsAnsweredUnderItsName) {
  const auto lines = DemoLines();
  ASSERT_GE(lines.size(), 30u);
  ASSERT_EQ(lines.front().Msg, "login");
  ASSERT_EQ(lines.back().Msg, "loginByToken");

  Platform platform;
  Hall hall(platform, {.SlotConfigAdmins = "[10001]", .SlotConf = fs::path(TIDEDECK_SOURCE_DIR) / "slotconf"});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  Player alice(hall.Port());
  ASSERT_TRUE(alice.connected);
  std::string session;
  for (const auto& line : lines) {
    std::string data = Replace(line.Data, "demo123", kDemoPassword);
    data = Replace(std::move(data), "$SESSION", session);
    alice.Send(line.Msg, data);
    auto reply = alice.Next(line.Msg);
    ASSERT_TRUE(reply) << line.Msg << " " << line.Data << " unanswered\n" << hall.Out();
    EXPECT_EQ(reply->Data.find("failed"), std::string::npos) << line.Msg << ": " << reply->Data;
    if (line.Msg == "login") {
      const auto at = reply->Data.find("\"Session\":\"");
      ASSERT_NE(at, std::string::npos) << reply->Data;
      session = reply->Data.substr(at + 11, 36);
    }
  }
}

}  // namespace
}  // namespace tidedeck::e2e
