// The tidedeck binary as players and operators meet it: started in a directory of its own with
// the local platform and a real Redis, reached over loopback only.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/codec/json.h"
#include "e2e/e2e_fixture.h"
#include "hall/protocol/wallet.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tidedeck::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The session token of a login reply.
std::string SessionOf(const message::BaseMsg& reply) {
  auto at = reply.Data.find("\"Session\":\"");
  if (at == std::string::npos) return "";
  at += 11;
  return reply.Data.substr(at, reply.Data.find('"', at) - at);
}

protocol::BankInOrOut_resp Bank(const message::BaseMsg& reply) {
  protocol::BankInOrOut_resp out;
  EXPECT_FALSE(codec::json::Unmarshal(reply.Data, out)) << reply.Data;
  return out;
}

TEST(HallEndToEnd, PlayerSessionsFromLoginToTeardown) {
  Platform platform;
  Hall hall(platform, {});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  // The welcome below is pushed once, when the login sets the player online.
  ASSERT_TRUE(WaitSubscribed(platform, hall)) << hall.Out() << ReadFile(platform.OutFile());

  // A password login, the platform's welcome pushed through the notification subscription.
  Player alice(hall.Port());
  ASSERT_TRUE(alice.connected);
  alice.Send("login", PasswordLogin(10001, kDemoPassword));
  auto login = alice.Next("login");
  ASSERT_TRUE(login) << hall.Out();
  EXPECT_NE(login->Data.find(R"("UserId":10001,)"), std::string::npos) << login->Data;
  const std::string token = SessionOf(*login);
  EXPECT_EQ(token.size(), 36u) << login->Data;
  // The platform's own broadcast to everyone may come first.
  std::optional<message::BaseMsg> note;
  for (int i = 0; i < 3 && !(note && note->Data.find("Welcome, player 10001") != std::string::npos); ++i)
    note = alice.Next("notification", 30s);
  ASSERT_TRUE(note) << platform.Calls();
  EXPECT_NE(note->Data.find("Welcome, player 10001"), std::string::npos) << note->Data;

  alice.Send("ping", "");
  EXPECT_TRUE(alice.Next("ping"));

  // Bank in and out move gold between purse and bank on the platform's ledger.
  alice.Send("bankIn", R"({"Amount":1000})");
  auto in = alice.Next("bankIn");
  ASSERT_TRUE(in);
  auto bank_in = Bank(*in);
  EXPECT_EQ(bank_in.RetCode, 1) << in->Data;
  EXPECT_EQ(bank_in.BankAmount, 501000) << in->Data;
  alice.Send("bankOut", R"({"Amount":400})");
  auto out = alice.Next("bankOut");
  ASSERT_TRUE(out);
  auto bank_out = Bank(*out);
  EXPECT_EQ(bank_out.RetCode, 1) << out->Data;
  EXPECT_EQ(bank_out.BankAmount, 500600) << out->Data;
  alice.Send("bankOut", R"({"Amount":99999999})");
  auto refused = alice.Next("bankOut");
  ASSERT_TRUE(refused);
  EXPECT_NE(Bank(*refused).RetCode, 1) << refused->Data;

  // A wrong password is answered "login_failed".
  Player mallory(hall.Port());
  mallory.Send("login", PasswordLogin(10002, "wrong"));
  EXPECT_TRUE(mallory.Next("login_failed"));

  // The token of the password login logs a second connection in; the first is displaced.
  alice.Close();
  ASSERT_TRUE(WaitForText(platform.CallLog(), "db Game_AllUser_SetGameStatus @UserID=10001 @IsOnline=0"))
      << platform.Calls();
  Player again(hall.Port());
  again.Send("loginByToken", R"({"UserId":10001,"Token":")" + token + R"("})");
  auto by_token = again.Next("loginByToken");
  ASSERT_TRUE(by_token) << hall.Out();
  EXPECT_NE(by_token->Data.find(R"("UserId":10001,)"), std::string::npos) << by_token->Data;
  EXPECT_EQ(SessionOf(*by_token), token);
  Player forged(hall.Port());
  forged.Send("loginByToken", R"({"UserId":10002,"Token":")" + token + R"("})");
  EXPECT_TRUE(forged.Next("login_failed"));

  // Both logins set the player online once, both teardowns offline.
  again.Close();
  EXPECT_TRUE(WaitForText(platform.CallLog(), "db Game_AllUser_SetGameStatus @UserID=10001 @IsOnline=0", 2))
      << platform.Calls();
  EXPECT_EQ(CountText(platform.Calls(), "db Game_AllUser_SetGameStatus @UserID=10001 @IsOnline=1"), 2u);
  // No secret reaches the console.
  EXPECT_EQ(hall.Out().find(kDemoPassword), std::string::npos);
  EXPECT_EQ(hall.Out().find(token), std::string::npos);
}

// An administrator reads, lists and overwrites the slot settings files of the hall's working
// directory; slot messages reach the slot manager's routing.
// The operator stops the local platform and starts it again with its services on another RPC
// port; its Consul agent starts afresh, with an index that need not pass the one the hall's
// discovery last saw. Password logins work again within seconds, on the new port.
TEST(HallEndToEnd, LoginsWorkAgainOnceTheRestartedPlatformMovedItsServices) {
  Platform platform;
  Hall hall(platform, {});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  ASSERT_GT(GoldAtLogin(hall, 10001, kDemoPassword), 0) << hall.Out();

  const int rpc_port = testkit::FreePort();
  platform.Restart(rpc_port);
  ASSERT_NE(ReadFile(platform.OutFile()).find("rpc=127.0.0.1:" + std::to_string(rpc_port)), std::string::npos);
  EXPECT_TRUE(testkit::Eventually([&] { return GoldAtLogin(hall, 10001, kDemoPassword) > 0; }, 15s)) << hall.Out();
}

TEST(HallEndToEnd, SlotSettingsFilesAndSlotMessages) {
  Platform platform;
  Hall hall(platform, {.SlotConfigAdmins = "[10001]"});
  fs::create_directory(hall.Dir() / "slotconf");
  std::ofstream(hall.Dir() / "slotconf" / "whitelist.json") << "[10005]";
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();

  Player admin(hall.Port());
  admin.Send("login", PasswordLogin(10001, kDemoPassword));
  ASSERT_TRUE(admin.Next("login")) << hall.Out();
  admin.Send("getSlotConfig", R"({"GameName":"","ConfigName":"whitelist"})");
  auto read = admin.Next("getSlotConfig");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Data, "[10005]");
  admin.Send("getSlotConfigList", "white");
  auto list = admin.Next("getSlotConfigList");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Data, R"(["whitelist.json"])");
  admin.Send("writeSlotConfig", R"({"GameName":"","ConfigName":"whitelist","Data":"[10005,10006]"})");
  auto written = admin.Next("writeSlotConfig");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->Data, "ok");
  EXPECT_EQ(ReadFile(hall.Dir() / "slotconf" / "whitelist.json"), "[10005,10006]");
  admin.Send("getSlotConfig", R"({"GameName":"","ConfigName":"../tideconf/tidedeckserver"})");
  auto outside = admin.Next("getSlotConfig");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->Data, "invalid argument");

  // A session handles its messages in order: once the second is logged as unhandled, the slot
  // message before it has been taken by the slot manager.
  admin.Send("zorquinslot", R"({"MsgID":6,"Data":""})");
  admin.Send("nosuchrequest", "");
  EXPECT_TRUE(WaitForText(hall.OutFile(), "unhandled message nosuchrequest")) << hall.Out();
  EXPECT_EQ(CountText(hall.Out(), "unhandled message zorquinslot"), 0u) << hall.Out();
}

TEST(HallEndToEnd, BarePortAnswers404AndASecondHallEndsWithStatus1) {
  Platform platform;
  Hall hall(platform, {});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  ASSERT_TRUE(testkit::Eventually([] { return testkit::HTTPRequest("127.0.0.1", 19090, "GET", "/").first.status; }));
  struct Case {
    const char* method;
    const char* target;
  };
  for (const Case& c : {Case{"GET", "/"}, Case{"GET", "/debug/vars"}, Case{"POST", "/login?x=1"},
                        Case{"HEAD", "/index.html"}, Case{"DELETE", "/a/b/c"}}) {
    auto [reply, err] = testkit::HTTPRequest("127.0.0.1", 19090, c.method, c.target, "{}");
    ASSERT_FALSE(err) << c.method << " " << c.target << ": " << err.Message();
    EXPECT_EQ(reply.status, 404) << c.method << " " << c.target;
    EXPECT_EQ(reply.body, std::string(c.method) == "HEAD" ? "" : "404 page not found") << c.method;
  }
  EXPECT_TRUE(WaitForText(hall.OutFile(), "| 404 |", 5)) << hall.Out();

  // Another hall on ports of its own, but 19090 is taken: everything starts, then status 1.
  Hall second(platform, {});
  auto status = second.Wait(30s);
  ASSERT_TRUE(status) << second.Out();
  EXPECT_EQ(*status, 1);
  EXPECT_NE(second.Out().find("Server started"), std::string::npos) << second.Out();
  EXPECT_NE(second.Out().find("listen tcp :19090: bind: Address already in use"), std::string::npos)
      << second.Out();

  // A second hall on the first one's own ports ends with status 1 as well (its WebSocket port).
  Hall twin(platform, {.ServerPort = hall.Port()});
  auto twin_status = twin.Wait(30s);
  ASSERT_TRUE(twin_status) << twin.Out();
  EXPECT_EQ(*twin_status, 1);
  // The first hall still serves.
  EXPECT_EQ(testkit::HTTPRequest("127.0.0.1", 19090, "GET", "/").first.status, 404);
}

TEST(HallEndToEnd, StartUpLinesWithTestPayAndNoLogDirectory) {
  Platform platform;
  Hall hall(platform, {.TestPay = true});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  const std::string out = hall.Out();
  EXPECT_EQ(CountText(out, "TestPay enabled"), 1u) << out;
  EXPECT_EQ(CountText(out, "tidedeck.run config = ["), 1u) << out;
  EXPECT_EQ(CountText(out, "slotadmgr running isChipRoom[false]"), 1u) << out;
  // Start-up goes on without "log/tidedeck"; the directory is not made.
  EXPECT_FALSE(fs::exists(hall.Dir() / "log" / "tidedeck"));
  const std::string err = hall.Err();
  EXPECT_EQ(CountText(err, "]tidedeck starting\n"), 1u) << err;
  EXPECT_EQ(err.rfind("[", 0), 0u) << err;
  // The steps' order: settings and Redis before the start line, the gate before "Server started".
  EXPECT_LT(out.find("tidedeck.run config"), out.find("TestPay enabled"));
  EXPECT_LT(out.find("TestPay enabled"), out.find("Server started"));

  // With the directory present, err.log is made in it and stays empty.
  Hall logged(platform, {.LogPath = "log/tidedeck"});
  ASSERT_TRUE(logged.WaitStarted()) << logged.Out();
  EXPECT_TRUE(fs::exists(logged.Dir() / "log" / "tidedeck" / "err.log"));
  EXPECT_EQ(fs::file_size(logged.Dir() / "log" / "tidedeck" / "err.log"), 0u);
  EXPECT_EQ(CountText(logged.Out(), "TestPay enabled"), 0u);
}

TEST(HallEndToEnd, AddressReportOnlyInChipRooms) {
  Platform platform;
  {
    Hall gold(platform, {.IsChipRoom = 0});
    ASSERT_TRUE(gold.WaitStarted()) << gold.Out();
    Hall advertising(platform, {.IsChipRoom = -1, .ServerPort = 0});
    // The second hall cannot serve 19090, but it reports (or not) before that.
    ASSERT_TRUE(advertising.Wait(30s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(platform.Calls().find("game GamePolling"), std::string::npos) << platform.Calls();
  }
  Hall chip(platform, {.IsChipRoom = 1});
  ASSERT_TRUE(chip.WaitStarted()) << chip.Out();
  const std::string report = "game GamePolling wss://127.0.0.1:" + std::to_string(chip.Port()) + " ";
  ASSERT_TRUE(WaitForText(platform.CallLog(), report + "0")) << platform.Calls();
  // The next report, 10 s later, counts the connected session.
  Player p(chip.Port());
  ASSERT_TRUE(p.connected);
  EXPECT_TRUE(WaitForText(platform.CallLog(), report + "1", 1, 25s)) << platform.Calls();
}

// --help and --version print and end the process before anything of the hall starts: in a
// directory without settings nothing is read, logged or made.
TEST(HallEndToEnd, HelpAndVersionExitWithoutStarting) {
  struct Case {
    const char* arg;
    int status;
    std::vector<const char*> out;  // parts of standard output
    const char* err;               // part of standard error; "" for none at all
  };
  const Case cases[] = {
      {"--help", 0, {"usage: tidedeck", "tideconf/tidedeckserver.json", "slotconf/", "fanslot LEVEL BETS SPINS",
                     "moxet [AMOUNT [BET [SPINS]]]", "tikloslot"}, ""},
      {"--version", 0, {"tidedeck 0."}, ""},
      {"--no-such-option", 2, {}, "unknown option --no-such-option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    testkit::TempDir dir;
    const std::string out = (dir.Path() / "out.txt").string(), err = (dir.Path() / "err.txt").string();
    {
      testkit::ChildProcess hall({TIDEDECK_HALL, c.arg}, dir.String(), testkit::ChildOutput{out, err});
      EXPECT_EQ(hall.Wait(10s), std::optional<int>(c.status));
    }
    const std::string printed = ReadFile(out), complained = ReadFile(err);
    for (const char* part : c.out) EXPECT_NE(printed.find(part), std::string::npos) << part << " in " << printed;
    if (*c.err == '\0') {
      EXPECT_EQ(complained, "");
    } else {
      EXPECT_NE(complained.find(c.err), std::string::npos) << complained;
    }
    EXPECT_EQ(printed.find("read config failed"), std::string::npos);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 2u) << "only the two output files";
  }
}

// Without PartnerApiBase (the fixture's settings have none) a new private room is made and
// answered, and the partner platform is not called: the hall says it is not configured.
TEST(HallEndToEnd, NoPartnerCallWithoutPartnerApiBase) {
  Platform platform;
  Hall hall(platform, {});
  ASSERT_TRUE(hall.WaitStarted()) << hall.Out();
  Player alice(hall.Port());
  alice.Send("login", PasswordLogin(10001, kDemoPassword));
  ASSERT_TRUE(alice.Next("login")) << hall.Out();
  alice.Send("createPrivateRoom", R"({"GameId":5,"GameRule":"demo","UserCount":4,"ChatRoomId":77})");
  auto made = alice.Next("createPrivateRoom");
  ASSERT_TRUE(made) << hall.Out();
  EXPECT_EQ(made->Data, R"({"RoomNo":100001,"ErrMsg":"ok"})");
  EXPECT_TRUE(WaitForText(hall.OutFile(), "ChatRoomBroadcast: the partner platform is not configured")) << hall.Out();
  EXPECT_EQ(CountText(hall.Out(), "roomId====="), 0u) << hall.Out();
  EXPECT_EQ(CountText(hall.Out(), "调用语聊房失败"), 0u) << hall.Out();
  EXPECT_EQ(CountText(hall.Err(), "调用语聊房失败"), 0u) << hall.Err();
}

}  // namespace
}  // namespace tidedeck::e2e
