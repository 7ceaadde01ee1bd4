#include "slots/slotcommon/manager/manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/redis/redis.h"
#include "slots/slotcommon/manager/slot_manager.h"
#include "slots/slotcommon/usermanager/usermanager.h"
#include "testkit/await.h"
#include "testkit/fake_slot_sink.h"
#include "testkit/redis_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"
#include "testkit/log_capture.h"

namespace tidedeck::slotcommon::manager {
namespace {

using testkit::Await;

std::shared_ptr<testkit::FakeSlotSink> HallSink(bool chip) {
  auto sink = std::make_shared<testkit::FakeSlotSink>();
  sink->SetChipRoom(chip);
  return sink;
}

// What the fake games were asked, in order: "run 87", "msg 50 7 zumbraslot_spin {}", "exit 55 7".
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard lk(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard lk(mu_);
    return std::exchange(entries_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> entries_;
};

SlotGame FakeGame(std::int64_t id, Journal& journal, std::string word = {}) {
  SlotGame g;
  g.gameId = id;
  g.run = [id, &journal](std::shared_ptr<SlotSink> sink) {
    journal.Add(gofmt::Sprintf("run %d chip=%v", id, sink->IsChipRoom()));
  };
  g.onMessage = [id, &journal](std::int64_t userId, std::string msg, std::string data) -> boost::asio::awaitable<void> {
    journal.Add(gofmt::Sprintf("msg %d %d %s %s", id, userId, msg, data));
    co_return;
  };
  g.onUserExit = [id, &journal](std::int64_t userId) { journal.Add(gofmt::Sprintf("exit %d %d", id, userId)); };
  g.simulation = std::move(word);
  g.simulate = [id, &journal](std::vector<std::string> args) {
    std::string text = gofmt::Sprintf("simulate %d", id);
    for (const auto& a : args) text += " " + a;
    journal.Add(text);
  };
  return g;
}

std::vector<SlotGame> AllGames(Journal& journal) {
  // Listed out of order: the manager keeps its own.
  return {FakeGame(63, journal, "tikloslot"), FakeGame(58, journal, "fanslot"), FakeGame(50, journal),
          FakeGame(87, journal), FakeGame(55, journal, "moxet")};
}

using Lines = std::vector<std::string>;

// Start: the advertisement manager with the hall's chip-room flag, then the games in their
// order, then the simulation word handed to its owner only.
TEST(SlotManagerTest, StartsInOrderAndHandsTheSimulationWordToItsGame) {
  Journal journal;
  testkit::LogCapture logs;
  auto mgr = StartSlots(HallSink(true), AllGames(journal),
                        {.args = std::vector<std::string>{"fanslot", "1", "20", "1000"}});
  EXPECT_EQ(logs.Count("slotadmgr running isChipRoom[true]"), 1);
  EXPECT_EQ(journal.Take(), (Lines{"run 87 chip=true", "run 50 chip=true", "run 55 chip=true", "run 58 chip=true",
                                   "run 63 chip=true", "simulate 58 fanslot 1 20 1000"}));

  for (const auto& args : {std::vector<std::string>{}, {"moxetx"}, {"1", "moxet"}}) {
    StartSlots(HallSink(false), AllGames(journal), {.args = args});
    EXPECT_EQ(journal.Take().size(), 5u) << "no simulation";
  }
  StartSlots(HallSink(false), AllGames(journal), {.args = std::vector<std::string>{"moxet"}});
  EXPECT_EQ(journal.Take().back(), "simulate 55 moxet");
}

// The games not built are skipped, each named; entries that are none of the five, or repeat one,
// are refused.
TEST(SlotManagerTest, SkipsGamesThatAreNotBuilt) {
  Journal journal;
  testkit::LogCapture logs;
  std::vector<SlotGame> games;
  games.push_back(FakeGame(58, journal));
  games.push_back(FakeGame(99, journal));
  games.push_back(FakeGame(58, journal));
  StartSlots(HallSink(false), std::move(games), {.args = std::vector<std::string>{}});
  EXPECT_EQ(journal.Take(), (Lines{"run 58 chip=false"}));
  for (const char* line : {"RunAllSlots: game 87 (zorquinslot) not built, skipped",
                           "RunAllSlots: game 50 (zumbraslot) not built, skipped",
                           "RunAllSlots: game 55 (slotmoxet) not built, skipped",
                           "RunAllSlots: game 63 (tikloslot) not built, skipped",
                           "RunAllSlots: game 99 is none of the slot manager's games, not started",
                           "RunAllSlots: game 58 is listed twice, the first entry stays"})
    EXPECT_EQ(logs.Count(line), 1) << line;
  EXPECT_EQ(logs.Count("(lumoraslot) not built"), 0);
}

// The first fragment in the fixed order that occurs anywhere in the name picks the game.
TEST(SlotManagerTest, RoutesByTheFirstFragmentInOrder) {
  Journal journal;
  auto mgr = StartSlots(HallSink(false), AllGames(journal), {.args = std::vector<std::string>{}});
  journal.Take();
  struct Case {
    const char* name;
    std::int64_t game;  // 0: not routed
  };
  const Case cases[] = {
      {"zorquinslot", 87},         {"zumbraslot_spin", 50},      {"xmoxetslot", 55},
      {"lumoraslot", 58},          {"tikloslot", 63},            {"tikloslotzorquinslot", 87},
      {"zumbraslot.tikloslot", 63}, {"moxetslot+lumoraslot", 58}, {"Zorquinslot", 0},
      {"zorquin", 0},              {"getUserBadgeList", 0},      {"", 0},
  };
  for (const Case& c : cases) {
    const bool routed = Await(mgr->OnGameMessage(7, c.name, "{}"));
    EXPECT_EQ(routed, c.game != 0) << c.name;
    Lines seen = journal.Take();
    if (c.game == 0)
      EXPECT_TRUE(seen.empty()) << c.name;
    else
      EXPECT_EQ(seen, (Lines{gofmt::Sprintf("msg %d 7 %s {}", c.game, c.name)}));
  }
}

// A message of a game that is not built is taken and dropped: it never reaches a later
// fragment's game.
TEST(SlotManagerTest, AMessageOfAGameNotBuiltIsDropped) {
  Journal journal;
  std::vector<SlotGame> games;
  games.push_back(FakeGame(63, journal));
  auto mgr = StartSlots(HallSink(false), std::move(games), {.args = std::vector<std::string>{}});
  journal.Take();
  testkit::LogCapture logs;
  EXPECT_TRUE(Await(mgr->OnGameMessage(7, "zorquinslot_tikloslot", "")));
  EXPECT_TRUE(journal.Take().empty());
  EXPECT_EQ(logs.Count("slotmanager: game 87 (zorquinslot) not built, zorquinslot_tikloslot of 7 dropped"), 1);
}

TEST(SlotManagerTest, ExitsReachTheGamesInTheirOrder) {
  Journal journal;
  auto mgr = StartSlots(HallSink(false), AllGames(journal), {.args = std::vector<std::string>{}});
  journal.Take();
  mgr->OnUserExit(7);
  EXPECT_EQ(journal.Take(), (Lines{"exit 55 7", "exit 50 7", "exit 58 7", "exit 87 7"})) << "63 is not told";
  Await(mgr->OnUserLogined(7));
  EXPECT_TRUE(journal.Take().empty());
}

// Logins and exits reach the slot user manager (a login loads the player's spin counts, an exit
// saves and drops them), and a settings file written through the manager is what the user
// manager's next housekeeping reads.
TEST(SlotManagerTest, LoginsExitsAndSettingsReachTheSlotUserManager) {
  testkit::RedisServer redis;
  auto pool = std::make_shared<redis::Pool>(redis::Options{.address = redis.Address()});
  redis.Command({"SET", "userslotcount:7:gold", R"({"c":[{"id":87,"c":5}],"v":true})"});
  testkit::TempDir root;
  std::filesystem::create_directory(root.Path() / "slotconf");
  std::ofstream(root.Path() / "slotconf" / "newbieinfo.json") << R"({"LowestAmount":10000000,"SetCount":10})";
  Journal journal;
  auto mgr = StartSlots(HallSink(false), AllGames(journal),
                        {.root = root.String(), .args = std::vector<std::string>{}, .pool = pool});
  auto users = usermanager::Get();
  ASSERT_TRUE(users);

  Await(mgr->OnUserLogined(7));
  EXPECT_EQ(users->Counts().peekTotalCount(7, 87), 5);
  mgr->OnUserExit(7);
  EXPECT_TRUE(testkit::Eventually([&] { return !users->Counts().peekTotalCount(7, 87); }));

  EXPECT_EQ(mgr->WriteConfigByCmd(R"({"GameName":"","ConfigName":"newbieinfo","Data":"{\"SetCount\":20}"})"), "ok");
  users->checkRemoveUser();
  EXPECT_EQ(users->NewbieInfo()->SetCount, 20);
  EXPECT_EQ(users->NewbieInfo()->LowestAmount, 10000000);
}

// The hall's start-up installs the manager with the games built into this program; each game
// that is not is named as skipped.
TEST(SlotManagerTest, RunAllSlotsInstallsTheManager) {
  std::set<std::int64_t> built;
  for (const SlotGame& game : BuiltGames()) built.insert(game.gameId);
  testkit::LogCapture logs;
  RunAllSlots(HallSink(false));
  EXPECT_EQ(logs.Count("slotadmgr running isChipRoom[false]"), 1);
  for (auto [id, name] : {std::pair{87, "zorquinslot"}, {50, "zumbraslot"}, {55, "slotmoxet"}, {58, "lumoraslot"},
                          {63, "tikloslot"}})
    EXPECT_EQ(logs.Count(gofmt::Sprintf("RunAllSlots: game %d (%s) not built, skipped", id, name)),
              built.count(id) ? 0 : 1)
        << name;
  EXPECT_TRUE(Await(Get()->OnGameMessage(7, "lumoraslot", "")));
  EXPECT_FALSE(Await(Get()->OnGameMessage(7, "getfriendList", "")));
  Set(nullptr);
  EXPECT_FALSE(Await(Get()->OnGameMessage(7, "lumoraslot", ""))) << "the stand-in routes nothing";
}

}  // namespace
}  // namespace tidedeck::slotcommon::manager
