/*
 * Stands up a hall on loopback for the tests. The fixture's constructor registers services and
 * default RPC answers on the shared harness host and installs the fake login component and slot
 * manager; StartHall then runs the sink and puts a gate in front of it. Connect needs both, as it
 * dials the gate's port and watches the sink's count. Login sends a JSON request that HallLogins
 * turns into a filled record, a reply and the report to the gate. Players collect what they read,
 * and the destructor drains the connections before it takes the slot manager out.
 */
#include "hall/gatesink/hall_fixture.h"

#include <algorithm>

#include "backend/micros/money/money.h"
#include "backend/micros/notification/notification.h"
#include "backend/micros/task/task.h"
#include "backend/micros/userlabel/userlabel.h"
#include "base/codec/json.h"
#include "base/utils/gofmt.h"
#include "gate/config/server.h"

namespace tidedeck::gatesink {

// The login coroutine below holds it in its frame, so it is not file-local (HACKING.md,
// "Unity build").
namespace hall_fixture {

// The member names double as the JSON keys that HallFixture::Login writes, so a rename has to be
// made in both places.
struct HallLoginIn {
  std::int64_t UserID = 0;
  std::int64_t Gold = 0;
  std::int64_t Bank = 0;
  std::string UTMSource;
};
BOOST_DESCRIBE_STRUCT(HallLoginIn, (), (UserID, Gold, Bank, UTMSource))

}  // namespace hall_fixture

boost::asio::awaitable<void> HallLogins::Login(std::shared_ptr<gate::client> session, std::string msg,
                                               std::string data) {
  hall_fixture::HallLoginIn in;
  codec::json::Unmarshal(data, in);
  auto& info = *session->userInfo();
  info.SetUserId(in.UserID);
  info.SetUserNickName("p" + std::to_string(in.UserID));
  info.SetUserGold(in.Gold);
  info.SetUserBankamount(in.Bank);
  info.SetUTMSource(in.UTMSource);
  // The fixed prefix lets tests search the log for "secret-token" and prove that no line carries
  // the token.
  info.SetUserSession("secret-token-" + std::to_string(in.UserID));
  // exchange reads and clears the flag in one step, so NextGuest(true) marks a single login.
  if (guest_.exchange(false)) info.GetUserInfo_Login(1, 1, 0, 0, 0, false);  // sets the guest flag
  message::BaseMsg reply;
  reply.Msg = msg;
  reply.Data = "ok";
  session->WriteMsg(msg, reply);
  co_await session->gate().userLogined(session->UserIndex(), in.UserID);
  co_return;
}

boost::asio::awaitable<void> HallLogins::loginByIMei(std::shared_ptr<gate::client>, std::string, std::string) {
  co_return;
}
boost::asio::awaitable<void> HallLogins::loginByToken(std::shared_ptr<gate::client>, std::string, std::string) {
  co_return;
}
boost::asio::awaitable<bool> HallLogins::checkSection(std::shared_ptr<gate::client>, std::int64_t, std::string) {
  co_return true;
}

// Tests compare these recorded lines as whole texts, such as "login 62" or "message 61
// noSuchRequest", so their format is part of the contract.
boost::asio::awaitable<void> RecordingSlots::OnUserLogined(std::int64_t userId) {
  Record("login " + std::to_string(userId));
  co_return;
}
void RecordingSlots::OnUserExit(std::int64_t userId) { Record("exit " + std::to_string(userId)); }
boost::asio::awaitable<bool> RecordingSlots::OnGameMessage(std::int64_t userId, std::string msg, std::string data) {
  Record("message " + std::to_string(userId) + " " + msg);
  // The line is recorded before the answer, so declined names are seen too: "getUserBadgeList" is
  // recorded, gets false and goes on to the second chain.
  co_return msg.find("zorquinslot") != std::string::npos;
}
std::string RecordingSlots::GetConfigByCmd(std::string data) { return "read " + data; }
std::string RecordingSlots::WriteConfigByCmd(std::string data) { return "ok"; }
std::optional<std::vector<std::string>> RecordingSlots::GetConfigList(std::string gameName) {
  return std::vector<std::string>{gameName + ".json"};
}

// A failed ASSERT returns from Send alone; the calling test carries on.
void Player::Send(const std::string& name, const std::string& data) { ASSERT_FALSE(ws.Send(Envelope(name, data))); }

// The time-out covers the whole search, not each read. Messages passed over go into `got`, but a
// later Next does not look there: after Next("b") has read past an "a", Next("a") waits for a new
// one.
std::optional<std::string> Player::Next(const std::string& name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast rounds down, so 0.4 ms left would become 0; the read gets at least 1 ms.
    auto [text, err] = ws.Read(std::max(left, std::chrono::milliseconds(1)));
    // A read error ends the search at once, so nullopt can also mean a lost connection.
    if (err) return std::nullopt;
    message::BaseMsg m;
    codec::json::Unmarshal(text, m);
    got.push_back(m);
    if (m.Msg == name) return m.Data;
  }
  return std::nullopt;
}

std::vector<std::string> Player::Names() const {
  std::vector<std::string> names;
  for (const auto& m : got) names.push_back(m.Msg);
  return names;
}

// Whatever arrives ahead of the ping's answer lands in `got`, so Names() afterwards can show that
// a push did not come.
void Player::RoundTrip() {
  Send("ping", "sync");
  ASSERT_TRUE(Next("ping").has_value());
}

HallFixture::HallFixture() {
  for (const char* s : {"money", "task", "notification", "userlabel", "userservices", "game"}) harness_.Register(s);
  auto& host = harness_.Host();
  // The comma expression fills the reply and then returns an empty Error, meaning success.
  host.Handle<micros::task::Request_Action, micros::task::Response>(
      "task", "DoTaskAction", [](const auto&, auto& p) { return p.Success = true, Error(); });
  host.Handle<micros::userlabel::Request_TriggerEvent, micros::notification::Response>(
      "userlabel", "TriggerEvent", [](const auto&, auto&) { return Error(); });
  host.Handle<micros::notification::Request_AddNotification, micros::notification::Response>(
      "notification", "AddNotification", [](const auto&, auto& p) { return p.RetCode = 1, Error(); });
  host.Handle<micros::money::Request_base, micros::money::Response_GetMoney>(
      "money", "GetMoney", [this](const auto& q, auto& p) {
        // SetBalance writes the map from the test's thread while this handler answers a call,
        // hence the lock.
        std::lock_guard lk(mu_);
        p.Success = true;
        // A user without a SetBalance gets an entry of 0 here, and the call still succeeds with 0
        // gold.
        p.Gold = balances_[q.UserId];
        return Error();
      });
  gate::SetLogins(logins_);
  slotcommon::manager::Set(slots_);
}

HallFixture::~HallFixture() {
  // Connections go first, and the wait lets the gate finish their exits while the slot manager is
  // still installed. The fakes are members, so they outlive this whole body.
  players_.clear();
  testkit::Eventually([] { return gate::GetUserCount() == 0; });
  slotcommon::manager::Set(nullptr);
}

// Each call replaces the whole server record: Settings(1) also empties a list of slot admins set
// earlier.
void HallFixture::Settings(std::int64_t chipRoom, std::vector<std::int64_t> slotAdmins) {
  config::Server server;
  server.IsChipRoom = chipRoom;
  server.ServerPort = 7000;
  server.VersionID = 12;
  server.SlotConfigAdmins = std::move(slotAdmins);
  config::SetServer(server);
}

void HallFixture::StartHall(SinkOptions options) {
  // The sink comes first because the gate takes it in its start options. Port 0 lets the system
  // pick a free port, which Connect asks the gate for.
  sink_ = gatesink::Run(options);
  gate::StartOptions start;
  start.sink = sink_;
  start.addr = "127.0.0.1:0";
  start.monitor = false;
  gate_ = gate::Start(std::move(start));
}

Player& HallFixture::Connect() {
  auto p = std::make_unique<Player>();
  // Counted before dialling; taken afterwards, the count might already include this player and the
  // wait would run out.
  const std::size_t before = sink_->Count();
  testkit::WSDialOptions options;
  options.port = gate_->Port();
  EXPECT_FALSE(p->ws.Connect(options));
  EXPECT_TRUE(testkit::Eventually([&] { return sink_->Count() > before; }));
  players_.push_back(std::move(p));
  // The vector holds pointers, so this reference stays valid when later players make it grow.
  return *players_.back();
}

// Returns when the reply is read, while the hall's login work may still be running; tests wait
// separately for its effects. `utm` goes into the JSON unescaped, so it must hold no quotes or
// backslashes.
void HallFixture::Login(Player& p, std::int64_t userId, std::int64_t gold, std::int64_t bank, const std::string& utm) {
  p.Send("login", gofmt::Sprintf(R"({"UserID":%d,"Gold":%d,"Bank":%d,"UTMSource":"%s"})", userId, gold, bank, utm));
  ASSERT_EQ(p.Next("login"), "ok");
}

void HallFixture::SetBalance(std::int64_t userId, std::int64_t gold) {
  std::lock_guard lk(mu_);
  balances_[userId] = gold;
}

// Gives a snapshot of a host the whole program shares, so calls of earlier tests can be among
// them; filter by user id where that matters.
std::vector<testkit::FakeRpcHost::Call> HallFixture::Calls(const std::string& service, const std::string& method) const {
  std::vector<testkit::FakeRpcHost::Call> out;
  for (auto& c : harness_.Host().Calls())
    if (c.service == service && c.method == method) out.push_back(c);
  return out;
}

bool HallFixture::WaitForCalls(const std::string& service, const std::string& method, std::size_t n) const {
  return testkit::Eventually([&] { return Calls(service, method).size() >= n; });
}

}  // namespace tidedeck::gatesink
