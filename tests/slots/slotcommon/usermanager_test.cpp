// The slot user manager: return levels, newbie state, spin counts in Redis, settings files and
// housekeeping.

#include <thread>

#include "slots/slotcommon/slot_fixture.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"

namespace tidedeck::slotcommon::usermanager {
namespace {

using testkit::Await;

class UserManagerTest : public SlotFixture {
 protected:
  struct Spin {
    std::int64_t bet, win;
    bool isFree = false;
  };
  // Spins as the common layer settles them: the level is asked with the stake, then the
  // result recorded.
  void Play(std::int64_t uid, std::int64_t gameId, const std::vector<Spin>& spins, int times = 1) {
    for (int t = 0; t < times; ++t) {
      for (const Spin& s : spins) {
        Level(uid, gameId, s.isFree ? 0 : s.bet);
        Await(users_->AddResult(uid, gameId, s.bet, s.win, s.isFree));
      }
    }
  }
  std::int64_t Level(std::int64_t uid, std::int64_t gameId, std::int64_t bet) {
    return Await(users_->GetUserReturnLevel(uid, gameId, bet));
  }
  void Reload() { users_->checkRemoveUser(); }
  std::string Get(const std::string& key) const { return redis_->Command({"GET", key}); }
};

// The rules in their order: whitelist, no record or entry, the paid-spin limit, newbie, then
// the rate rule on every tenth spin of the record.
TEST_F(UserManagerTest, ReturnLevelRules) {
  struct Case {
    const char* name;
    const char* newbie;  // newbieinfo.json
    std::int64_t limit;  // the game's limit of paid spins in a row (0: none)
    std::vector<Spin> spins;
    int times;
    std::int64_t bet;
    std::int64_t level;
  };
  const char* kOff = R"({"LowestAmount": -1})";
  const char* kOn = R"({"LowestAmount": 10000000, "SetCount": 10})";
  const std::vector<Spin> none;
  const Case cases[] = {
      {"newbie, first spin", kOn, 0, none, 0, 1000, 2},
      {"newbie at the lowest amount", kOn, 0, none, 0, 10000000, 2},
      {"a bet above the lowest amount skips the newbie rule", kOn, 0, none, 0, 10000001, 0},
      {"the 11th spin still asks as a newbie", kOn, 0, {{1000, 0}}, 10, 1000, 2},
      {"after 11 spins the newbie phase is over", kOn, 0, {{1000, 0}}, 11, 1000, 0},
      {"newbies off", kOff, 0, none, 0, 1000, 0},
      {"fewer than 10 spins keep level 0", kOff, 0, {{1000, 0}}, 9, 1000, 0},
      {"rate 95 at the 10th spin", kOff, 0, {{1000, 950}}, 10, 1000, 0},
      {"rate 79 at the 10th spin", kOff, 0, {{1000, 790}}, 10, 1000, 1},
      {"rate 94 leaves level 0", kOff, 0, {{1000, 940}}, 10, 1000, 0},
      {"between evaluations the last level stands", kOff, 0, {{1000, 790}}, 11, 1000, 1},
      {"rate 80 leaves level 1", kOff, 0, {{1000, 790}, {1000, 790}, {1000, 790}, {1000, 790}, {1000, 790},
                                           {1000, 790}, {1000, 790}, {1000, 790}, {1000, 790}, {1000, 790},
                                           {1000, 810}, {1000, 810}, {1000, 810}, {1000, 810}, {1000, 810},
                                           {1000, 810}, {1000, 810}, {1000, 810}, {1000, 810}, {1000, 810}},
       1, 1000, 1},
      {"rate back to 95 over the whole record", kOff, 0,
       {{1000, 790}, {1000, 790}, {1000, 790}, {1000, 790}, {1000, 790}, {1000, 790}, {1000, 790}, {1000, 790},
        {1000, 790}, {1000, 790}, {1000, 1110}, {1000, 1110}, {1000, 1110}, {1000, 1110}, {1000, 1110},
        {1000, 1110}, {1000, 1110}, {1000, 1110}, {1000, 1110}, {1000, 1110}},
       1, 1000, 0},
      {"only free spins: no paid stake, no rate rule", kOff, 0, {{1000, 0, true}}, 10, 1000, 0},
      {"30 paid spins in a row at a limit of 30", kOff, 30, {{1000, 2000}}, 30, 1000, 3},
      {"the limit comes before the newbie rule", kOn, 3, {{1000, 0}}, 3, 1000, 3},
      {"29 paid spins stay below the limit", kOff, 30, {{1000, 2000}}, 29, 1000, 0},
      {"a free spin resets the run", kOff, 30, {{1000, 2000}, {1000, 0, true}}, 15, 1000, 0},
  };
  std::int64_t uid = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("newbieinfo.json", c.newbie);
    Reload();
    // A limit is set on a game of its own, so that it does not carry over.
    const std::int64_t game = c.limit != 0 ? 1000 + uid : 87;
    if (c.limit != 0) users_->SetMaxNoneFreeCount(game, c.limit);
    ++uid;
    Play(uid, game, c.spins, c.times);
    EXPECT_EQ(Level(uid, game, c.bet), c.level);
    EXPECT_EQ(Level(uid, game, c.bet), c.level) << "asking again changes nothing";
  }

  WriteFile("newbieinfo.json", kOn);
  WriteFile("whitelist.json", "[10001, 10002]");
  Reload();
  Play(10001, 87, {{1000, 0}}, 30);
  EXPECT_EQ(Level(10001, 87, 1000), 4) << "whitelisted, whatever the counters say";
  EXPECT_EQ(Level(10002, 87, 1000), 4) << "whitelisted on the first spin";
  EXPECT_EQ(Level(0, 87, 1000), 0) << "user 0 has no record";
  EXPECT_EQ(Level(600, 999, 1000), 0) << "no entry for a game that never had a result";
}

TEST_F(UserManagerTest, NewbieStateAndItsSettings) {
  struct Case {
    const char* file;  // nullptr: missing
    std::int64_t lowest, setCount;
  };
  // Keys absent keep their values; 0 reads as the default; a missing file keeps everything.
  const Case steps[] = {
      {R"({"setcount": 5})", 10000000, 5},
      {R"({"LowestAmount": 7})", 7, 5},
      {R"({"SetCount": 0})", 7, 10},
      {nullptr, 7, 10},
      {"{not json", 7, 10},
      {R"({"LowestAmount": -1})", -1, 10},
  };
  std::filesystem::remove(Path("newbieinfo.json"));
  users_ = NewUsers();
  EXPECT_EQ(users_->NewbieInfo()->SetCount, 10);
  EXPECT_EQ(users_->NewbieInfo()->LowestAmount, 10000000);
  for (const Case& c : steps) {
    SCOPED_TRACE(c.file ? c.file : "missing");
    if (c.file) {
      WriteFile("newbieinfo.json", c.file);
    } else {
      std::filesystem::remove(Path("newbieinfo.json"));
    }
    testkit::LogCapture logs;
    Reload();
    EXPECT_EQ(users_->NewbieInfo()->LowestAmount, c.lowest);
    EXPECT_EQ(users_->NewbieInfo()->SetCount, c.setCount);
    const bool bad = !c.file || c.file[0] != '{' || c.file[1] != '"';
    EXPECT_EQ(logs.Count("slotusermgr.loadNewbieInfo failed"), bad ? 1 : 0);
  }
  EXPECT_FALSE(Await(users_->IsNewbie(701, 87))) << "a negative lowest amount switches newbies off";
  EXPECT_EQ(Level(701, 87, 0), 0);

  WriteFile("newbieinfo.json", R"({"LowestAmount": 100, "SetCount": 1})");
  Reload();
  EXPECT_FALSE(Await(users_->IsNewbie(0, 87)));
  EXPECT_TRUE(Await(users_->IsNewbie(702, 87)));
  EXPECT_TRUE(Await(users_->IsNewbie(702, 4242))) << "no entry for the game yet";
  Play(702, 87, {{100, 0}});
  EXPECT_TRUE(Await(users_->IsNewbie(702, 87)));
  Play(702, 87, {{100, 0}});
  EXPECT_FALSE(Await(users_->IsNewbie(702, 87)));
}

TEST_F(UserManagerTest, WhitelistFile) {
  WriteFile("whitelist.json", "[31, 32]");
  Reload();
  EXPECT_EQ(*users_->Whitelist(), (std::vector<std::int64_t>{31, 32}));
  for (const char* bad : {"[31, \"x\"]", "{}", "nonsense"}) {
    SCOPED_TRACE(bad);
    WriteFile("whitelist.json", bad);
    testkit::LogCapture logs;
    Reload();
    EXPECT_EQ(logs.Count("slotusermgr.loadWhitelist failed"), 1);
    EXPECT_EQ(*users_->Whitelist(), (std::vector<std::int64_t>{31, 32})) << "the previous list stays";
  }
  WriteFile("whitelist.json", "[33]");
  Reload();
  EXPECT_EQ(*users_->Whitelist(), (std::vector<std::int64_t>{33}));
  EXPECT_EQ(Level(31, 87, 100), 2);
  EXPECT_EQ(Level(33, 87, 100), 4);
}

// The stored text, byte for byte; an unchanged record is not written; gold and chips apart.
TEST_F(UserManagerTest, SpinCountsInRedis) {
  Await(users_->AddUser(801));
  Play(801, 87, {{100, 0}, {100, 0}});
  Play(801, 58, {{100, 0, true}});
  Play(801, 87, {{100, 0}});
  users_->RemoveUser(801);
  ASSERT_TRUE(testkit::Eventually([&] { return !Get("userslotcount:801:gold").empty(); }));
  EXPECT_EQ(Get("userslotcount:801:gold"), R"({"c":[{"id":87,"c":3},{"id":58,"c":1}],"v":true})");

  // Back later: the lifetime count carries on from the stored one.
  Await(users_->AddUser(801));
  EXPECT_EQ(users_->Counts().peekTotalCount(801, 87), 3);
  users_->RemoveUser(801);
  Await(users_->AddUser(802));
  users_->RemoveUser(802);

  // A chip room's process: its own manager.
  sink_->SetChipRoom(true);
  users_ = NewUsers();
  Await(users_->AddUser(801));
  EXPECT_EQ(users_->Counts().peekTotalCount(801, 87), 0) << "the chip room has counts of its own";
  Play(801, 87, {{100, 0}});
  users_->RemoveUser(801);
  ASSERT_TRUE(testkit::Eventually([&] { return !Get("userslotcount:801:chip").empty(); }));
  EXPECT_EQ(Get("userslotcount:801:chip"), R"({"c":[{"id":87,"c":1}],"v":true})");
  EXPECT_EQ(Get("userslotcount:801:gold"), R"({"c":[{"id":87,"c":3},{"id":58,"c":1}],"v":true})");
  EXPECT_EQ(redis_->Command({"EXISTS", "userslotcount:802:gold"}), "0") << "nothing counted, nothing written";
}

// The older per-game keys are taken in once, saved, and only then deleted; a valid record
// never reads them.
TEST_F(UserManagerTest, LegacyCountsAreSavedBeforeTheirKeysGo) {
  redis_->Command({"SET", "userslot:gold:totalBetCount:811:58", "12"});
  redis_->Command({"SET", "userslot:gold:totalBetCount:811:87", "abc"});
  Await(users_->AddUser(811));
  EXPECT_EQ(Get("userslotcount:811:gold"), R"({"c":[{"id":58,"c":12}],"v":true})") << "saved at once";
  EXPECT_EQ(redis_->Command({"EXISTS", "userslot:gold:totalBetCount:811:58"}), "0");
  EXPECT_EQ(Get("userslot:gold:totalBetCount:811:87"), "abc") << "not a number: read as 0 and kept";
  EXPECT_EQ(users_->Game(811, 58)->totalBetCount, 12);

  redis_->Command({"SET", "userslotcount:812:gold", R"({"c":[{"id":87,"c":5}],"v":true})"});
  redis_->Command({"SET", "userslot:gold:totalBetCount:812:87", "40"});
  Await(users_->AddUser(812));
  EXPECT_EQ(users_->Game(812, 87)->totalBetCount, 5);
  EXPECT_EQ(Get("userslot:gold:totalBetCount:812:87"), "40");

  // The save refused: the old keys stay, so nothing is lost.
  redis_->Command({"SET", "userslot:gold:totalBetCount:813:55", "9"});
  redis_->Command({"ACL", "SETUSER", "default", "-set"});
  testkit::LogCapture logs;
  Await(users_->AddUser(813));
  EXPECT_EQ(logs.Count("loadOldFormatAndDelete[813] save failed, the old keys stay"), 1);
  EXPECT_EQ(Get("userslot:gold:totalBetCount:813:55"), "9");
  redis_->Command({"ACL", "SETUSER", "default", "+set"});
}

// A login's load takes one connection of the pool for all of its commands: the read of the
// record, the read of the older keys, the save and the deletes. With a pool that keeps no idle
// connection, each borrow would dial the server anew.
TEST_F(UserManagerTest, ALoadAndItsMigrationTakeOneConnection) {
  pool_ = std::make_shared<redis::Pool>(redis::Options{.address = redis_->Address(), .max_idle = 0});
  users_ = NewUsers();
  redis_->Command({"SET", "userslot:gold:totalBetCount:815:58", "4"});
  redis_->Command({"SET", "userslot:gold:totalBetCount:815:87", "6"});
  long long dialled = redis_->Info("total_connections_received");
  Await(users_->AddUser(815));
  EXPECT_EQ(redis_->Info("total_connections_received"), dialled + 2) << "the load's and Info's own";
  EXPECT_EQ(Get("userslotcount:815:gold"), R"({"c":[{"id":58,"c":4},{"id":87,"c":6}],"v":true})");
  EXPECT_EQ(redis_->Command({"EXISTS", "userslot:gold:totalBetCount:815:58"}), "0");
  EXPECT_EQ(redis_->Command({"EXISTS", "userslot:gold:totalBetCount:815:87"}), "0");
  EXPECT_EQ(users_->Game(815, 87)->totalBetCount, 6);

  // A player without any stored counts: the record and the older keys read, nothing written.
  dialled = redis_->Info("total_connections_received");
  Await(users_->AddUser(816));
  EXPECT_EQ(redis_->Info("total_connections_received"), dialled + 2);
  EXPECT_EQ(redis_->Command({"EXISTS", "userslotcount:816:gold"}), "0");
  EXPECT_EQ(pool_->OpenCount(), 0);
}

// While the stored counts cannot be read the player plays as one without stored counts (a
// newbie by this session's spins), but nothing is migrated or saved over the stored counts,
// and the spins meanwhile are added to them once a read works.
TEST_F(UserManagerTest, FailedReadLeavesTheCountsAlone) {
  redis_->Command({"SET", "userslotcount:821:gold", R"({"c":[{"id":87,"c":50}],"v":true})"});
  redis_->Command({"SET", "userslot:gold:totalBetCount:822:87", "7"});
  redis_->Stop();
  testkit::LogCapture logs;
  Await(users_->AddUser(821));
  Await(users_->AddUser(822));
  EXPECT_GE(logs.Count("count_manager.onUserEnter[821] read failed"), 1);
  EXPECT_TRUE(Await(users_->IsNewbie(821, 87)));
  EXPECT_EQ(Level(821, 87, 100), SlotReturnLevel_Newbie);
  Play(821, 87, {{100, 0}}, 2);
  EXPECT_TRUE(Await(users_->IsNewbie(821, 87)));
  users_->RemoveUser(822);  // never read: nothing saved
  ASSERT_TRUE(logs.WaitFor("count_manager.onUserExit[822] stored counts were never read"));

  redis_->Start();  // without persistence: the stored values are put back as they were
  redis_->Command({"SET", "userslotcount:821:gold", R"({"c":[{"id":87,"c":50}],"v":true})"});
  redis_->Command({"SET", "userslot:gold:totalBetCount:822:87", "7"});
  Play(821, 87, {{100, 0}});
  EXPECT_EQ(users_->Counts().peekTotalCount(821, 87), 53);
  EXPECT_EQ(users_->Game(821, 87)->totalBetCount, 53);
  EXPECT_FALSE(Await(users_->IsNewbie(821, 87))) << "read at last: the stored counts decide";
  users_->RemoveUser(821);
  ASSERT_TRUE(testkit::Eventually(
      [&] { return Get("userslotcount:821:gold") == R"({"c":[{"id":87,"c":53}],"v":true})"; }));
  EXPECT_EQ(Get("userslot:gold:totalBetCount:822:87"), "7");
  EXPECT_EQ(redis_->Command({"EXISTS", "userslotcount:822:gold"}), "0");
}

// A player back within 1800 seconds keeps the in-memory counters; later, housekeeping has
// dropped them. Housekeeping runs at once when started.
TEST_F(UserManagerTest, RecordsOfDepartedPlayers) {
  WriteFile("whitelist.json", "[77]");
  usermanager::Options o;
  o.is_chip_room = [] { return false; };
  o.pool = pool_;
  o.clock = clock_;
  o.whitelist_path = Path("whitelist.json");
  o.newbie_path = Path("newbieinfo.json");
  o.check_period = std::chrono::milliseconds(20);
  users_ = std::make_shared<slotusermgr>(std::move(o));
  users_->Start();
  ASSERT_TRUE(testkit::Eventually([&] { return users_->Whitelist()->size() == 1; }));

  for (std::int64_t uid : {831, 832}) {
    Await(users_->AddUser(uid));
    Play(uid, 87, {{100, 0}}, 3);
    users_->RemoveUser(uid);
  }
  clock_->Advance(std::chrono::seconds(1000));
  Await(users_->AddUser(831));
  clock_->Advance(std::chrono::seconds(1000));
  ASSERT_TRUE(testkit::Eventually([&] { return !users_->Game(832, 87).has_value(); }));
  ASSERT_TRUE(testkit::Eventually([&] { return !Get("userslotcount:832:gold").empty(); }));
  EXPECT_EQ(users_->Game(831, 87)->betCount, 3) << "logged in again within 1800 s";
  Await(users_->AddUser(832));
  EXPECT_EQ(users_->Game(832, 87)->betCount, 0) << "a new record";
  EXPECT_EQ(users_->Game(832, 87)->totalBetCount, 3) << "the lifetime count is the stored one";
  Await(users_->AddUser(0));
  EXPECT_FALSE(users_->Game(0, 87).has_value());
}

}  // namespace
}  // namespace tidedeck::slotcommon::usermanager
