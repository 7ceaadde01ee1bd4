// The devplatform program, started on free ports and called through the project's own clients.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "backend/coreservice/command.h"
#include "backend/micros/activityservice/activityservice.h"
#include "backend/micros/game/game.h"
#include "backend/micros/giftservice/giftservice.h"
#include "backend/micros/highly_profitable/highly_profitable.h"
#include "backend/micros/matches/matches.h"
#include "backend/micros/money/money.h"
#include "backend/micros/notification/notification.h"
#include "backend/micros/notification/subscribe/subscribe.h"
#include "backend/micros/platformconfig/platformconfig.h"
#include "backend/micros/privateroom/privateroom.h"
#include "backend/micros/task/task.h"
#include "backend/micros/userservices/userservices.h"
#include "backend/micros/waterpool/waterpool.h"
#include "backend/rpc/clientpool.h"
#include "backend/transaction/account.h"
#include "backend/transaction/login.h"
#include "backend/transaction/write_money.h"
#include "base/codec/json.h"
#include "base/codec/value.h"
#include "base/outbound/partner.h"
#include "base/outbound/sms.h"
#include "base/runtime/runtime.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"
#include "slots/slotcommon/admanager/admanager.h"
#include "testkit/await.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tidedeck {
namespace {

using namespace std::chrono_literals;
namespace money = micros::money;
namespace notification = micros::notification;

const std::string kHallConfigFile = std::string(TIDEDECK_SOURCE_DIR) + "/tideconf/tidedeckconfig.json";
constexpr const char* kPassword = "test-password";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One devplatform per test program (each test case runs in a process of its own), with the
// process-wide client pool pointed at its Consul agent.
class DevPlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    inbox_dir_ = new testkit::TempDir();
    dev_ = new testkit::ChildProcess({TIDEDECK_DEVPLATFORM, "--consul-port", "0", "--rpc-port", "0", "--base-path",
                                      "/services", "--hall-config", kHallConfigFile, "--demo-password", kPassword,
                                      "--sms-inbox", Inbox()});
    auto ready = dev_->WaitForLine("devplatform ready", 20s);
    ASSERT_TRUE(ready) << "devplatform did not start";
    auto at = ready->find("consul=");
    ASSERT_NE(at, std::string::npos) << *ready;
    consul_ = ready->substr(at + 7, ready->find(' ', at) - at - 7);
    auto partner_at = ready->find("partner=");
    ASSERT_NE(partner_at, std::string::npos) << *ready;
    partner_ = ready->substr(partner_at + 8);
    rpc::PoolOptions options;
    options.serviceBasePath = "/services";
    rpc::SetDefaultPoolOptions(options);
    rpc::SetConsulAddr(consul_);
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(dev_->Stop(), 0);
    delete dev_;
    dev_ = nullptr;
    delete inbox_dir_;
    inbox_dir_ = nullptr;
  }
  static std::string Inbox() { return (inbox_dir_->Path() / "sms-inbox.txt").string(); }

  static inline testkit::ChildProcess* dev_ = nullptr;
  static inline testkit::TempDir* inbox_dir_ = nullptr;
  static inline std::string consul_;
  static inline std::string partner_;
};

// The notifications delivered to a subscriber of this test process.
struct Received {
  std::mutex mu;
  std::vector<std::pair<std::int64_t, notification::Notification>> list;
  std::size_t Count(std::int64_t user, std::int64_t id) {
    std::lock_guard lk(mu);
    std::size_t n = 0;
    for (auto& [u, note] : list) n += (u == user && note.Id == id);
    return n;
  }
};

// Subscribes as a hall of port 8101 would and collects what arrives; stop ends the loop.
std::shared_ptr<Received> Subscribe(std::shared_ptr<std::atomic<bool>> stop) {
  auto got = std::make_shared<Received>();
  auto callback = [got](std::int64_t user, std::string data) -> boost::asio::awaitable<void> {
    notification::Notification note;
    codec::json::Unmarshal(data, note);
    std::lock_guard lk(got->mu);
    got->list.emplace_back(user, note);
    co_return;
  };
  notification::subscribe::SubscribeOptions options;
  options.period = 200ms;
  options.service.listen_host = "127.0.0.1";
  options.stop = std::move(stop);
  utils::Go(runtime::Default().Next().get_executor(), notification::subscribe::Subscribe(callback, 8101, options),
            "subscription");
  return got;
}

TEST_F(DevPlatformTest, ServesTheHallSettingsAndKeepsWhatIsStored) {
  // The file's settings, but the SMS gateway is the platform's stand-in.
  codec::Value served, file;
  ASSERT_FALSE(codec::json::Unmarshal(testkit::Await(micros::platformconfig::GetConfig("hall_config")), served));
  ASSERT_FALSE(codec::json::Unmarshal(ReadFile(kHallConfigFile), file));
  ASSERT_EQ(served.map().size(), file.map().size());
  for (const auto& m : file.map()) {
    const std::string key(m.key.bytes());
    const codec::Value* got = served.Find(key);
    ASSERT_NE(got, nullptr) << key;
    if (key == "sms.postUrl")
      EXPECT_EQ(got->bytes().rfind("http://127.0.0.1:", 0), 0u) << got->bytes();
    else
      EXPECT_EQ(codec::json::Marshal(*got), codec::json::Marshal(m.value)) << key;
  }
  EXPECT_EQ(testkit::Await(micros::platformconfig::GetConfig("no_such_key")), "");
  EXPECT_EQ(testkit::Await(micros::platformconfig::GetConfig("tikloslot_config")),
            ReadFile(std::string(TIDEDECK_SOURCE_DIR) + "/tideconf/tikloslot.json"));
  testkit::Await(micros::platformconfig::SetConfig("tikloslot_config", R"({"a":1})"));
  EXPECT_TRUE(testkit::Eventually(
      [] { return testkit::Await(micros::platformconfig::GetConfig("tikloslot_config")) == R"({"a":1})"; }));
}

// The SMS gateway stand-in puts each message into the inbox, without its credential.
TEST_F(DevPlatformTest, SmsGatewayWritesTheInbox) {
  codec::Value served;
  ASSERT_FALSE(codec::json::Unmarshal(testkit::Await(micros::platformconfig::GetConfig("hall_config")), served));
  const codec::Value* url = served.Find("sms.postUrl");
  ASSERT_NE(url, nullptr);
  auto [answer, err] = testkit::Await(
      outbound::HttpSMSCode("081234567890", "Your code is %s", "acct-secret-77", std::string(url->bytes()), "314159"));
  EXPECT_EQ(answer, R"({"code":0,"msg":"ok"})");
  const std::string inbox = ReadFile(Inbox());
  EXPECT_NE(inbox.find(" 081234567890 Your code is 314159\n"), std::string::npos) << inbox;
  EXPECT_EQ(inbox.find("acct-secret-77"), std::string::npos) << inbox;
}

// The profile texts: the word filter keeps a text as it is (a nickname change on the platform
// writes the new name), and a signature text written is read back by the next login.
TEST_F(DevPlatformTest, ProfileTextsAreKept) {
  EXPECT_EQ(testkit::Await(coreservice::ParseKeyword("Ann Lee")), "Ann Lee");
  auto words = transaction::NewChangeUserWord();
  words->IN.UserID = 10002;
  words->IN.UserWords = "gone fishing";
  testkit::Await(words->DoAction());
  EXPECT_EQ(words->OUT.RetCode, 1);
  auto login = transaction::NewCheckUserPassword();
  login->IN.UserID = 10002;
  login->IN.Password = kPassword;
  testkit::Await(login->DoAction());
  EXPECT_EQ(login->Out.UserWords, "gone fishing");
}

TEST_F(DevPlatformTest, PasswordLoginChecksTheDemoAccounts) {
  struct Case {
    std::int64_t user;
    std::string password;
    std::int64_t ret_code;
    std::string nick;
  };
  for (const Case& c : {Case{10001, kPassword, 1, "Alice"}, Case{10002, kPassword, 1, "Bob"},
                        Case{10001, "wrong", 2, ""}, Case{10001, "", 2, ""}, Case{99, kPassword, 2, ""},
                        // a device account has no password
                        Case{10003, "", 2, ""}, Case{10001, "x' or '1'='1", 2, ""}}) {
    auto t = transaction::NewCheckUserPassword();
    t->IN.UserID = c.user;
    t->IN.Password = c.password;
    testkit::Await(t->DoAction());
    SCOPED_TRACE(c.user);
    SCOPED_TRACE(c.password);
    ASSERT_TRUE(t->State);
    EXPECT_EQ(t->Out.RetCode, c.ret_code);
    EXPECT_EQ(t->Out.NickName, c.nick);
  }
  auto t = transaction::NewCheckUserPassword();
  t->IN.UserID = 10001;
  t->IN.Password = kPassword;
  testkit::Await(t->DoAction());
  EXPECT_EQ(t->Out.Amount, 1000000);
  EXPECT_EQ(t->Out.Bank, 500000);
  EXPECT_EQ(t->Out.Currency, "SAR");
}

TEST_F(DevPlatformTest, DeviceLoginFindsOrRegistersTheDeviceAndTokenLoginRereadsIt) {
  auto login = [](const std::string& imei, const std::string& nick) {
    auto t = transaction::NewTransLogin();
    t->In.IMei = imei;
    t->In.NickName = nick;
    testkit::Await(t->DoAction({}, 0));
    return t;
  };
  auto demo = login("demo-device-1", "");
  ASSERT_TRUE(demo->State);
  EXPECT_EQ(demo->Out.RetCode, 1);
  EXPECT_EQ(demo->Out.UserID, 10003);
  EXPECT_FALSE(demo->Out.IsRegister);
  EXPECT_EQ(demo->Out.Money, 50000);
  EXPECT_EQ(demo->Out.Password, "");

  auto fresh = login("new-device-7", "it's me");
  ASSERT_TRUE(fresh->State);
  EXPECT_TRUE(fresh->Out.IsRegister);
  EXPECT_GE(fresh->Out.UserID, 20001);
  EXPECT_EQ(fresh->Out.NickName, "it's me");
  auto again = login("new-device-7", "");
  EXPECT_EQ(again->Out.UserID, fresh->Out.UserID);
  EXPECT_FALSE(again->Out.IsRegister);

  EXPECT_EQ(login("", "")->Out.RetCode, 13);

  // The token login's re-read of the account, and the partner-coin overwrite of the money.
  testkit::Await(fresh->ChangeCoin(777, fresh->Out.UserID));
  auto mine = transaction::NewTransGetMyInfo();
  mine->In.UserID = fresh->Out.UserID;
  testkit::Await(mine->DoAction());
  ASSERT_TRUE(mine->State);
  EXPECT_EQ(mine->Out.NickName, "it's me");
  EXPECT_EQ(mine->Out.Amount, 777);
  EXPECT_EQ(mine->Out.EPassword, "");

  auto nobody = transaction::NewTransGetMyInfo();
  nobody->In.UserID = 424242;
  testkit::Await(nobody->DoAction());
  EXPECT_FALSE(nobody->State);
}

TEST_F(DevPlatformTest, BankMovesGoldAndRefusesWhatIsNotThere) {
  auto [code, gold, bank, msg] = testkit::Await(money::BankIn(10002, 1000, 0, "", ""));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(gold, 249000);
  EXPECT_EQ(bank, 1000);

  auto refused = testkit::Await(money::BankOut(10002, 5000, 0, "", ""));
  EXPECT_EQ(std::get<0>(refused), 0);
  EXPECT_EQ(std::get<1>(refused), 249000);
  EXPECT_EQ(std::get<2>(refused), 1000);
  EXPECT_FALSE(std::get<3>(refused).empty());
  for (std::int64_t amount : {std::int64_t{0}, std::int64_t{-5}})
    EXPECT_EQ(std::get<0>(testkit::Await(money::BankIn(10002, amount, 0, "", ""))), 0) << amount;
  EXPECT_EQ(std::get<0>(testkit::Await(money::BankIn(4242, 1, 0, "", ""))), 0);

  auto out = testkit::Await(money::BankOut(10002, 400, 0, "", ""));
  EXPECT_EQ(std::get<0>(out), 1);
  EXPECT_EQ(std::get<1>(out), 249400);
  EXPECT_EQ(testkit::Await(money::BankQuery(10002)), (std::pair<std::int64_t, std::int64_t>{1, 600}));
  EXPECT_EQ(testkit::Await(money::GetMoney(10002)), (std::pair<bool, std::int64_t>{true, 249400}));

  // The same ledger stands behind the database: a re-read of the account sees the bank move.
  auto mine = transaction::NewTransGetMyInfo();
  mine->In.UserID = 10002;
  testkit::Await(mine->DoAction());
  EXPECT_EQ(mine->Out.Amount, 249400);
  EXPECT_EQ(mine->Out.Bank, 600);

  auto [count, list] = testkit::Await(money::CashLog(10002, "", "", 1, 1));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().Amount, 400);  // newest first

  // A money write of the games: refused when it would go below zero.
  EXPECT_FALSE(testkit::Await(transaction::WriteMoneySync(10002, 50, -1000000, 0, 1, 5001, "slot", "")).ok);
  auto won = testkit::Await(transaction::WriteMoneySync(10002, 50, 600, 0, 2, 5002, "slot", ""));
  EXPECT_TRUE(won.ok);
  EXPECT_EQ(won.Balance, 250000);
}

// The slot games' back ends: a jackpot pool per game id and hall kind, no water-pool control,
// advertisement views counted up to the per-player figure.
TEST_F(DevPlatformTest, SlotBackendsKeepJackpotPoolsAndCountAdvertisements) {
  using testkit::Await;
  EXPECT_EQ(Await(coreservice::GetJackpotAmount(0, false)), 2000000);
  EXPECT_EQ(Await(coreservice::ModifyJackpot(-20000, 0, 10001, "zorquinslot", false)), 1980000);
  EXPECT_EQ(Await(coreservice::ModifyJackpot(150, 0, 10002, "zumbraslot", false)), 1980150);
  EXPECT_EQ(Await(coreservice::GetJackpotAmount(0, false)), 1980150);
  EXPECT_EQ(Await(coreservice::GetJackpotAmount(0, true)), 2000000) << "the chip rooms' pool is another";
  EXPECT_EQ(Await(coreservice::GetJackpotAmount(58, false)), 2000000);

  Error err;
  EXPECT_EQ(Await(micros::waterpool::GetControlType(1000, true, 0, &err)), micros::waterpool::PoolControl_Normal);
  EXPECT_FALSE(err);

  slotcommon::admanager::Run(false);
  auto figures = Await(slotcommon::admanager::GetSlotConfig(87));
  EXPECT_EQ(figures.totalAdCount, 5);
  EXPECT_EQ(figures.freeSpinCount, 3);
  for (std::int64_t view = 1; view <= 5; ++view) {
    auto use = Await(slotcommon::admanager::UseAd(10001, 87));
    EXPECT_EQ(use.freeSpinCount, 3);
    EXPECT_EQ(use.usedAdCount, view);
  }
  EXPECT_EQ(Await(slotcommon::admanager::UseAd(10001, 87)).freeSpinCount, 0) << "no views left";
  EXPECT_EQ(Await(slotcommon::admanager::GetSlotUserInfo(10001, 87)).usedAdCount, 5);
  EXPECT_EQ(Await(slotcommon::admanager::GetSlotUserInfo(10001, 50)).usedAdCount, 0);
}

TEST_F(DevPlatformTest, SubscriberReceivesTheBroadcastOneWelcomePerArrivalAndRaisedNotifications) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto got = Subscribe(stop);

  // The first "Subscribe" brings a broadcast to every player.
  ASSERT_TRUE(testkit::Eventually([&] { return got->Count(-1, 16) == 1; }, 15s));
  // A player coming online gets a welcome of its own; a raised notification is relayed.
  testkit::Await(transaction::Trans_SetGameStatus(10001, 0, 1, "hall", false));
  EXPECT_TRUE(testkit::Eventually([&] { return got->Count(10001, 16) == 1; }, 5s));
  EXPECT_TRUE(testkit::Await(notification::AddNotification(10001, notification::Notification_Gold, "")));
  EXPECT_TRUE(testkit::Eventually([&] { return got->Count(10001, notification::Notification_Gold) == 1; }, 5s));
  // Entering and leaving a slot game from the hall, and a second login before the first one's
  // exit, are no new arrivals; a login after the player left every game is.
  testkit::Await(transaction::Trans_SetGameStatus(10001, 50, 1, "Zumbra Slot", false));
  testkit::Await(transaction::Trans_SetGameStatus(10001, 50, 0, "Zumbra Slot", false));
  testkit::Await(transaction::Trans_SetGameStatus(10001, 0, 1, "hall", false));
  testkit::Await(transaction::Trans_SetGameStatus(10001, 0, 0, "hall", false));
  // The later "Subscribe"s of the same name bring no second broadcast.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(got->Count(-1, 16), 1u);
  EXPECT_EQ(got->Count(10001, 16), 1u) << "one welcome while the player stays";
  testkit::Await(transaction::Trans_SetGameStatus(10001, 0, 0, "hall", false));
  testkit::Await(transaction::Trans_SetGameStatus(10001, 0, 1, "hall", false));
  EXPECT_TRUE(testkit::Eventually([&] { return got->Count(10001, 16) == 2; }, 5s));
  stop->store(true);
}

// A private chat message reaches its receiver as a chat notification (18), a channel message
// every player; a message to an unknown player is refused.
TEST_F(DevPlatformTest, ChatMessageReachesItsReceiver) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto got = Subscribe(stop);
  ASSERT_TRUE(testkit::Eventually([&] { return got->Count(-1, 16) == 1; }, 15s));
  EXPECT_TRUE(testkit::Await(coreservice::SendChatMsg(0, 10001, 0, 0, 0, 10002, "Alice", "", "hello Bob", "", 0, 0)));
  ASSERT_TRUE(testkit::Eventually([&] { return got->Count(10002, 18) == 1; }, 5s));
  {
    std::lock_guard lk(got->mu);
    for (auto& [user, note] : got->list) {
      if (user == 10002 && note.Id == 18) {
        EXPECT_EQ(note.Data, R"({"ChannelID":0,"ChatMsg":"hello Bob","MsgType":0,"NickName":"Alice","SendUserID":10001})");
      }
    }
  }
  EXPECT_TRUE(testkit::Await(coreservice::SendChatMsg(7, 10001, 0, 0, 0, 0, "Alice", "", "hello all", "", 0, 0)));
  EXPECT_TRUE(testkit::Eventually([&] { return got->Count(-1, 18) == 1; }, 5s));
  EXPECT_FALSE(testkit::Await(coreservice::SendChatMsg(0, 10001, 0, 0, 0, 4242, "Alice", "", "hello?", "", 0, 0)));
  stop->store(true);
}

// A sent gift costs its price and waits with its receiver until claimed once; a gift mail gives
// its items once; a deleted mail is gone.
TEST_F(DevPlatformTest, GiftsAndSystemMailsKeepTheirState) {
  namespace gifts = micros::giftservice;
  namespace us = micros::userservices;
  EXPECT_EQ(testkit::Await(gifts::SendGift(10001, 10002, 2)), (std::pair<std::int64_t, std::string>{1, ""}));
  EXPECT_EQ(testkit::Await(money::GetMoney(10001)).second, 1000000 - 5000);
  for (auto [to, gift] : {std::pair<std::int64_t, std::int64_t>{10002, 9}, {4242, 1}, {10001, 1}})
    EXPECT_EQ(testkit::Await(gifts::SendGift(10001, to, gift)).first, gifts::SendGiftRet_Failed) << to << " " << gift;
  auto waiting = testkit::Await(gifts::GetUnclaimedGifts(10002));
  ASSERT_TRUE(waiting && waiting->size() == 1u);
  EXPECT_EQ(waiting->front().Sender, 10001);
  const std::int64_t rid = waiting->front().Rid;
  EXPECT_EQ(testkit::Await(gifts::ClaimUserGift(10002, rid)), R"([{"ItemId":1,"Count":2500}])");
  EXPECT_EQ(testkit::Await(gifts::ClaimUserGift(10002, rid)), "");
  EXPECT_EQ(testkit::Await(gifts::GetUnclaimedGiftsString(10002)), "[]");
  EXPECT_NE(testkit::Await(gifts::GetReceivedGiftRecord(10002)).find(R"("Sender":10001)"), std::string::npos);

  auto mails = testkit::Await(us::GetSysMails(10001, 0));
  ASSERT_TRUE(mails && mails->size() == 2u);
  const std::int64_t gift_mail = mails->front().Id;
  auto opened = testkit::Await(us::UpdateSysMail(10001, gift_mail, us::SysMail_Status_Gift));
  EXPECT_EQ(opened.first, 1);
  ASSERT_TRUE(opened.second && opened.second->size() == 1u);
  EXPECT_EQ(opened.second->front().Count, 10000);
  EXPECT_FALSE(testkit::Await(us::UpdateSysMail(10001, gift_mail, us::SysMail_Status_Gift)).second);
  EXPECT_EQ(testkit::Await(us::DelSysMail(10001, gift_mail)), 1);
  EXPECT_EQ(testkit::Await(us::DelSysMail(10001, gift_mail)), 0);
  EXPECT_TRUE(testkit::Await(us::SendSysMail(10001, us::SysMail{.Title = "Note"})));
  mails = testkit::Await(us::GetSysMails(10001, 0));
  ASSERT_TRUE(mails && mails->size() == 2u);
  EXPECT_EQ(mails->back().Title, "Note");
}


// The subsidy pays the lower amount to a player below it, as often a day as allowed; the ranking
// orders the demo accounts by their gold.
TEST_F(DevPlatformTest, SubsidyPaysFromTheLedgerAndTheRankingFollowsIt) {
  using testkit::Await;
  EXPECT_EQ(Await(coreservice::SubsidyGift(10001, 1000, 1, std::vector<std::int64_t>{300})).RetCode, 2)
      << "gold above the amount";
  ASSERT_EQ(std::get<0>(Await(money::BankIn(10003, 49500, 0, "", ""))), 1);
  const auto granted = Await(coreservice::SubsidyGift(10003, 1000, 1, std::vector<std::int64_t>{300}));
  EXPECT_EQ(granted.RetCode, 1);
  EXPECT_NE(granted.Data.find(R"("Gold":1500,"Times":1)"), std::string::npos) << granted.Data;
  EXPECT_EQ(Await(money::GetMoney(10003)).second, 1500);
  ASSERT_EQ(std::get<0>(Await(money::BankIn(10003, 1000, 0, "", ""))), 1);
  EXPECT_EQ(Await(coreservice::SubsidyGift(10003, 1000, 1, std::nullopt)).RetCode, 2) << "one a day";
  EXPECT_NE(Await(coreservice::SubsidyGetInfo(10003, 1000, 1)).Data.find(R"("Times":1,"MaxTimes":1)"),
            std::string::npos);

  const std::int64_t alice = Await(money::GetMoney(10001)).second, bob = Await(money::GetMoney(10002)).second;
  ASSERT_GT(alice, bob);
  EXPECT_EQ(Await(coreservice::GetRankList(10003, 1, 2)).Data,
            gofmt::Sprintf(R"([{"Rank":1,"UserId":10001,"NickName":"Alice","Score":%d},)"
                           R"({"Rank":2,"UserId":10002,"NickName":"Bob","Score":%d}])",
                           alice, bob));
}

// The gold of the items of a claim's answer; the texts of the activity service carry one item
// as "Item":{"ItemId":1,"Count":N}.
using micros::item_inventory::ItemPack;
struct OneItem {
  ItemPack Item;
};
BOOST_DESCRIBE_STRUCT(OneItem, (), (Item))

std::int64_t GoldOf(const std::optional<std::vector<ItemPack>>& items) {
  std::int64_t gold = 0;
  for (const auto& i : items.value_or(std::vector<ItemPack>{})) gold += i.ItemId == 1 ? i.Count : 0;
  return gold;
}
std::int64_t GoldOf(const std::string& text) {
  std::vector<ItemPack> list;
  if (!codec::json::Unmarshal(text, list)) return GoldOf(std::optional(list));
  OneItem one;
  if (codec::json::Unmarshal(text, one)) return 0;
  return one.Item.ItemId == 1 ? one.Item.Count : 0;
}

// Every claim pays the gold it answers into the ledger, once where it is once (a day), and each
// payment is told to the player with a gold notification, as a transfer is.
TEST_F(DevPlatformTest, ClaimsPayWhatTheyAnswerOnceAndTellThePlayer) {
  namespace us = micros::userservices;
  namespace gifts = micros::giftservice;
  using testkit::Await;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto got = Subscribe(stop);
  ASSERT_TRUE(testkit::Eventually([&] { return got->Count(-1, 16) == 1; }, 15s)) << "not subscribed";

  const std::int64_t alice = 10001;
  const micros::task::TaskScope none;
  Await(micros::task::DoTaskAction(alice, micros::task::TaskAction_login, 1, none));
  auto mails = Await(us::GetSysMails(alice, 0));
  ASSERT_TRUE(mails && !mails->empty());
  const std::int64_t gift_mail = mails->front().Id;
  auto unclaimed = Await(gifts::GetUnclaimedGifts(alice));
  ASSERT_TRUE(unclaimed && unclaimed->size() == 1u);
  const std::int64_t rid = unclaimed->front().Rid;

  struct Claim {
    const char* name;
    std::function<std::int64_t()> claim;  // the gold the answer says was paid
  };
  const std::vector<Claim> claims = {
      {"task award", [&] { return GoldOf(Await(micros::task::AwardTask(alice, 1001)).second); }},
      {"daily wheel", [&] { return GoldOf(Await(micros::activityservice::DoDailyWheel(alice))); }},
      {"sign-in", [&] { return GoldOf(Await(micros::activityservice::DoUserSignin(alice))); }},
      {"level rewards", [&] { return GoldOf(Await(micros::activityservice::ClaimLevelRewards(alice, 0, true)).second); }},
      {"highly profitable", [&] { return GoldOf(Await(micros::highly_profitable::ClaimHighlyProfitableAward(alice)).second); }},
      {"mail gift", [&] { return GoldOf(Await(us::UpdateSysMail(alice, gift_mail, us::SysMail_Status_Gift)).second); }},
      {"gift claim", [&] { return GoldOf(Await(gifts::ClaimUserGift(alice, rid))); }},
      {"VIP daily award", [&] { return Await(us::GiftDailyAward(alice)) == "ok" ? std::int64_t{1000} : 0; }},
  };
  std::size_t paid = 0;
  for (const Claim& c : claims) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 2; ++round) {
      const std::int64_t before = Await(money::GetMoney(alice)).second;
      const std::int64_t said = c.claim();
      EXPECT_EQ(Await(money::GetMoney(alice)).second - before, said);
      if (round == 0) {
        EXPECT_GT(said, 0) << "the first claim pays";
        ++paid;
      } else {
        EXPECT_EQ(said, 0) << "the second pays nothing";
      }
    }
  }
  EXPECT_EQ(Await(us::CheckDailyAward(alice)), (std::pair<bool, std::int64_t>{false, us::VipAward_ReceivedAward}));
  EXPECT_EQ(Await(us::CheckDailyAward(10002)), (std::pair<bool, std::int64_t>{false, us::VipAward_Nonmember}));
  EXPECT_EQ(Await(us::GiftDailyAward(10002)), "fail") << "no VIP level, no award";

  // A sent gift charges the sender and tells of it too; the hall's own game writes are told by
  // the hall, not here.
  ASSERT_EQ(Await(gifts::SendGift(alice, 10002, 1)).first, gifts::SendGiftRet_OK);
  ++paid;
  EXPECT_TRUE(Await(transaction::WriteMoneySync(alice, 87, 100, 0, 2, 8702, "zorquinslot", "")).ok);
  EXPECT_TRUE(testkit::Eventually([&] { return got->Count(alice, notification::Notification_Gold) >= paid; }, 10s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(got->Count(alice, notification::Notification_Gold), paid);
  stop->store(true);
}

// The partner platform stand-in knows two partner players and takes broadcasts.
TEST_F(DevPlatformTest, PartnerStandInAnswersOnLoopback) {
  EXPECT_EQ(partner_.rfind("http://127.0.0.1:", 0), 0u) << partner_;
  auto dana = testkit::Await(outbound::GetUserInfoData(partner_, 880001));
  EXPECT_EQ(dana.Code, 0);
  ASSERT_EQ(dana.Data.size(), 1u);
  EXPECT_EQ(dana.Data[0].NickName, "Dana");
  EXPECT_EQ(dana.Data[0].GoldCoins, 300000);
  EXPECT_EQ(testkit::Await(outbound::GetUserInfoData(partner_, 7)).Code, outbound::kPartnerNoAnswer);
  EXPECT_EQ(testkit::Await(outbound::ChatRoomBroadcast(partner_, "icon", 100001, 1, 77)).Code, 0);
}

// The demo data agrees with itself: the game list names the hall's five slot games as it routes
// them, a room sat down in is the player's playing room until left, a match created is in its
// creator's own list.
TEST_F(DevPlatformTest, DemoDataAgrees) {
  using testkit::Await;
  namespace room = micros::privateroom;
  const std::string games = Await(micros::game::GetGameJson(10001, "", 0, 0));
  for (const char* game : {R"({"GameID":87,"GameName":"zorquinslot")", R"({"GameID":50,"GameName":"zumbraslot")",
                           R"({"GameID":58,"GameName":"lumoraslot")", R"({"GameID":55,"GameName":"moxetslot")",
                           R"({"GameID":63,"GameName":"tikloslot")", R"("GameName":"tovrile")"})
    EXPECT_NE(games.find(game), std::string::npos) << game << " in " << games;

  EXPECT_EQ(Await(room::GetPlayingRoomNo(10001)), "0");
  EXPECT_NE(Await(room::UserRequestSit(100000, 10001, "Alice", 1, "", -1, 0, 0, 0, 0)), "room not found");
  EXPECT_EQ(Await(room::GetPlayingRoomNo(10001)), "100000");
  EXPECT_EQ(Await(room::GetPlayingRoomNo(10002)), "0");
  EXPECT_TRUE(Await(room::UserLeave(100000, 10001)));
  EXPECT_EQ(Await(room::GetPlayingRoomNo(10001)), "0");

  auto [no, text] = Await(micros::matches::CreatePointMatch(10001, 5, "Alice cup", 8, 4, 100, 0, 0, 0, 0, 0, 1));
  ASSERT_GT(no, 0) << text;
  const std::string mine = gofmt::Sprintf(R"({"MatchNo":%d,"Name":"Alice cup")", no);
  EXPECT_NE(Await(micros::matches::GetUserPointMatches(10001)).find(mine), std::string::npos);
  EXPECT_EQ(Await(micros::matches::GetUserPointMatches(10002)).find(mine), std::string::npos);
}

}  // namespace
}  // namespace tidedeck
