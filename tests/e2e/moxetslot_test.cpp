// The hold-and-respin slot through the real binary, on the repository's example settings and
// the local platform: the statistics simulation runs at start without touching the pool, then
// a player enters, spins until the bonus and the free spins have both come, and the account's
// gold is what the stakes and settlements wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/codec/json.h"
#include "e2e/e2e_fixture.h"
#include "slots/games/moxetslot/freespin.h"
#include "slots/games/moxetslot/moxetslot.h"

namespace tidedeck::e2e {
namespace moxetslot_test {

namespace fs = std::filesystem;
namespace mx = games::moxetslot;

// The game's next message whose MsgID is one of ids.
std::optional<mx::Slot_Message> NextOf(Player& p, std::initializer_list<std::int64_t> ids) {
  for (int i = 0; i < 20; ++i) {
    auto m = p.Next("moxetslot");
    if (!m) return std::nullopt;
    mx::Slot_Message env;
    if (codec::json::Unmarshal(m->Data, env)) return std::nullopt;
    for (std::int64_t id : ids)
      if (env.MsgID == id) return env;
  }
  return std::nullopt;
}

TEST(HallEndToEnd, HoldAndRespinSlotOnTheExampleSettings) {
  Platform platform;
  Hall hall(platform,
            {.Args = {"moxet", "100000000", "1000", "300"}, .SlotConf = fs::path(TIDEDECK_SOURCE_DIR) / "slotconf"});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  const std::int64_t start = GoldAtLogin(hall, 10001, kDemoPassword);
  ASSERT_EQ(start, 1000000);

  // The simulation's result, while the platform's pool 55 still holds its first amount.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (hall.Out().find("moxetslot left[") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(hall.Out().find("moxetslot left["), std::string::npos) << hall.Out();
  EXPECT_NE(hall.Out().find("testing moxet slot initGold[100000000] betAmount[1000] maxCount[300]"), std::string::npos);

  Player alice(hall.Port());
  alice.Send("login", PasswordLogin(10001, kDemoPassword));
  ASSERT_TRUE(alice.Next("login"));
  alice.Send("moxetslot", codec::json::Marshal(mx::Slot_Message{mx::Msg_Enter, ""}));
  for (std::int64_t id : {mx::Msg_Slots, mx::Msg_WinShapes, mx::kBetLevelMsgId, mx::Msg_Jackpot, mx::Msg_FreeAdConfig}) {
    auto env = NextOf(alice, {id});
    ASSERT_TRUE(env) << hall.Out();
    if (id == mx::Msg_Jackpot) {
      mx::SlotMoxet_Jackpot pool;
      ASSERT_FALSE(codec::json::Unmarshal(env->Data, pool));
      EXPECT_EQ(pool.Amount, 2000000);  // the simulation fed and took nothing
    }
  }

  constexpr std::int64_t kBet = 100, kTaxRate = 5;  // as in the example settings
  std::int64_t expected = start;
  int bonuses = 0, freeSpins = 0;
  for (int spin = 0; spin < 3000 && (bonuses == 0 || freeSpins == 0); ++spin) {
    alice.Send("moxetslot",
               codec::json::Marshal(mx::Slot_Message{mx::Msg_Bet, codec::json::Marshal(mx::SlotMoxet_Bet{kBet, "", 0})}));
    auto env = NextOf(alice, {mx::Msg_Result, mx::Msg_FreeResult, mx::Msg_Bet});
    ASSERT_TRUE(env) << hall.Out();
    ASSERT_NE(env->MsgID, mx::Msg_Bet) << env->Data;
    std::int64_t win = 0, stake = 0;
    if (env->MsgID == mx::Msg_Result) {
      mx::SlotMoxet_Result r;
      ASSERT_FALSE(codec::json::Unmarshal(env->Data, r));
      ASSERT_EQ(r.BetAmount, kBet);
      stake = kBet;
      win = r.WinAmount;
      if (r.Bonus) {
        ++bonuses;
        win += r.Bonus->BonusResult + r.Bonus->JackpotResult;
      }
    } else {
      mx::FreeSpinResult r;
      ASSERT_FALSE(codec::json::Unmarshal(env->Data, r));
      ASSERT_EQ(r.Slots.size(), 4u);
      ++freeSpins;
      win = mx::FreeWin(r);
    }
    const std::int64_t tax = win > stake ? (win - stake) / 100 * kTaxRate : 0;
    expected += win - tax - stake;
  }
  EXPECT_GT(bonuses, 0);
  EXPECT_GT(freeSpins, 0);
  alice.Send("moxetslot", codec::json::Marshal(mx::Slot_Message{mx::Msg_Exit, ""}));
  EXPECT_EQ(GoldAtLogin(hall, 10001, kDemoPassword), expected) << platform.Calls();
}

}  // namespace moxetslot_test
}  // namespace tidedeck::e2e
