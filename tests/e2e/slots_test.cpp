// The line slots through the real binary, on the repository's example settings and the local
// platform: a player enters both twins, gets their settings, spins, and the account's gold is
// what the stakes and settlements wrote.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/codec/json.h"
#include "e2e/e2e_fixture.h"
#include "slots/games/zorquinslot/spin.h"
#include "slots/games/zorquinslot/zorquinslot.h"

namespace tidedeck::e2e {
namespace slots_test {

namespace fs = std::filesystem;
namespace zs = games::zorquinslot;

// The game's next message whose MsgID is one of the two.
std::optional<zs::ZorquinSlot_Message> NextOf(Player& p, const std::string& game, std::int64_t a, std::int64_t b) {
  // At most twenty messages are read, so a stream that carries neither id ends in nullopt rather
  // than an endless loop. Messages with other ids are consumed here and are lost to later calls.
  for (int i = 0; i < 20; ++i) {
    auto m = p.Next(game);
    if (!m) return std::nullopt;
    zs::ZorquinSlot_Message env;
    if (codec::json::Unmarshal(m->Data, env)) return std::nullopt;
    if (env.MsgID == a || env.MsgID == b) return env;
  }
  return std::nullopt;
}

TEST(HallEndToEnd, LineSlotsSpinOnTheExampleSettings) {
  Platform platform;
  Hall hall(platform, {.SlotConf = fs::path(TIDEDECK_SOURCE_DIR) / "slotconf"});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  const std::int64_t start = GoldAtLogin(hall, 10001, kDemoPassword);
  ASSERT_EQ(start, 1000000);

  Player alice(hall.Port());
  alice.Send("login", PasswordLogin(10001, kDemoPassword));
  ASSERT_TRUE(alice.Next("login"));
  std::int64_t expected = start;
  constexpr std::int64_t kBet = 1000, kTaxRate = 5;  // as in the example settings
  // Both games play on the one account, so expected runs on from the first game to the second,
  // while freeLeft starts again at 0 for each.
  for (const zs::Variant* v : {&zs::kZorquinSlot, &zs::kZumbraSlot}) {
    const std::string game(v->name);
    SCOPED_TRACE(game);
    alice.Send(game, codec::json::Marshal(zs::ZorquinSlot_Message{zs::Msg_Enter, ""}));
    // Plain Next is used here, not NextOf, so a message that is extra, absent or out of order
    // fails the check.
    for (std::int64_t id : {zs::Msg_Slots, zs::Msg_WinShapes, zs::Msg_Jackpot, zs::Msg_FreeAdConfig}) {
      auto m = alice.Next(game);
      ASSERT_TRUE(m) << hall.Out();
      zs::ZorquinSlot_Message env;
      ASSERT_FALSE(codec::json::Unmarshal(m->Data, env));
      EXPECT_EQ(env.MsgID, id);
    }

    int wins = 0, losses = 0;
    std::int64_t freeLeft = 0;
    for (int spin = 0; spin < 40; ++spin) {
      alice.Send(game, codec::json::Marshal(
                           zs::ZorquinSlot_Message{zs::Msg_Bet, codec::json::Marshal(zs::ZorquinSlot_Bet{kBet, ""})}));
      // Waiting for Msg_Bet as well makes an answer under the bet's own id fail at once with its
      // text, instead of being skipped.
      auto env = NextOf(alice, game, zs::Msg_Result, zs::Msg_Bet);
      ASSERT_TRUE(env) << hall.Out();
      ASSERT_EQ(env->MsgID, zs::Msg_Result) << env->Data;
      zs::ZorquinSlot_Result r;
      ASSERT_FALSE(codec::json::Unmarshal(env->Data, r));
      ASSERT_EQ(r.BetAmount, kBet);
      // The stake is decided before this result's FreeSpin is added: with freeLeft 0 and a result
      // granting 3, this spin costs 1000 and the next three cost nothing.
      const std::int64_t stake = freeLeft > 0 ? 0 : kBet;
      if (freeLeft > 0) --freeLeft;
      freeLeft += r.FreeSpin;
      const std::int64_t win = r.WinAmount + zs::SpecialMoney(r) + r.Jackpot.Amount;
      // Tax falls on the gain alone, and the division comes first, dropping any remainder under
      // 100. A win of 2550 on a stake of 1000 gives 1550 / 100 * 5 = 75, so expected rises by
      // 1475.
      const std::int64_t tax = win > stake ? (win - stake) / 100 * kTaxRate : 0;
      expected += win - tax - stake;
      (win > 0 ? wins : losses)++;
    }
    EXPECT_GT(wins, 0);
    EXPECT_GT(losses, 0);
    alice.Send(game, codec::json::Marshal(zs::ZorquinSlot_Message{zs::Msg_Exit, ""}));
  }
  EXPECT_EQ(GoldAtLogin(hall, 10001, kDemoPassword), expected) << platform.Calls();
}

}  // namespace slots_test
}  // namespace tidedeck::e2e
