// The prize slot as the players and the operators meet it: settings from the fake platform
// configuration service or the fallback file, bets against a fake hall sink, the bet records on
// the fake database engine and the task progress on the harness host.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/micros/platformconfig/platformconfig.h"
#include "backend/micros/task/task.h"
#include "base/codec/json.h"
#include "slots/games/tikloslot/tikloslot.h"
#include "testkit/await.h"
#include "testkit/fake_dbengine.h"
#include "testkit/fake_slot_sink.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tidedeck::games::tikloslot {
namespace {

namespace pc = micros::platformconfig;
using testkit::Await;

constexpr const char* kSettings = R"({"BetOptions":[100,1000],"Prizes":[
    {"PrizeId":1,"Desc":"half and a bit","Multiple":1.5,"Chance":1},
    {"PrizeId":2,"Desc":"a third","Multiple":0.333,"Chance":0},
    {"PrizeId":3,"Desc":"nothing","Multiple":0,"Chance":0}]})";

// The settings a test wants, from one prize that is always drawn.
std::string OnePrize(double multiple, const std::string& options = "[100,1000]") {
  return R"({"BetOptions":)" + options + R"(,"Prizes":[{"PrizeId":5,"Desc":"d","Multiple":)" +
         codec::json::Marshal(multiple) + R"(,"Chance":4}]})";
}

// What the configuration service holds: a value, or nothing (the call fails).
struct ConfigService {
  std::mutex mu;
  std::optional<std::string> value = std::string();
  std::optional<std::string> Get() {
    std::lock_guard lk(mu);
    return value;
  }
  void Set(std::optional<std::string> v) {
    std::lock_guard lk(mu);
    value = std::move(v);
  }
};

class PrizeGameTest : public ::testing::Test {
 protected:
  PrizeGameTest() {
    for (const char* s : {pc::kService, "task"}) harness_.Register(s);
    auto& host = harness_.Host();
    // The answers outlive the test (the host serves the whole program): they hold the state.
    host.Handle<pc::Request, pc::Response>(pc::kService, "GetConfig",
                                           [svc = service_](const pc::Request& q, pc::Response& p) {
                                             if (q.Name != kConfigKey) return Error();
                                             auto v = svc->Get();
                                             if (!v) return Error("configuration service down");
                                             p.Data = *v;
                                             return Error();
                                           });
    host.Reply(pc::kService, "SetConfig", "");
    host.Handle<micros::task::Request_Action, micros::task::Response>(
        "task", "DoTaskAction", [](const auto&, auto& p) { return p.Success = true, Error(); });
    mark_ = host.CallCount();
  }

  std::shared_ptr<GameLogic> NewGame() {
    GameOptions o;
    o.fallback_file = FallbackPath();
    o.reload_period = std::chrono::hours(1);
    o.simulation_delay = std::chrono::milliseconds(10);
    o.simulation_draws = 1000;
    return std::make_shared<GameLogic>(sink_, std::move(o));
  }
  // A game whose first load read text from the service.
  std::shared_ptr<GameLogic> LoadedGame(const std::string& text) {
    service_->Set(text);
    auto game = NewGame();
    Await(game->initData());
    EXPECT_FALSE(game->Current()->configText.empty()) << text;
    return game;
  }
  std::string FallbackPath() const { return (dir_.Path() / "tikloslot.json").string(); }
  void WriteFallback(const std::string& text) { std::ofstream(FallbackPath()) << text; }

  CmdBetReturn Bet(GameLogic& game, std::int64_t uid, const std::string& data) {
    const auto before = sink_->Cmds().size();
    Await(game.onMessage(uid, Msg_Bet, data));
    auto cmds = sink_->Cmds();
    EXPECT_EQ(cmds.size(), before + 1) << "one answer per bet";
    CmdBetReturn r;
    if (cmds.size() != before + 1) return r;
    EXPECT_EQ(cmds.back().userId, uid);
    EXPECT_EQ(cmds.back().msg, Msg_Bet);
    EXPECT_FALSE(codec::json::Unmarshal(cmds.back().data, r)) << cmds.back().data;
    return r;
  }
  CmdBetReturn Bet(GameLogic& game, std::int64_t uid, std::int64_t amount) {
    return Bet(game, uid, codec::json::Marshal(CmdBet{amount}));
  }

  std::vector<testkit::FakeSlotSink::MoneyWrite> WritesOf(std::int64_t uid) const {
    std::vector<testkit::FakeSlotSink::MoneyWrite> out;
    for (const auto& w : sink_->Writes())
      if (w.userId == uid) out.push_back(w);
    return out;
  }
  // The calls of this test on the host; a round trip first, then until no more come in: a
  // one-way call made on another thread's connection may arrive after the round trip.
  std::vector<testkit::FakeRpcHost::Call> HostCalls() {
    Await(pc::GetConfig("probe"));
    for (std::size_t seen = 0; seen != harness_.Host().CallCount();) {
      seen = harness_.Host().CallCount();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto calls = harness_.Host().Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, calls.size())));
    return calls;
  }
  std::vector<std::string> WrittenBack() {
    std::vector<std::string> out;
    for (const auto& c : HostCalls()) {
      if (c.method != "SetConfig") continue;
      auto q = c.Decode<pc::Request>();
      EXPECT_EQ(q.Name, kConfigKey);
      out.push_back(q.Value);
    }
    return out;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> Actions(std::int64_t uid) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& c : HostCalls()) {
      if (c.service != "task") continue;
      auto q = c.Decode<micros::task::Request_Action>();
      EXPECT_EQ(q.Param.GameName, "tikloslot");
      if (q.UserId == uid) out.emplace_back(q.Action, q.Progress);
    }
    return out;
  }
  std::vector<std::map<std::string, std::string>> BetRecords(std::int64_t uid) const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& sql : db_.Texts("Game_BetRecord_Write")) {
      auto params = testkit::FakeDbEngine::Params(sql);
      if (params["@UserID"] == std::to_string(uid)) out.push_back(std::move(params));
    }
    return out;
  }

  testkit::ServiceHarness& harness_ = testkit::ServiceHarness::Get();
  testkit::FakeDbEngine db_;
  testkit::TempDir dir_;
  std::shared_ptr<ConfigService> service_ = std::make_shared<ConfigService>();
  std::shared_ptr<testkit::FakeSlotSink> sink_ = std::make_shared<testkit::FakeSlotSink>();
  std::size_t mark_ = 0;
};

// A paid bet: the stake, the draw, the pay-out (also of nothing), the bet record, the task
// progress and the answer, with the win truncated.
TEST_F(PrizeGameTest, BetIsChargedDrawnPaidAndRecorded) {
  struct Case {
    double multiple;
    std::int64_t amount;
    std::int64_t win;
  };
  const Case cases[] = {{1.5, 1000, 1500}, {0.333, 1000, 333}, {0, 100, 0}};
  std::int64_t uid = 6300;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " x " << c.multiple);
    auto game = LoadedGame(OnePrize(c.multiple));
    sink_->AddUser(++uid, 5000);
    const CmdBetReturn r = Bet(*game, uid, c.amount);
    EXPECT_EQ(r.Amount, c.amount);
    EXPECT_EQ(r.PrizeId, 5);
    EXPECT_EQ(r.WinAmount, c.win);
    EXPECT_EQ(r.ErrMsg, "OK");

    const auto writes = WritesOf(uid);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].amount, -c.amount);
    EXPECT_EQ(writes[0].status, 1);
    EXPECT_EQ(writes[0].scoreType, 6301);
    EXPECT_EQ(writes[1].amount, c.win) << "a win of 0 still writes its settlement";
    EXPECT_EQ(writes[1].status, 2);
    EXPECT_EQ(writes[1].scoreType, 6302);
    for (const auto& w : writes) {
      EXPECT_EQ(w.gameId, 63);
      EXPECT_EQ(w.tax, 0);
      EXPECT_EQ(w.srcName, "tikloslot");
    }

    ASSERT_TRUE(testkit::Eventually([&] { return BetRecords(uid).size() == 1; }));
    auto rec = BetRecords(uid)[0];
    EXPECT_EQ(rec["@GameID"], "63");
    EXPECT_EQ(rec["@BetAmount"], std::to_string(c.amount));
    EXPECT_EQ(rec["@ResultAmount"], std::to_string(c.win));
    EXPECT_EQ(rec["@Tax"], "0");
    EXPECT_EQ(rec["@BetZone"], "bet:" + std::to_string(c.amount));
    EXPECT_EQ(rec["@ResultZone"], "PrizeId:5,WinAmount:" + std::to_string(c.win));
    EXPECT_EQ(rec["@BetSecBefore"], "0");
    EXPECT_EQ(rec["@ServerName"], "tikloslot");
    EXPECT_EQ(rec["@IpAddress"], "");
    EXPECT_EQ(std::stod(rec["@Odds"]), c.multiple);

    EXPECT_EQ(Actions(uid), (std::vector<std::pair<std::int64_t, std::int64_t>>{{12, 1}, {5, c.amount}}));
  }
}

// Refused bets: nothing is charged for a bad request, a bad amount or a game with nothing to
// draw; a refused stake ends the bet; a refused pay-out is not shown as paid.
TEST_F(PrizeGameTest, RefusedBetsChargeNothingMore) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // none: nothing loaded yet
    std::string data;
    bool refuseStake, refusePay;
    CmdBetReturn answer;
    std::vector<std::int64_t> writes;  // the amounts asked for, refused ones included
    const char* log;
    bool loseStake = false;  // the stake's answer is lost
  };
  const Case cases[] = {
      {"not an option", OnePrize(1.5, "[100,500]"), R"({"Amount":200})", false, false, {0, 0, 0, "Invalid bet"}, {},
       "Invalid bet[200] of [100 500]"},
      {"zero", OnePrize(1.5, "[]"), R"({"Amount":0})", false, false, {0, 0, 0, "Invalid bet"}, {}, "Invalid bet[0] of []"},
      {"negative", OnePrize(1.5, "[]"), R"({"Amount":-5})", false, false, {0, 0, 0, "Invalid bet"}, {},
       "Invalid bet[-5] of []"},
      {"any amount without options", OnePrize(1.5, "[]"), R"({"Amount":7})", false, false, {7, 5, 10, "OK"}, {-7, 10},
       ""},
      {"undecodable", OnePrize(1.5), R"({"Amount":"100"})", false, false, {0, 0, 0, "Unmarshal failed"}, {},
       "Unmarshal tikloslot.json failed err:"},
      {"nothing to draw", std::nullopt, R"({"Amount":100})", false, false, {0, 0, 0, "Game is not available"}, {},
       "no prize can be drawn"},
      {"stake refused", OnePrize(1.5), R"({"Amount":100})", true, false, {100, 0, 0, "not enough money"}, {-100},
       "tikloslot.dobet WriteMoney failed,UserId[6401],amount[100]"},
      {"stake outcome unknown", OnePrize(1.5), R"({"Amount":100})", false, false, {100, 0, 0, "not enough money"},
       {-100}, "[E]tikloslot.dobet stake charge outcome unknown: user 6401 game 63 stake 100 scoreType 6301", true},
      {"pay-out refused", OnePrize(1.5), R"({"Amount":100})", false, true, {100, 5, 0, "settlement failed"},
       {-100, 150}, "pay-out refused: user 6401 game 63 stake 100 win 150 tax 0 scoreType 6302"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = NewGame();
    if (c.settings) game = LoadedGame(*c.settings);
    const std::int64_t uid = 6401;
    sink_->DropUser(uid);
    sink_->AddUser(uid, 5000);
    const auto before = sink_->Writes().size();
    sink_->RefuseWhen([&c](const testkit::FakeSlotSink::MoneyWrite& w) {
      return (c.refuseStake && w.status == 1) || (c.refusePay && w.status == 2);
    });
    sink_->LoseAnswerWhen([&c](const testkit::FakeSlotSink::MoneyWrite& w) { return c.loseStake && w.status == 1; });
    testkit::LogCapture logs;
    const CmdBetReturn r = Bet(*game, uid, c.data);
    sink_->RefuseWhen(nullptr);
    sink_->LoseAnswerWhen(nullptr);
    EXPECT_EQ(r.Amount, c.answer.Amount);
    EXPECT_EQ(r.PrizeId, c.answer.PrizeId);
    EXPECT_EQ(r.WinAmount, c.answer.WinAmount);
    EXPECT_EQ(r.ErrMsg, c.answer.ErrMsg);
    std::vector<std::int64_t> amounts;
    const auto writes = sink_->Writes();
    for (auto i = before; i < writes.size(); ++i) amounts.push_back(writes[i].amount);
    EXPECT_EQ(amounts, c.writes);
    if (*c.log) {
      EXPECT_EQ(logs.Count(c.log), 1) << logs.Text();
    }
    if (c.loseStake) {
      EXPECT_EQ(logs.Count("WriteMoney failed"), 0);
    }
  }
}

// A bet whose stake was refused records and reports nothing.
TEST_F(PrizeGameTest, RefusedStakeLeavesNoRecord) {
  auto game = LoadedGame(kSettings);
  sink_->AddUser(6501, 50);  // too poor for the bet
  EXPECT_EQ(Bet(*game, 6501, 100).ErrMsg, "not enough money");
  sink_->AddUser(6502, 5000);
  EXPECT_EQ(Bet(*game, 6502, 100).ErrMsg, "OK");
  ASSERT_TRUE(testkit::Eventually([&] { return BetRecords(6502).size() == 1; }));
  EXPECT_TRUE(BetRecords(6501).empty());
  EXPECT_TRUE(Actions(6501).empty());
}

// A pay-out that was not written leaves the bet recorded as its stake alone; the bet's own task
// actions stay. A lost answer is told apart in the error line.
TEST_F(PrizeGameTest, UnpaidPayOutRecordsTheStakeAlone) {
  auto game = LoadedGame(OnePrize(1.5));
  sink_->AddUser(6601, 5000);
  sink_->LoseAnswerWhen([](const auto& w) { return w.status == 2; });
  testkit::LogCapture logs;
  EXPECT_EQ(Bet(*game, 6601, 100).ErrMsg, "settlement failed");
  sink_->LoseAnswerWhen(nullptr);
  EXPECT_EQ(logs.Count("tikloslot.dobet pay-out outcome unknown: user 6601 game 63 stake 100 win 150"), 1)
      << logs.Text();
  ASSERT_TRUE(testkit::Eventually([&] { return BetRecords(6601).size() == 1; }));
  auto rec = BetRecords(6601)[0];
  EXPECT_EQ(rec["@BetAmount"], "100");
  EXPECT_EQ(rec["@ResultAmount"], "0");
  EXPECT_EQ(rec["@ResultZone"], "PrizeId:5,WinAmount:0");
  ASSERT_TRUE(testkit::Eventually([&] { return Actions(6601).size() == 2; }));
  EXPECT_EQ(Actions(6601), (std::vector<std::pair<std::int64_t, std::int64_t>>{{12, 1}, {5, 100}}));
}

TEST_F(PrizeGameTest, ConfigurationAnswerAndOtherNames) {
  auto game = NewGame();
  Await(game->onMessage(9, Msg_Config, ""));
  Await(game->onMessage(9, "tikloslot_other", R"({"Amount":100})"));
  Await(game->onMessage(9, "xtikloslot_bet", R"({"Amount":100})"));
  Await(game->initData());  // the service has nothing and there is no file yet
  Await(game->onMessage(9, Msg_Config, ""));
  service_->Set(kSettings);
  Await(game->initData());
  Await(game->onMessage(9, Msg_Config, ""));

  const auto cmds = sink_->Cmds();
  ASSERT_EQ(cmds.size(), 3u) << "other names get no answer";
  for (const auto& c : cmds) {
    EXPECT_EQ(c.userId, 9);
    EXPECT_EQ(c.msg, "tikloslot_config");
  }
  EXPECT_EQ(cmds[0].data, "") << "nothing loaded yet";
  EXPECT_EQ(cmds[1].data, "");
  EXPECT_EQ(cmds[2].data,
            R"({"BetOptions":[100,1000],"Prizes":[{"PrizeId":1,"Desc":"half and a bit","Multiple":1.5},)"
            R"({"PrizeId":2,"Desc":"a third","Multiple":0.333},{"PrizeId":3,"Desc":"nothing","Multiple":0}]})");
  EXPECT_TRUE(sink_->Writes().empty());
}

// Where a load's text comes from, and when the fallback file goes back into the service: only
// when the service answered with nothing or with a broken value, and the file decodes.
TEST_F(PrizeGameTest, ServiceFileAndWriteBack) {
  const std::string file = OnePrize(2);
  struct Case {
    const char* name;
    std::optional<std::string> service;  // none: the call fails
    std::optional<std::string> file;     // none: no file
    std::int64_t prizeMultiple;          // of the settings in force afterwards; 0: none loaded
    bool writtenBack;
    const char* log;
  };
  const Case cases[] = {
      {"service value", OnePrize(3), file, 3, false, ""},
      {"service empty", "", file, 2, true, ""},
      {"call failed", std::nullopt, file, 2, false, ""},
      {"file undecodable", "", R"({"Prizes":)", 0, false, "Unmarshal tikloslot.json failed err:"},
      {"call failed, file undecodable", std::nullopt, "[1]", 0, false, "Unmarshal tikloslot.json failed err:"},
      {"no file", "", std::nullopt, 0, false, "read tikloslot.json failed"},
      {"service undecodable", R"({"Prizes":1})", file, 2, true, ""},
      {"service and file undecodable", R"({"Prizes":1})", "[1]", 0, false,
       "Unmarshal tikloslot.json failed err:"},
      {"service undecodable, no file", R"({"Prizes":1})", std::nullopt, 0, false,
       "Unmarshal tikloslot.json failed err:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(FallbackPath());
    if (c.file) WriteFallback(*c.file);
    service_->Set(c.service);
    mark_ = harness_.Host().CallCount();
    testkit::LogCapture logs;
    auto game = NewGame();
    Await(game->initData());
    const auto current = game->Current();
    if (c.prizeMultiple == 0) {
      EXPECT_EQ(current->configText, "");
    } else {
      ASSERT_EQ(current->pool.size, 4);
      EXPECT_EQ(current->pool.At(0).prize.Multiple, c.prizeMultiple);
    }
    // The write-back is a one-way call that may come in after the probe of HostCalls.
    if (c.writtenBack) {
      EXPECT_TRUE(testkit::Eventually([&] { return !WrittenBack().empty(); }));
    }
    const auto stored = WrittenBack();
    EXPECT_EQ(stored, c.writtenBack ? std::vector<std::string>{file} : std::vector<std::string>{});
    if (*c.log) {
      EXPECT_EQ(logs.Count(c.log), 1) << logs.Text();
    }
  }
}

// A text seen at the last load is not decoded again, good or bad; a changed one is. A text with
// nothing to draw is refused and the last good settings stay.
TEST_F(PrizeGameTest, ReloadsOnlyChangedTextsAndKeepsLastGood) {
  testkit::LogCapture logs;
  auto game = LoadedGame(OnePrize(1.5));
  const auto first = game->Current();
  Await(game->initData());
  EXPECT_EQ(game->Current(), first) << "an unchanged text is not loaded again";

  service_->Set(R"({"Prizes":"x"})");
  Await(game->initData());
  Await(game->initData());
  EXPECT_EQ(logs.Count("Unmarshal tikloslot.json failed err:"), 1) << "a failed text stays failed until it changes";
  EXPECT_EQ(game->Current(), first);

  const std::string nothing = R"({"BetOptions":[100],"Prizes":[{"PrizeId":9,"Multiple":50,"Chance":0}]})";
  service_->Set(nothing);
  Await(game->initData());
  Await(game->initData());
  EXPECT_EQ(logs.Count("tikloslot settings refused, the last good ones stay"), 1);
  EXPECT_EQ(game->Current(), first);
  sink_->AddUser(6601, 5000);
  const CmdBetReturn r = Bet(*game, 6601, 1000);
  EXPECT_EQ(r.WinAmount, 1500) << "bets go on with the last good settings";

  service_->Set(OnePrize(1.5));  // the first text again: changed since the last load
  Await(game->initData());
  EXPECT_NE(game->Current(), first);
  EXPECT_EQ(game->Current()->configText, first->configText);
}

TEST_F(PrizeGameTest, StartLoadsAtOnce) {
  service_->Set(kSettings);
  auto game = NewGame();
  game->run();
  EXPECT_TRUE(testkit::Eventually([&] { return !game->Current()->configText.empty(); }));
}

// The simulation draws on the first bet option and moves no money; without options it does
// nothing.
TEST_F(PrizeGameTest, SimulationLogsItsTotalsAndMovesNoMoney) {
  testkit::LogCapture logs;
  auto game = LoadedGame(OnePrize(1.5, "[101,1000]"));
  game->StartSimulation();
  ASSERT_TRUE(logs.WaitFor("tikloslot.test end winAmount = 151000,betAmount = 101000"));

  auto open = LoadedGame(OnePrize(1.5, "[]"));
  Await(open->test());
  EXPECT_EQ(logs.Count("tikloslot.test end"), 1);
  EXPECT_TRUE(sink_->Writes().empty());
  EXPECT_TRUE(sink_->Cmds().empty());
  for (const auto& c : HostCalls()) EXPECT_EQ(c.method, "GetConfig") << c.service;
  EXPECT_TRUE(db_.Texts("Game_BetRecord_Write").empty());
}

}  // namespace
}  // namespace tidedeck::games::tikloslot
