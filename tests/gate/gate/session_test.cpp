/*
 * Runs live gate sessions through a websocket client and checks the replies, the calls that reach
 * the recording application sink, and the records sent to the fake database, core service and RPC
 * host. A test sets handlers, timings or the game name before it starts the gate, then connects
 * and, where needed, logs in. Sessions work on other tasks, so results are awaited with WaitFor or
 * Eventually, or put in order by a ping whose echo shows that the messages before it are done. The
 * fake clock and the RPC host outlive a single test, so they are set anew or counted from a
 * starting point.
 */
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sstream>
#include <stdexcept>

#include "backend/coreservice/records.h"
#include "base/event/event.h"
#include "backend/micros/userlabel/userlabel.h"
#include "gate_fixture.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"

namespace tidedeck::gate {
namespace {

using namespace std::chrono_literals;
using testkit::TestSink;

using testkit::Sleep;

class SessionTest : public GateFixture {};

TEST_F(SessionTest, PingIsEchoedAsOneBinaryMessage) {
  StartGate();
  auto& c = Connect();
  auto [reply, err] = c.Exchange(R"({"Msg":"ping","Data":"123"})");
  ASSERT_FALSE(err);
  EXPECT_EQ(reply, R"({"Msg":"ping","Data":"123"})");
  // Replies are binary here; the next test covers the game name that turns them into text frames.
  EXPECT_TRUE(c.LastBinary());
  // The writer escapes as the platform's JSON does.
  EXPECT_EQ(PingThrough(c, "<a&b>\u2028"), R"({"Msg":"ping","Data":"\u003ca\u0026b\u003e\u2028"})");
  // The session answers the heartbeat itself, so the application must not see it.
  EXPECT_EQ(sink_->Count("OnGameMessage"), 0u);
}

TEST_F(SessionTest, TextFramesOnlyForTheRelayGame) {
  // The name is set before the gate starts. It changes only the frame type: the echoed envelope
  // stays the same.
  sink_->Configure([](TestSink::Settings& s) { s.GameName = "coinrelaydaemon"; });
  StartGate();
  auto& c = Connect();
  EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));
  EXPECT_FALSE(c.LastBinary());
}

TEST_F(SessionTest, MessagesReachTheApplicationOrAreDropped) {
  // A result of false tells the session that the application did not take the message, which gives
  // the "unhandled message" line counted at the end.
  sink_->OnMessage([](TestSink::Call call) -> boost::asio::awaitable<bool> { co_return call.msg != "nobody"; });
  StartGate();
  auto& c = Connect();
  // The fields msg and data are what the application should get, and stay empty for dropped input.
  // An object without an envelope name is still delivered: {"foo":1} arrives with an empty name
  // and its whole raw text as data.
  struct Case {
    std::string raw;
    bool delivered;
    std::string msg, data;
  };
  // Keys match in any case, but the name's value does not: "msg" and "DATA" are read as the
  // envelope, while "Ping" goes to the application. The key "Other" is ignored. The last three
  // cannot be decoded as an envelope: a number as Data, an array and plain text.
  const std::vector<Case> cases = {
      {R"({"foo":1})", true, "", R"({"foo":1})"},
      {"null", true, "", "null"},
      {R"({"Msg":"","Data":""})", true, "", R"({"Msg":"","Data":""})"},
      {R"({"Msg":"Ping","Data":"x"})", true, "Ping", "x"},  // not the heartbeat
      {R"({"msg":"bankIn","DATA":"{\"a\":1}","Other":[1]})", true, "bankIn", R"({"a":1})"},
      {R"({"Msg":"nobody","Data":"d"})", true, "nobody", "d"},
      {R"({"Msg":"x","Data":5})", false, "", ""},
      {R"([1,2])", false, "", ""},
      {"not json", false, "", ""},
  };
  testkit::LogCapture logs;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.raw);
    // The sink keeps the calls of earlier cases, so each case compares with the count taken before
    // its own send.
    std::size_t before = sink_->Count("OnGameMessage");
    ASSERT_FALSE(c.Send(tc.raw));
    // The ping's echo is the next message: nothing was answered in between.
    EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));
    auto calls = sink_->Calls();
    if (!tc.delivered) {
      EXPECT_EQ(sink_->Count("OnGameMessage"), before);
      continue;
    }
    ASSERT_EQ(sink_->Count("OnGameMessage"), before + 1);
    const auto& got = calls.back();
    // The first connection has index 1, and the user id stays 0 because nobody has logged in.
    EXPECT_EQ(got.userIndex, 1);
    EXPECT_EQ(got.userId, 0);
    EXPECT_EQ(got.msg, tc.msg);
    EXPECT_EQ(got.data, tc.data);
  }
  // Three of the nine cases fail to decode. "nobody" decodes well and is refused later, so it
  // appears in the other count.
  EXPECT_EQ(logs.Count("readSocketData Unmarshal failed"), 3);
  EXPECT_EQ(logs.Count(R"([R]readSocketData Unmarshal failed {"Msg":"x","Data":5})"), 1) << logs.Text();
  EXPECT_EQ(logs.Count("[D]unhandled message nobody  data d"), 1) << logs.Text();
  EXPECT_EQ(logs.Count("unhandled message"), 1);
}

// A hostile client sends frames near the 64 KiB limit before any login: each text it sent stands
// in a line with its first 1024 bytes only, secrets blanked before the cut.
TEST_F(SessionTest, ClientTextsInLinesAreBounded) {
  // Refusing every message forces the unhandled line, which prints both the name and the data of
  // the client.
  sink_->OnMessage([](TestSink::Call) -> boost::asio::awaitable<bool> { co_return false; });
  StartGate();
  auto& c = Connect();
  testkit::LogCapture logs;
  // 65000 bytes stay below the 65536 of the frame limit, so the text gets as far as the decoder
  // and fails there. The line then shows 1024 bytes and the full length.
  const std::string junk(65000, 'j');
  ASSERT_FALSE(c.Send(junk));
  const std::string name(30000, 'n');
  // The order of blanking and cutting shows here: cut first, the data would lose its closing quote
  // and leave a run of t in the line. Blanked first, it shrinks to {"Token":""} and needs no cut.
  const std::string data = R"({"Token":")" + std::string(30000, 't') + R"("})";
  ASSERT_FALSE(c.Send(Envelope(name, data)));
  EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));

  EXPECT_EQ(logs.Count("[R]readSocketData Unmarshal failed " + junk.substr(0, 1024) + "...(65000 bytes)"), 1)
      << logs.Text().substr(0, 300);
  EXPECT_EQ(logs.Count("[D]unhandled message " + name.substr(0, 1024) + "...(30000 bytes)  data {\"Token\":\"\"}"), 1)
      << logs.Text().substr(0, 300);
  std::istringstream lines(logs.Text());
  for (std::string line; std::getline(lines, line);) {
    // Two texts of the client at most in one line, each 1.1 KiB at most.
    EXPECT_LE(line.size(), 2 * 1126u) << line.substr(0, 200);
    EXPECT_EQ(line.find("ttt"), std::string::npos) << line.substr(0, 200);
  }
}

TEST_F(SessionTest, LoginNamesGoToTheLoginComponent) {
  StartGate();
  auto& c = Connect();
  // Messages are handled in arrival order, so the login that follows also shows that these three
  // are done.
  for (const char* name : {"loginByIMei", "loginByToken", "loginBySection"}) ASSERT_FALSE(c.Send(Envelope(name, "d")));
  Login(c, 42);
  EXPECT_EQ(logins_->Seen(), (std::vector<std::string>{"loginByIMei d", "loginByToken d", "loginBySection d"}));
  EXPECT_EQ(sink_->Count("OnGameMessage"), 0u);
  // After login the application gets the user id with every message.
  ASSERT_FALSE(c.Send(Envelope("getInfo", "")));
  ASSERT_TRUE(sink_->WaitFor("OnGameMessage", 1));
  EXPECT_EQ(sink_->Calls().back().userId, 42);
  // An entry holds the call, the session index, the message name and the data. The last one ends
  // in a space because its data is empty.
  EXPECT_EQ(sink_->Ops(),
            (std::vector<std::string>{"OnUserEnter 1", "OnUserLogined 1", "OnGameMessage 1 getInfo "}));
}

TEST_F(SessionTest, MessagesAreHandledOneAtATimeInArrivalOrder) {
  // The handler holds copies of these pointers, so the counters live as long as the sink keeps the
  // handler.
  auto in_flight = std::make_shared<std::atomic<int>>(0);
  auto overlaps = std::make_shared<std::atomic<int>>(0);
  sink_->OnMessage([in_flight, overlaps](TestSink::Call call) -> boost::asio::awaitable<bool> {
    // fetch_add returns the old value: anything but 0 means that another handler was still
    // running.
    if (in_flight->fetch_add(1) != 0) overlaps->fetch_add(1);
    // Only the 210 ms wait is long enough to be logged. The check below matches a cost that begins
    // with 2, so a few milliseconds of delay do not break it.
    co_await Sleep(call.msg == "slow" ? 210ms : 20ms);
    in_flight->fetch_sub(1);
    co_return true;
  });
  StartGate();
  auto& c = Connect();
  testkit::LogCapture logs;
  for (const char* name : {"slow", "m1", "m2", "m3"}) ASSERT_FALSE(c.Send(Envelope(name, "")));
  // The ping stands behind the four messages, so once its echo is here they have all been handled
  // and the list is complete.
  EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));
  EXPECT_EQ(sink_->Ops(), (std::vector<std::string>{"OnUserEnter 1", "OnGameMessage 1 slow ", "OnGameMessage 1 m1 ",
                                                    "OnGameMessage 1 m2 ", "OnGameMessage 1 m3 "}));
  EXPECT_EQ(overlaps->load(), 0);
  // Slow handling is marked in the log; the others are not.
  EXPECT_EQ(logs.Count("[R]client.handleMsg slow run cost 2"), 1) << logs.Text();
  EXPECT_EQ(logs.Count("run cost"), 1);
}

// A session takes each message and reads on while its handler works: a close frame right
// behind the requests still waits for their answers, the login's too, and then ends the
// session.
TEST_F(SessionTest, RequestsSentBeforeTheCloseFrameAreAnsweredFirst) {
  StartGate();
  auto& c = Connect();
  using testkit::ClientFrame;
  // One write carries all four frames, so the close frame follows the requests without waiting for
  // a reply. 0x82 is a complete binary message, 0x88 a close frame, and 1000 the code for a normal
  // closure.
  ASSERT_FALSE(c.SendRaw(ClientFrame(0x82, Envelope("ping", "1")) + ClientFrame(0x82, Envelope("ping", "2")) +
                         ClientFrame(0x82, Envelope("login", R"({"UserID":5})")) +
                         ClientFrame(0x88, testkit::CloseBody(1000))));
  for (const std::string& want : {Envelope("ping", "1"), Envelope("ping", "2"), Envelope("login", "ok")}) {
    auto [got, err] = c.Read();
    ASSERT_FALSE(err) << want << ": " << err.Message();
    EXPECT_EQ(got, want);
  }
  // After the three answers the next read must fail, and the client finds its own code 1000 sent
  // back.
  EXPECT_TRUE(c.Read().second);
  EXPECT_EQ(c.CloseCode(), 1000);
  EXPECT_TRUE(testkit::Eventually([&] { return sink_->Count("OnUserExit") == 1; }));
}

// A steady clock that the test moves.
std::atomic<std::int64_t> g_fake_now{std::chrono::nanoseconds(1000s).count()};
// The session calls this through SessionTimings::now, so a new value takes effect at its next look
// at the clock.
std::chrono::steady_clock::time_point FakeNow() {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(g_fake_now.load()));
}
// The value is atomic because the session's tasks read it while the test thread writes it.
void SetFakeNow(std::chrono::nanoseconds t) { g_fake_now = t.count(); }

TEST_F(SessionTest, IdleSessionClosesOnceMoreThan180WholeSecondsPassed) {
  // The clock is a global and keeps its last value, so a repeated run needs this start.
  SetFakeNow(1000s);
  SessionTimings timings;
  // Ticks follow real time, while the idle time is measured on the fake clock. A short tick makes
  // the session look often.
  timings.tick = 5ms;
  timings.now = FakeNow;
  SetSessionTimings(timings);
  StartGate();
  auto& c = Connect();
  testkit::LogCapture logs;

  // Any message starts the count again.
  SetFakeNow(1170s);
  EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));
  // 180.9 seconds count as 180 whole ones, which is not more than 180, so the session stays.
  SetFakeNow(1170s + 180900ms);
  std::this_thread::sleep_for(150ms);  // some 30 ticks
  EXPECT_EQ(sink_->Count("OnUserExit"), 0u);

  // 181 whole seconds since the ping are over the limit. Counted from the start at 1000 s it would
  // be 351, so the logged 181 also shows that the ping began a new count.
  SetFakeNow(1170s + 181s);
  ASSERT_TRUE(sink_->WaitFor("OnUserExit", 1));
  EXPECT_TRUE(logs.WaitFor("[D]isForceToCloseConnect pastSeconds = 181,userid = 0")) << logs.Text();
  auto [msg, err] = c.Read(2s);
  EXPECT_TRUE(err);
}

TEST_F(SessionTest, TokenRenewedEvery100thTick) {
  SessionTimings timings;
  // With ticks of 2 ms the hundredth comes after about 200 ms.
  timings.tick = 2ms;
  SetSessionTimings(timings);
  StartGate();
  auto& c = Connect();
  Login(c, 42);
  ASSERT_TRUE(testkit::Eventually([&] {
    // The renewal passes the user id and the token to the login component. The whole list is
    // searched, as other entries may stand around it.
    for (const auto& s : logins_->Seen())
      if (s == "checkSection 42 tok42") return true;
    return false;
  }));
}

TEST_F(SessionTest, TeardownOfAGuestWritesNoRecords) {
  // -1 means that the exit call never came, 0 that the session was already gone, and 1 that it
  // could still be found.
  auto registered_at_exit = std::make_shared<std::atomic<int>>(-1);
  sink_->OnCall([registered_at_exit](const TestSink::Call& call) {
    if (call.op == "OnUserExit") *registered_at_exit = GetUserInfo(call.userIndex) != nullptr;
  });
  StartGate();
  auto& c = Connect();
  testkit::LogCapture logs;
  ASSERT_FALSE(c.Close());
  ASSERT_TRUE(sink_->WaitFor("OnUserExit", 1));
  // The application can still look the session up while it handles the exit.
  EXPECT_EQ(registered_at_exit->load(), 1);
  // The session leaves the registry only after the exit call, so this needs a wait of its own.
  ASSERT_TRUE(testkit::Eventually([] { return GetUserCount() == 0; }));
  EXPECT_TRUE(logs.WaitFor("[D]Destroy userID=1 this.destroyed"));
  EXPECT_EQ(logs.Count("[D]Destroy userID=1:0 err=context canceled"), 1) << logs.Text();
  // The teardown must run once for a session: one line here and one exit call below.
  EXPECT_EQ(logs.Count("this.destroyed"), 1);
  EXPECT_EQ(sink_->Count("OnUserExit"), 1u);
  // Without a login there is no player to write money or status for, and no friends to tell.
  EXPECT_TRUE(db_.Calls().empty());
  EXPECT_TRUE(core_.Calls("FriendSetUserStatus").empty());
}

TEST_F(SessionTest, TeardownOfALoggedInPlayerWritesTheRecordsInOrder) {
  auto& harness = testkit::ServiceHarness::Get();
  harness.Register("userlabel");
  harness.Host().Reply("userlabel", "TriggerEvent", "");
  StartGate();

  // The chip room flag picks the procedure and the IsChip value. The score type goes with the game
  // id: "99" for game 0 and "8799" for game 87.
  struct Case {
    std::string name;
    std::int64_t gameId;
    bool chipRoom, privateRoom;
    std::string moneyProc, scoreType, chipFlag;
  };
  for (const Case& tc : {Case{"gold hall", 0, false, false, "Game_Money_WriteMoney", "99", "0"},
                         Case{"chip room of game 87", 87, true, true, "Game_Chip_Write", "8799", "1"}}) {
    SCOPED_TRACE(tc.name);
    db_.Reset();
    core_.ClearCalls();
    // The host serves the whole program: only this case's calls count.
    const std::size_t host_before = harness.Host().Calls().size();
    auto label_calls = [&] {
      std::vector<testkit::FakeRpcHost::Call> out;
      auto all = harness.Host().Calls();
      for (std::size_t i = host_before; i < all.size(); ++i)
        if (all[i].service == "userlabel") out.push_back(all[i]);
      return out;
    };
    // The gate is already running here; the session connected next works with these settings.
    sink_->Configure([&](TestSink::Settings& s) {
      s.GameID = tc.gameId;
      s.ChipRoomFlag = tc.chipRoom;
      s.PrivateRoom = tc.privateRoom;
      s.RoomName = "大厅-1";
    });
    auto& c = Connect();
    // Exits add up over the cases, so the wait below asks for one more than there were.
    std::size_t exits = sink_->Count("OnUserExit");
    Login(c, 42, 1000);
    // The handle is kept beyond the teardown, which lets the test see the user id go back to 0.
    auto info = GetUserByUserId(42);
    ASSERT_TRUE(info);
    // The gold rises from the 1000 of the login to 1500. The label event must report the gain of
    // 500, while the money record still has an amount of 0.
    info->SetUserGold(1500);
    ASSERT_FALSE(c.Close());
    ASSERT_TRUE(sink_->WaitFor("OnUserExit", exits + 1));
    ASSERT_TRUE(testkit::Eventually([] { return GetUserCount() == 0; }));
    EXPECT_EQ(info->GetUserId(), 0);  // cleared last

    // The records and the calls of the teardown arrive on their own tasks.
    EXPECT_TRUE(testkit::Eventually([&] { return db_.Calls().size() >= 2; }));
    EXPECT_TRUE(testkit::Eventually([&] { return !core_.Calls("FriendSetUserStatus").empty(); }));
    // The gold hall has game id 0 and sends no label event, so there is nothing to wait for.
    if (tc.gameId != 0) {
      EXPECT_TRUE(testkit::Eventually([&] { return !label_calls().empty(); }));
    }
    auto calls = db_.Calls();
    // Exactly two records, in this order: the money first, then the player's status as offline.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].proc, tc.moneyProc);
    for (const char* part : {"set @UserID=42;", "set @Amount=0;", "set @Tax=0;", "set @Status=0;",
                             "set @SourceName=N'大厅-1';", "set @IPAddress='127.0.0.1';"})
      EXPECT_NE(calls[0].sql.find(part), std::string::npos) << part << " in " << calls[0].sql;
    EXPECT_NE(calls[0].sql.find("set @Type=" + tc.scoreType + ";"), std::string::npos) << calls[0].sql;
    EXPECT_NE(calls[0].sql.find("set @GameID='" + std::to_string(tc.gameId) + "';"), std::string::npos);
    EXPECT_EQ(calls[1].proc, "Game_AllUser_SetGameStatus");
    EXPECT_NE(calls[1].sql.find("set @IsOnline=0; declare @IsChip INT; set @IsChip=" + tc.chipFlag + ";"),
              std::string::npos)
        << calls[1].sql;
    auto friends = core_.Calls("FriendSetUserStatus");
    ASSERT_EQ(friends.size(), 1u);
    auto status = friends[0].Decode<coreservice::Friend_Status_req>();
    EXPECT_EQ(status.UserId, 42);
    EXPECT_EQ(status.IsOnline, 0);
    EXPECT_EQ(status.ServerName, "大厅-1");

    std::vector<micros::userlabel::Request_TriggerEvent> events;
    for (const auto& call : label_calls()) events.push_back(call.Decode<micros::userlabel::Request_TriggerEvent>());
    if (tc.gameId == 0) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].UserId, 42);
    EXPECT_EQ(events[0].TypeId, micros::userlabel::Type_Game);
    EXPECT_EQ(events[0].Scope.GameId, 87);
    EXPECT_TRUE(events[0].Scope.IsFriendRoom);
    EXPECT_EQ(events[0].Scope.GoldAmount, 500);
    EXPECT_GE(events[0].Scope.OnlineSeconds, 0);
    // The session lasts only moments; the bound leaves room for a slow machine but catches a time
    // taken from a wrong start.
    EXPECT_LT(events[0].Scope.OnlineSeconds, 60);
  }
}

TEST_F(SessionTest, FaultInTheApplicationEndsOnlyThatSession) {
  sink_->OnMessage([](TestSink::Call call) -> boost::asio::awaitable<bool> {
    // The exception leaves the handler inside the session's own task, where it must be caught and
    // logged without touching other sessions.
    if (call.msg == "boom") throw std::runtime_error("handler blew up");
    co_return true;
  });
  StartGate();
  auto& first = Connect();
  auto& second = Connect();
  testkit::LogCapture logs;
  Login(first, 42);
  ASSERT_FALSE(first.Send(Envelope("boom", "")));
  auto [msg, err] = first.Read(3s);
  EXPECT_TRUE(err);
  // The last argument limits the wait to index 1, the first client.
  ASSERT_TRUE(sink_->WaitFor("OnUserExit", 1, 1));
  EXPECT_TRUE(logs.WaitFor("client.handleMsg boom [1] fault: handler blew up"));
  // The normal teardown: the player's logout record and offline status.
  EXPECT_TRUE(db_.WaitForTexts("Game_AllUser_SetGameStatus", 1));
  EXPECT_EQ(db_.Texts("Game_Money_WriteMoney").size(), 1u);

  EXPECT_EQ(PingThrough(second), Envelope("ping", "p"));
  ASSERT_FALSE(second.Send(Envelope("after", "")));
  // The exit of the first session is already recorded, so the list can end with this message from
  // index 2.
  EXPECT_TRUE(testkit::Eventually([&] { return sink_->Ops().back() == "OnGameMessage 2 after "; }));
  EXPECT_EQ(sink_->Count("OnUserExit", 2), 0u);
}

// Counts its runs in an atomic, since the event runs on another task than the test that reads it.
class CountingEvent : public event::IEventChan {
 public:
  std::atomic<int> runs{0};
  void OnEvent() override { runs.fetch_add(1); }
};

TEST_F(SessionTest, EventsRunInTasksOfTheirOwn) {
  StartGate();
  auto& c = Connect();
  auto events = GetEventChannel(1);
  ASSERT_TRUE(events);
  auto ev = std::make_shared<CountingEvent>();
  EXPECT_TRUE(testkit::Await(events->Send(ev)));
  EXPECT_TRUE(testkit::Eventually([&] { return ev->runs.load() == 1; }));
  EXPECT_EQ(PingThrough(c), Envelope("ping", "p"));

  ASSERT_FALSE(c.Close());
  ASSERT_TRUE(sink_->WaitFor("OnUserExit", 1));
  // The channel is still held here, but its session has ended: Send returns false and the count
  // stays at 1.
  EXPECT_FALSE(testkit::Await(events->Send(ev)));
  EXPECT_EQ(ev->runs.load(), 1);
}

}  // namespace
}  // namespace tidedeck::gate
