// The prize slot through the real binary and the local platform: a player reads the
// configuration the platform serves, bets, and the account's gold is what the stakes and
// pay-outs wrote; started with "tikloslot", the hall also logs its simulation.

#include <gtest/gtest.h>

#include "base/codec/json.h"
#include "e2e/e2e_fixture.h"
#include "slots/games/tikloslot/settings.h"
#include "slots/games/tikloslot/tikloslot.h"
#include "testkit/wait.h"

namespace tidedeck::e2e {
namespace tikloslot_test {

namespace tk = games::tikloslot;

// Takes just the gold out of a login reply. The Boost.Describe line below must list each member
// that is to be reflected.
struct LoginGold {
  std::int64_t Gold = 0;
};
BOOST_DESCRIBE_STRUCT(LoginGold, (), (Gold))

TEST(HallEndToEnd, PrizeSlotBetsOnThePlatformSettings) {
  // The expected configuration is built from the repository's file with the game's own
  // DecodeSettings and BuildConfigText, so the whole served text can be compared.
  tk::GameSettings example;
  ASSERT_FALSE(tk::DecodeSettings(ReadFile(std::string(TIDEDECK_SOURCE_DIR) + "/tideconf/tikloslot.json"), example));
  Platform platform;
  Hall hall(platform, {.Args = {"tikloslot"}});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();

  Player alice(hall.Port());
  alice.Send("login", PasswordLogin(10001, kDemoPassword));
  auto login = alice.Next("login");
  ASSERT_TRUE(login);
  LoginGold gold;
  ASSERT_FALSE(codec::json::Unmarshal(login->Data, gold));

  alice.Send(tk::Msg_Config, "");
  auto config = alice.Next(tk::Msg_Config);
  ASSERT_TRUE(config) << hall.Out();
  EXPECT_EQ(config->Data, tk::BuildConfigText(example));

  // A copy is kept because gold is decoded into again at the second login.
  std::int64_t expected = gold.Gold;
  for (int bet = 0; bet < 20; ++bet) {
    alice.Send(tk::Msg_Bet, R"({"Amount":1000})");
    auto reply = alice.Next(tk::Msg_Bet);
    ASSERT_TRUE(reply) << hall.Out();
    tk::CmdBetReturn r;
    ASSERT_FALSE(codec::json::Unmarshal(reply->Data, r)) << reply->Data;
    ASSERT_EQ(r.ErrMsg, "OK");
    ASSERT_EQ(r.Amount, 1000);
    EXPECT_GE(r.PrizeId, 1);
    // No tax is reckoned here: a win of 1500 adds 500, and a win of 0 takes off 1000.
    expected += r.WinAmount - 1000;
  }
  // The refused bet leaves expected alone, so a stake wrongly taken for it would show in the final
  // gold check.
  alice.Send(tk::Msg_Bet, R"({"Amount":1001})");
  auto refused = alice.Next(tk::Msg_Bet);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Data, R"({"Amount":0,"PrizeId":0,"WinAmount":0,"ErrMsg":"Invalid bet"})");

  // The account logs in again on a second connection, since the login reply is where this test
  // reads the gold.
  Player again(hall.Port());
  again.Send("login", PasswordLogin(10001, kDemoPassword));
  auto relogin = again.Next("login");
  ASSERT_TRUE(relogin);
  ASSERT_FALSE(codec::json::Unmarshal(relogin->Data, gold));
  EXPECT_EQ(gold.Gold, expected) << platform.Calls();

  // The simulation's end line may come later than the bets, so the output is fetched anew on each
  // poll, for up to 30 seconds.
  EXPECT_TRUE(testkit::Eventually(
      [&] { return hall.Out().find("tikloslot.test end winAmount = ") != std::string::npos; },
      std::chrono::seconds(30)))
      << hall.Out();
  EXPECT_NE(hall.Out().find(",betAmount = 1000000000"), std::string::npos) << "on the first option, 100";
}

}  // namespace tikloslot_test
}  // namespace tidedeck::e2e
