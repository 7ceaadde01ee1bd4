// The ways slot through the real binary, on the repository's example settings and the local
// platform: started with the "fanslot" simulation, which logs its result and leaves pool 58 as
// it was; then a player enters, gets the configuration messages in order and spins, and the
// account's gold is what the stakes and settlements wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/codec/json.h"
#include "e2e/e2e_fixture.h"
#include "slots/games/lumoraslot/lumoraslot.h"

namespace tidedeck::e2e {
namespace {

namespace ls = games::lumoraslot;

constexpr std::int64_t kPoolStart = 2000000;  // the local platform's pools

TEST(HallEndToEnd, WaysSlotSimulatesAndSpins) {
  Platform platform;
  HallSettings settings;
  settings.Args = {"fanslot", "0", "100", "1000"};
  settings.SlotConf = std::filesystem::path(TIDEDECK_SOURCE_DIR) / "slotconf";
  Hall hall(platform, settings);
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (hall.Out().find("转数[") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string out = hall.Out();
  EXPECT_NE(out.find("开始测试 带入金额[10000] 最多测试次数[1000] 测试底注[100]"), std::string::npos) << out;
  EXPECT_NE(out.find("测试结果已准备"), std::string::npos);
  EXPECT_NE(out.find("转数["), std::string::npos);

  const std::int64_t start = GoldAtLogin(hall, 10001, kDemoPassword);
  ASSERT_EQ(start, 1000000);
  Player alice(hall.Port());
  alice.Send("login", PasswordLogin(10001, kDemoPassword));
  ASSERT_TRUE(alice.Next("login"));

  // The game's next message; none at the deadline.
  auto next = [&]() -> std::optional<ls::LumoraSlot_Message> {
    auto m = alice.Next("lumoraslot");
    if (!m) return std::nullopt;
    ls::LumoraSlot_Message env;
    if (codec::json::Unmarshal(m->Data, env)) return std::nullopt;
    return env;
  };
  alice.Send("lumoraslot", codec::json::Marshal(ls::LumoraSlot_Message{ls::Msg_Enter, ""}));
  for (std::int64_t id : {ls::Msg_Slots, ls::Msg_Jackpot, ls::Msg_FanConfig, ls::Msg_BetLevel, ls::Msg_FreeAdConfig,
                          ls::Msg_FreeStatus}) {
    auto env = next();
    ASSERT_TRUE(env) << hall.Out();
    EXPECT_EQ(env->MsgID, id);
    // The simulation's jackpots and feeds stayed in it.
    if (id == ls::Msg_Jackpot) {
      EXPECT_EQ(env->Data, codec::json::Marshal(ls::LumoraSlot_Jackpot{kPoolStart}));
    }
  }

  constexpr std::int64_t kBet = 1000, kTaxRate = 5;  // as in the example settings
  std::int64_t expected = start, freeLeft = 0;
  int wins = 0, losses = 0;
  for (int spin = 0; spin < 40; ++spin) {
    alice.Send("lumoraslot", codec::json::Marshal(ls::LumoraSlot_Message{
                                 ls::Msg_Bet, codec::json::Marshal(ls::LumoraSlot_Bet{kBet, ""})}));
    std::optional<ls::LumoraSlot_Message> env;
    // Other messages may come too: the pool before a result that fed or won it, a jackpot's
    // broadcast, the bet levels when the player stops being a newbie.
    for (int i = 0; i < 5 && (!env || (env->MsgID != ls::Msg_Result && env->MsgID != ls::Msg_Bet)); ++i)
      env = next();
    ASSERT_TRUE(env) << hall.Out();
    ASSERT_EQ(env->MsgID, ls::Msg_Result) << env->Data;
    ls::LumoraSlot_Result r;
    ASSERT_FALSE(codec::json::Unmarshal(env->Data, r));
    ASSERT_EQ(r.BetAmount, kBet);
    ASSERT_EQ(r.IsFree, freeLeft > 0);
    const std::int64_t stake = freeLeft > 0 ? 0 : kBet;
    if (freeLeft > 0) --freeLeft;
    freeLeft += r.FreeSpin;
    const std::int64_t win = r.WinAmount + r.JackpotAmount;
    const std::int64_t tax = win > stake ? (win - stake) / 100 * kTaxRate : 0;
    expected += win - tax - stake;
    (win > 0 ? wins : losses)++;
  }
  EXPECT_GT(wins, 0);
  EXPECT_GT(losses, 0);
  alice.Send("lumoraslot", codec::json::Marshal(ls::LumoraSlot_Message{ls::Msg_Exit, ""}));
  EXPECT_EQ(GoldAtLogin(hall, 10001, kDemoPassword), expected) << platform.Calls();
}

}  // namespace
}  // namespace tidedeck::e2e
