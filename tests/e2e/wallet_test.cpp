// Money and goods between the demo players of the local platform, through the real binary:
// transfers, purchases, recharge cards, the bag and decorations.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "backend/micros/notification/notification.h"
#include "base/codec/json.h"
#include "e2e/e2e_fixture.h"

namespace tidedeck::e2e {
namespace {

using namespace std::chrono_literals;
namespace nt = micros::notification;

// The gold of the player's next gold notification: the amount the session re-read into its
// record when the platform told it its gold changed.
std::optional<std::int64_t> NextGold(Player& p) {
  for (int i = 0; i < 10; ++i) {
    auto note = p.Next("notification", 15s);
    if (!note) return std::nullopt;
    std::vector<nt::Notification> list;
    if (codec::json::Unmarshal(note->Data, list)) continue;
    for (const auto& n : list)
      if (n.Id == nt::Notification_Gold) return std::strtoll(n.Data.c_str(), nullptr, 10);
  }
  return std::nullopt;
}

std::string Reply(Player& p, const std::string& msg, const std::string& data) {
  p.Send(msg, data);
  auto reply = p.Next(msg);
  return reply ? reply->Data : "<no reply>";
}

TEST(HallEndToEnd, TransfersPurchasesAndTheBag) {
  Platform platform;
  Hall hall(platform, {});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  // The gold notifications below come through the subscription.
  ASSERT_TRUE(WaitSubscribed(platform, hall)) << hall.Out() << ReadFile(platform.OutFile());
  Player alice(hall.Port()), bob(hall.Port());
  alice.Send("login", PasswordLogin(10001, kDemoPassword));
  bob.Send("login", PasswordLogin(10002, kDemoPassword));
  ASSERT_TRUE(alice.Next("login")) << hall.Out();
  ASSERT_TRUE(bob.Next("login")) << hall.Out();

  // A transfer moves gold on the ledger, and both sessions take their new amounts.
  EXPECT_EQ(Reply(alice, "transferGold", R"({"ToUserID":10002,"Amount":5000})"), R"({"Success":true,"ErrMsg":""})");
  EXPECT_EQ(NextGold(alice), 995000) << platform.Calls();
  EXPECT_EQ(NextGold(bob), 255000);
  // A refused one moves nothing and tells no one.
  EXPECT_EQ(Reply(alice, "transferGold", R"({"ToUserID":10002,"Amount":99999999})"),
            R"({"Success":false,"ErrMsg":"not enough gold"})");

  // A purchase from the shop list takes its price and puts the item in the bag.
  EXPECT_NE(Reply(alice, "getShopList", R"({"ShopType":1})").find(R"("ProductId":"900101")"), std::string::npos);
  EXPECT_EQ(Reply(alice, "exchangeGold", "900101"), R"({"Gold":975000})");
  EXPECT_EQ(NextGold(alice), 975000);
  EXPECT_EQ(Reply(alice, "getUserItems", ""),
            R"([{"ItemId":101,"Count":1,"Start":0,"Duration":0},{"ItemId":102,"Count":3,"Start":0,"Duration":0},)"
            R"({"ItemId":103,"Count":2,"Start":0,"Duration":0}])");
  EXPECT_EQ(Reply(alice, "setUserDecoration", R"({"Type":1,"ItemId":101})"), "ok");
  EXPECT_EQ(Reply(alice, "getUserDecorations", ""), R"([{"Type":1,"ItemId":101}])");

  // A gift of an item reaches the other player's bag.
  EXPECT_EQ(Reply(alice, "giftItems", R"({"ToUserId":10002,"ItemId":102,"Count":1})"), R"({"RetCode":1,"Data":""})");
  EXPECT_EQ(Reply(bob, "getUserItems", ""), R"([{"ItemId":102,"Count":2,"Start":0,"Duration":0}])");

  // A demo recharge card credits once; its number reaches no log line.
  EXPECT_EQ(Reply(bob, "useRechargeCard", R"({"CardNo":"DEMO-CARD-1"})"), R"({"Gold":10000})");
  EXPECT_EQ(NextGold(bob), 265000);
  EXPECT_EQ(Reply(bob, "useRechargeCard", R"({"CardNo":"DEMO-CARD-1"})"), "invalid card");
  EXPECT_EQ(hall.Out().find("DEMO-CARD-1"), std::string::npos);
  EXPECT_EQ(hall.Err().find("DEMO-CARD-1"), std::string::npos);
}

}  // namespace
}  // namespace tidedeck::e2e
