// The sink's gate contract, its session map and its service to the slot games.

#include <thread>

#include "hall/gatesink/hall_fixture.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"

namespace tidedeck::gatesink {
namespace {

using testkit::Await;
namespace db = testkit::db;

// The sink answers from the process-wide server settings, so each case installs its settings with
// SetServer before it builds its own sink. The room names and the chip flag both follow
// IsChipRoom: -1 gives the first name, 0 and 1 share the second, and of the three values just 1
// makes IsChipRoom() true. GetChipRoom() still returns the raw number, -1 included.
TEST(GateContractTest, AnswersFromTheServerSettings) {
  struct Case {
    std::int64_t chipRoom;
    const char* name;
    bool isChip;
  };
  for (const Case c : {Case{-1, "广告大厅", false}, Case{0, "游戏大厅", false}, Case{1, "游戏大厅", true}}) {
    SCOPED_TRACE(c.chipRoom);
    config::Server server;
    server.IsChipRoom = c.chipRoom;
    server.ServerPort = 7001;
    server.VersionID = 9;
    server.CertFile = "c.pem";
    server.KeyFile = "k.pem";
    config::SetServer(server);
    GateSink s;
    EXPECT_EQ(s.GetGameName(), c.name);
    EXPECT_EQ(s.GetRoomName(), c.name);
    EXPECT_EQ(s.GetChipRoom(), c.chipRoom);
    EXPECT_EQ(s.IsChipRoom(), c.isChip);
    EXPECT_EQ(s.GetGameID(), 0);
    EXPECT_EQ(s.GetRobotCount(), 0);
    EXPECT_EQ(s.GetRobotGoldLimit(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(s.GetRobotOnlineSec(), 0);
    EXPECT_EQ(s.GetServerPort(), 7001);
    EXPECT_EQ(s.GetVersionID(), 9);
    EXPECT_EQ(s.GetCertFile(), "c.pem");
    EXPECT_EQ(s.GetKeyFile(), "k.pem");
    EXPECT_FALSE(s.IsLadderRoom());
    EXPECT_FALSE(s.IsPrivateRoom());
  }
}

// The steps build on each other: user 5 stays in the map from the first enter to the first exit,
// while 6 and 7 never enter it.
TEST(GateContractTest, SessionMapWithoutAGate) {
  config::SetServer({});
  auto s = std::make_shared<GateSink>();
  // ctor() is an ordinary method, so constructing the object does not run it.
  s->ctor();
  testkit::LogCapture logs;
  s->OnUserEnter(5);
  // Kept past the exit below, where it stands for a session whose user has already left the map.
  auto first = s->Find(5);
  s->OnUserEnter(5);
  EXPECT_EQ(logs.Count("GateSink.OnUserEnter user already exist 5"), 1);
  EXPECT_EQ(s->Find(5), first) << "the existing entry is kept";
  EXPECT_EQ(s->Count(), 1u);

  // A login does not create a missing entry, so the message for 6 that follows finds no user and
  // gives false.
  s->OnUserLogined(6);
  EXPECT_EQ(logs.Count("GateSink.OnUserLogined user not exist 6"), 1);
  EXPECT_FALSE(Await(s->OnGameMessage(6, 0, "bankIn", "{}")));
  EXPECT_EQ(logs.Count("GateSink.OnGameMessage user not found 6"), 1);

  // Exits for an unknown or already removed id must leave the map as it is: the count goes from 1
  // to 0 and stays there.
  s->OnUserExit(7);  // never entered
  s->OnUserExit(5);
  s->OnUserExit(5);  // a repeated exit
  EXPECT_EQ(s->Count(), 0u);
  // A session that still holds its exited user gets what the map gives after the exit.
  EXPECT_FALSE(Await(s->OnSessionMessage(first, 5, 0, "bankIn", "{}")));
  // The log line shows that the lookup went through the map by id, although the caller still held
  // the user object.
  EXPECT_EQ(logs.Count("GateSink.OnGameMessage user not found 5"), 1);
}

class SinkTest : public HallFixture {};

// A connection that closes before login still runs the exit work, with user id 0 in every call.
TEST_F(SinkTest, ExitTellsTheSlotsTheLabelsAndTheCoreAlsoWithoutLogin) {
  StartHall();
  auto& p = Connect();
  p.ws.Close();
  ASSERT_TRUE(testkit::Eventually([&] { return sink_->Count() == 0; }));
  ASSERT_TRUE(core_.WaitForCalls("OnUserExit", 1));
  EXPECT_EQ(core_.Calls("OnUserExit")[0].Decode<coreservice::Request_base>().UserId, 0);
  ASSERT_TRUE(WaitForCalls("userlabel", "TriggerEvent", 1));
  auto label = Calls("userlabel", "TriggerEvent")[0].Decode<micros::userlabel::Request_TriggerEvent>();
  EXPECT_EQ(label.UserId, 0);
  EXPECT_EQ(label.TypeId, micros::userlabel::Type_Login);
  // The whole list is compared, so a login entry or a second exit would fail here.
  EXPECT_EQ(slots_->Seen(), std::vector<std::string>{"exit 0"});
}

// In a chip room the exit still reaches the labels and the slots, but the core gets no OnUserExit.
TEST_F(SinkTest, ExitOfAChipRoomPlayerLeavesTheCoreAlone) {
  Settings(1);
  StartHall();
  auto& p = Connect();
  Login(p, 31);
  // Waiting here fixes the order of the list checked below: the login is recorded before the
  // connection closes.
  ASSERT_TRUE(testkit::Eventually([&] { return slots_->Seen().size() == 1; }));  // the login
  p.ws.Close();
  ASSERT_TRUE(WaitForCalls("userlabel", "TriggerEvent", 1));
  EXPECT_EQ(Calls("userlabel", "TriggerEvent")[0].Decode<micros::userlabel::Request_TriggerEvent>().UserId, 31);
  EXPECT_EQ(slots_->Seen(), (std::vector<std::string>{"login 31", "exit 31"}));
  // A missing call cannot be waited for, so a late one gets 100 ms to show up before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(core_.Calls("OnUserExit").empty());
}

TEST_F(SinkTest, SendGameCmdToOnePlayerAndToEveryConnection) {
  StartHall();
  auto& a = Connect();
  auto& b = Connect();
  // Shows that a broadcast goes by connection and not by login.
  auto& guest = Connect();  // not logged in
  Login(a, 41);
  Login(b, 42);

  sink_->SendGameCmd(42, "slotMsg", "for b");
  EXPECT_EQ(b.Next("slotMsg"), "for b");
  testkit::LogCapture logs;
  sink_->SendGameCmd(99, "slotMsg", "nobody");
  EXPECT_EQ(logs.Count("GateSink.SendGameCmd userId[99] not exist"), 1);

  // User id -1 addresses every connection instead of one player.
  sink_->SendGameCmd(-1, "jackpot", "all");
  EXPECT_EQ(a.Next("jackpot"), "all");
  EXPECT_EQ(b.Next("jackpot"), "all");
  EXPECT_EQ(guest.Next("jackpot"), "all");
  // The round trip comes before the names are read, so a slotMsg wrongly sent to this player would
  // have had time to arrive.
  a.RoundTrip();
  const auto names = a.Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "slotMsg"), 0);

  ASSERT_NE(sink_->GetUserInfo(41), nullptr);
  EXPECT_EQ(sink_->GetUserInfo(41)->GetUserId(), 41);
  EXPECT_EQ(sink_->GetUserInfo(77), nullptr);
}

// A win is broadcast from 5000000 upwards: 4999999 stays quiet, and so does 8000000 under game id
// 0. The notification goes out in all three cases.
TEST_F(SinkTest, WriteMoneyNotifiesAndBroadcastsBigWins) {
  StartHall();
  auto& p = Connect();
  Login(p, 51);
  // The second column is the return code; 1 means the write was applied.
  db_.Default("Game_Money_WriteMoney", db::Rows({{db::Int(9000), db::Int(1)}}));

  struct Case {
    std::int64_t gameId, amount;
    bool broadcast;
  };
  // Both count the calls expected so far, as the fakes keep earlier ones: the cases wait for 1, 2
  // and 3 notifications in turn.
  std::size_t broadcasts = 0, notifications = 0;
  for (const Case c : {Case{87, 5000000, true}, Case{87, 4999999, false}, Case{0, 8000000, false}}) {
    SCOPED_TRACE(c.amount);
    EXPECT_TRUE(Await(sink_->WriteMoney(51, c.gameId, c.amount, 0, 2, c.gameId * 100 + 2, "ZorquinSlot")));
    ASSERT_TRUE(WaitForCalls("notification", "AddNotification", ++notifications));
    auto note = Calls("notification", "AddNotification").back().Decode<micros::notification::Request_AddNotification>();
    EXPECT_EQ(note.UserId, 51);
    EXPECT_EQ(note.NotificationId, micros::notification::Notification_Gold);
    if (c.broadcast) {
      ASSERT_TRUE(core_.WaitForCalls("SendGameWinBroadcast", ++broadcasts));
    }
  }
  // The quiet cases had no broadcast to wait for, so the total is checked once a late one could
  // have arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(core_.Calls("SendGameWinBroadcast").size(), 1u);
  const auto win = core_.Calls("SendGameWinBroadcast")[0].Data;
  EXPECT_NE(win.find("\"p51\""), std::string::npos) << win;  // the player's nickname
  // The player's address goes into the record.
  EXPECT_NE(db_.Texts("Game_Money_WriteMoney")[0].find("@IPAddress='127.0.0.1'"), std::string::npos)
      << db_.Texts("Game_Money_WriteMoney")[0];
}

// Not written: refused by the database, a failed call, no row; and a write whose answer was
// lost after it went out, or came as a row that cannot be read, which may have been applied.
TEST_F(SinkTest, RefusedOrFailedWriteGivesFalseAndRaisesNothing) {
  StartHall();
  using How = slotcommon::MoneyWritten::How;
  // The scripted answers are used up in order, one per write, so the three passes of the loop meet
  // the refusal, the failed call and the empty result.
  db_.Push("Game_Money_WriteMoney", db::Rows({{db::Int(100), db::Int(0)}}));  // refused: RetCode 0
  db_.Push("Game_Money_WriteMoney", db::CallFails());
  db_.Push("Game_Money_WriteMoney", db::NoRows());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Await(sink_->WriteMoney(52, 87, -6000000, 0, 1, 8701, "ZorquinSlot")).how, How::kRefused) << i;
  // The connection drops after the request went out, so the sink cannot tell whether the money
  // moved and must not report a refusal.
  harness_.Host().Script(micros::dbengine::kService, "ExecuteRs", testkit::FakeRpcHost::DropConnection());
  const slotcommon::MoneyWritten lost = Await(sink_->WriteMoney(52, 87, 100, 0, 2, 8702, "ZorquinSlot"));
  EXPECT_EQ(lost.how, How::kUnknown);
  EXPECT_EQ(lost.Why(), "outcome unknown");
  // The first column is an Int32 where the readable rows hold an Int, so an answer arrives but
  // cannot be read.
  db_.Push("Game_Money_WriteMoney", db::Rows({{db::Int32(100), db::Int(1)}}));
  EXPECT_EQ(Await(sink_->WriteMoney(52, 87, 100, 0, 2, 8702, "ZorquinSlot")).how, How::kUnknown);
  // A player who is not here is written with the decimal id as name and no address.
  db_.Push("Game_Money_WriteMoney", db::Rows({{db::Int(100), db::Int(1)}}));
  // 6000000 is above the broadcast limit, which lets the next check see the id used as the name.
  EXPECT_TRUE(Await(sink_->WriteMoney(52, 87, 6000000, 0, 2, 8702, "ZorquinSlot")));
  ASSERT_TRUE(core_.WaitForCalls("SendGameWinBroadcast", 1));
  EXPECT_NE(core_.Calls("SendGameWinBroadcast")[0].Data.find("\"52\""), std::string::npos);
  EXPECT_NE(db_.Texts("Game_Money_WriteMoney").back().find("@IPAddress=''"), std::string::npos);
  // The written one's notification comes from a task of its own; the others raise none.
  ASSERT_TRUE(WaitForCalls("notification", "AddNotification", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Six writes were made in this test, and just the last one was confirmed.
  EXPECT_EQ(Calls("notification", "AddNotification").size(), 1u);
  EXPECT_EQ(core_.Calls("SendGameWinBroadcast").size(), 1u);
}

// The same WriteMoney call picks its stored procedure and its notification kind by the room: here
// the chip procedure runs and the gold one is never called.
TEST_F(SinkTest, ChipRoomWritesChips) {
  Settings(1);
  StartHall();
  db_.Default("Game_Chip_Write", db::Rows({{db::Int(300), db::Int(1)}}));
  EXPECT_TRUE(Await(sink_->WriteMoney(53, 55, 100, 0, 2, 5502, "slotmoxet")));
  EXPECT_EQ(db_.Texts("Game_Chip_Write").size(), 1u);
  EXPECT_TRUE(db_.Texts("Game_Money_WriteMoney").empty());
  ASSERT_TRUE(WaitForCalls("notification", "AddNotification", 1));
  EXPECT_EQ(
      Calls("notification", "AddNotification")[0].Decode<micros::notification::Request_AddNotification>().NotificationId,
      micros::notification::Notification_Chip);
}

}  // namespace
}  // namespace tidedeck::gatesink
