/*
 * Records the gate's calls and answers its settings queries from values the test supplies. A
 * single mutex guards the calls, settings, handler and hook, and readers get copies. The hook and
 * the message handler run outside the lock, so they may use the sink themselves. Each call is
 * recorded first, then shown to the hook, and a game message then goes on to the handler.
 */
#include "testkit/test_sink.h"

#include "testkit/wait.h"

namespace tidedeck::testkit {

void TestSink::OnMessage(MessageHandler handler) {
  std::lock_guard lk(mu_);
  handler_ = std::move(handler);
}

std::vector<TestSink::Call> TestSink::Calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

// A game message with index 2, msg "name" and data "x" becomes "OnGameMessage 2 name x"; the user
// id is left out.
std::vector<std::string> TestSink::Ops() const {
  std::vector<std::string> out;
  for (const auto& c : Calls()) {
    if (c.op == "OnPlatformConfig")
      out.push_back(c.op + " " + c.data);
    else if (c.op == "OnGameMessage")
      out.push_back(c.op + " " + std::to_string(c.userIndex) + " " + c.msg + " " + c.data);
    else
      out.push_back(c.op + " " + std::to_string(c.userIndex));
  }
  return out;
}

std::size_t TestSink::Count(std::string_view op, std::int32_t index) const {
  std::size_t n = 0;
  for (const auto& c : Calls())
    if (c.op == op && (index == 0 || c.userIndex == index)) ++n;
  return n;
}

bool TestSink::WaitFor(std::string_view op, std::size_t n, std::int32_t index,
                       std::chrono::milliseconds timeout) const {
  // Count locks and releases the mutex on every poll, so other threads can record calls during the
  // wait.
  return Eventually([&] { return Count(op, index) >= n; }, timeout);
}

void TestSink::Configure(const std::function<void(Settings&)>& change) {
  std::lock_guard lk(mu_);
  // change runs with the mutex held, and the mutex is not recursive: calling another locking
  // method of this sink from it would deadlock.
  change(settings_);
}

TestSink::Settings TestSink::Get() const {
  std::lock_guard lk(mu_);
  return settings_;
}

void TestSink::OnCall(std::function<void(const Call&)> hook) {
  std::lock_guard lk(mu_);
  hook_ = std::move(hook);
}

// The hook is copied under the lock and run after its release, so it can call Calls() or Count()
// and will find its own call there already. It runs on the recording thread and holds up the
// gate's call until it returns.
void TestSink::Record(Call call) {
  std::function<void(const Call&)> hook;
  {
    std::lock_guard lk(mu_);
    calls_.push_back(call);
    hook = hook_;
  }
  if (hook) hook(call);
}

// Each getter copies the whole settings under the lock, so the returned value stays valid while
// Configure changes them.
std::string TestSink::GetCertFile() { return Get().CertFile; }
std::int64_t TestSink::GetChipRoom() { return Get().ChipRoom; }
std::int64_t TestSink::GetGameID() { return Get().GameID; }
std::string TestSink::GetGameName() { return Get().GameName; }
std::string TestSink::GetKeyFile() { return Get().KeyFile; }
std::int64_t TestSink::GetRobotCount() { return Get().RobotCount; }
std::pair<std::int64_t, std::int64_t> TestSink::GetRobotGoldLimit() { return Get().RobotGoldLimit; }
std::int64_t TestSink::GetRobotOnlineSec() { return Get().RobotOnlineSec; }
std::string TestSink::GetRoomName() { return Get().RoomName; }
std::int64_t TestSink::GetServerPort() { return Get().ServerPort; }
std::int64_t TestSink::GetVersionID() { return Get().VersionID; }
bool TestSink::IsChipRoom() { return Get().ChipRoomFlag; }
bool TestSink::IsLadderRoom() { return Get().LadderRoom; }
bool TestSink::IsPrivateRoom() { return Get().PrivateRoom; }

boost::asio::awaitable<bool> TestSink::OnGameMessage(std::int32_t userIndex, std::int64_t userId, std::string msg,
                                                     std::string data) {
  Call call{"OnGameMessage", userIndex, userId, std::move(msg), std::move(data)};
  // Record takes its own copy, which leaves call intact for the handler below.
  Record(call);
  MessageHandler handler;
  {
    std::lock_guard lk(mu_);
    // The copy lives in the coroutine's frame, so OnMessage can replace the handler while this one
    // is suspended. The lock ends before co_await, as the coroutine may resume on another thread.
    handler = handler_;
  }
  if (!handler) co_return true;
  co_return co_await handler(std::move(call));
}

// This call belongs to no user, so index and id are 0.
void TestSink::OnPlatformConfig(std::string data) { Record({"OnPlatformConfig", 0, 0, "", std::move(data)}); }
void TestSink::OnUserEnter(std::int32_t userIndex) { Record({"OnUserEnter", userIndex, 0, "", ""}); }
void TestSink::OnUserExit(std::int32_t userIndex) { Record({"OnUserExit", userIndex, 0, "", ""}); }
void TestSink::OnUserLogined(std::int32_t userIndex) { Record({"OnUserLogined", userIndex, 0, "", ""}); }

}  // namespace tidedeck::testkit
