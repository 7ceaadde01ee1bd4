/*
 * Starts the platform and the halls as child processes and lets a test watch them through their
 * output files and over WebSocket. A Platform comes first, because a Hall writes the address of
 * its Redis into the settings the child reads. The Hall constructor returns without waiting, so a
 * test calls WaitStarted before it connects a Player to the hall's port. Readiness is judged by
 * polling for lines of text. When a child is torn down, its standard error is searched for
 * sanitizer reports.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "backend/micros/notification/subscribe/subscribe.h"
#include "base/codec/json.h"
#include "e2e/e2e_fixture.h"
#include "testkit/wait.h"

namespace tidedeck::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that does not exist yet reads as an empty string, so polling may begin before the child
// has made it.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Matches do not overlap: "aa" is found twice in "aaaa". The text must not be empty, or the search
// would never advance.
std::size_t CountText(const std::string& haystack, const std::string& text) {
  std::size_t n = 0;
  for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++n;
  return n;
}

bool WaitForText(const fs::path& path, const std::string& text, std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The check comes before the deadline test, so even a zero timeout reads the file once.
    if (CountText(ReadFile(path), text) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

void ExpectNoSanitizerReport(const std::string& who, const std::string& errors) {
  // The last mark catches undefined-behaviour lines, which need not name their sanitizer. The
  // first match returns, so one report gives one failure.
  for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "UndefinedBehaviorSanitizer",
                           ": runtime error: "}) {
    if (errors.find(mark) != std::string::npos) {
      ADD_FAILURE() << who << " reported a fault (" << mark << ") on standard error:\n" << errors;
      return;
    }
  }
}

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

const std::string kHallConfigFile = std::string(TIDEDECK_SOURCE_DIR) + "/tideconf/tidedeckconfig.json";

}  // namespace

MachineLock::MachineLock(const char* path) {
  // Close-on-exec keeps the descriptor out of the child programs; an inherited copy would hold the
  // lock after this object is gone.
  fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw std::runtime_error(std::string("cannot open ") + path);
  while (::flock(fd_, LOCK_EX) != 0) {
    // A signal can interrupt the blocking wait, which is then simply retried.
    if (errno != EINTR) throw std::runtime_error(std::string("cannot lock ") + path);
  }
}

MachineLock::~MachineLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Platform::Platform() : call_log_(dir_.Path() / "calls.log") {
  // The fixed Consul port must be free: a hall started by hand (scripts/run.sh) holds it.
  auto [reply, err] = testkit::HTTPRequest("127.0.0.1", kConsulPort, "GET", "/v1/status/leader", "", 500ms);
  // Any HTTP reply, whatever its status, means the port is held. The lock member is initialised
  // before this probe, so another test run's platform has finished by then.
  if (!err) throw std::runtime_error("port 8500 is in use on 127.0.0.1; stop what holds it");
  Start(0);
}

Platform::~Platform() { Stop(); }

void Platform::Restart(int rpc_port) {
  Stop();
  Start(rpc_port);
}

void Platform::Stop() {
  // The child is ended before its error file is read, so a report written during its exit is seen
  // too.
  dev_->Stop();
  dev_.reset();
  ExpectNoSanitizerReport("devplatform", ReadFile(ErrFile()));
}

// The ready line is counted, not just looked for: after one Restart two are needed, or the first
// start's line would pass at once.
void Platform::Start(int rpc_port) {
  dev_ = std::make_unique<testkit::ChildProcess>(
      std::vector<std::string>{TIDEDECK_DEVPLATFORM, "--consul-port", std::to_string(kConsulPort), "--rpc-port",
                               std::to_string(rpc_port), "--base-path", "/services", "--hall-config", kHallConfigFile,
                               "--demo-password", kDemoPassword, "--call-log", call_log_.string()},
      dir_.String(), testkit::ChildOutput{OutFile().string(), ErrFile().string()});
  // The output file keeps the lines of earlier starts.
  if (!WaitForText(OutFile(), "devplatform ready", ++starts_))
    throw std::runtime_error("devplatform did not start: " + ReadFile(OutFile()));
}

Hall::Hall(const Platform& platform, HallSettings settings) : settings_(std::move(settings)) {
  // The port is settled before the settings are written, since both the file and Port() take it
  // from settings_.
  if (settings_.ServerPort == 0) settings_.ServerPort = testkit::FreePortPair(100);
  std::ostringstream conf;
  conf << "{\n"
       << R"(  "LogLevel": "debug", "FileLevel": "release", "LogPath": ")" << settings_.LogPath << "\",\n"
       << R"(  "ServerIP": "127.0.0.1", "ServerPort": )" << settings_.ServerPort << ",\n"
       << R"(  "ChannelUrl": ")" << platform.Redis().Address() << R"(", "ChannelPassword": "", "RedisDB": 0,)" << "\n"
       << R"(  "IsChipRoom": )" << settings_.IsChipRoom << R"(, "TestPay": )" << (settings_.TestPay ? "true" : "false")
       << R"(, "VersionID": 1, "ServiceBasePath": "/services", "SlotConfigAdmins": )" << settings_.SlotConfigAdmins
       << "\n}\n";
  // The files must be in place before the child starts in this directory. SlotConfigAdmins goes in
  // as raw JSON.
  WriteFile(dir_.Path() / "tideconf" / "tidedeckserver.json", conf.str());
  WriteFile(dir_.Path() / "tideconf" / "tidedeckconfig.json", ReadFile(kHallConfigFile));
  if (!settings_.SlotConf.empty())
    std::filesystem::copy(settings_.SlotConf, dir_.Path() / "slotconf", std::filesystem::copy_options::recursive);
  std::vector<std::string> argv{TIDEDECK_HALL};
  argv.insert(argv.end(), settings_.Args.begin(), settings_.Args.end());
  proc_ = std::make_unique<testkit::ChildProcess>(
      std::move(argv), dir_.String(),
      testkit::ChildOutput{(dir_.Path() / "stdout.txt").string(), (dir_.Path() / "stderr.txt").string()});
}

Hall::~Hall() {
  proc_->Stop();
  ExpectNoSanitizerReport("hall", Err());
}

bool Hall::WaitStarted(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Out().find("Server started") != std::string::npos) return true;
    // This wait doubles as the polling pause. If the process has ended, the output is read once
    // more, as the line may have come after the check above.
    if (proc_->Wait(20ms)) return Out().find("Server started") != std::string::npos;
  }
  return false;
}

Player::Player(int port) {
  testkit::WSDialOptions options;
  options.port = port;
  connected = !ws_.Connect(options);
}

void Player::Send(const std::string& msg, const std::string& data) {
  message::BaseMsg m;
  m.Msg = msg;
  m.Data = data;
  // A failed assertion leaves only this function; the caller runs on.
  ASSERT_FALSE(ws_.Send(codec::json::Marshal(m), false)) << "send " << msg;
}

std::optional<message::BaseMsg> Player::Next(const std::string& msg, std::chrono::milliseconds timeout) {
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->Msg != msg) continue;
    // The message is moved out first, because erasing invalidates the iterator.
    message::BaseMsg m = std::move(*it);
    kept_.erase(it);
    return m;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time left is worked out anew each round, so other messages cannot stretch the timeout: 3
    // s into a 10 s wait, Read gets 7 s.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto [text, err] = ws_.Read(left);
    if (err) return std::nullopt;
    message::BaseMsg m;
    // Text that does not parse as a message is dropped, not kept.
    if (codec::json::Unmarshal(text, m)) continue;
    if (m.Msg == msg) return m;
    kept_.push_back(std::move(m));
  }
}

bool WaitSubscribed(const Platform& platform, const Hall& hall) {
  const std::string name = micros::notification::subscribe::SubscriberName(hall.Port());
  // The two waits run in turn, each with its own 20 s limit.
  return WaitForText(hall.OutFile(), "side service [" + name + "] running") &&
         WaitForText(platform.OutFile(), "devplatform: new subscriber " + name);
}

std::string PasswordLogin(std::int64_t user_id, const std::string& password) {
  // The password is not escaped, so it must hold no quote or backslash.
  return R"({"UserID":)" + std::to_string(user_id) + R"(,"Password":")" + password + R"("})";
}

namespace {
struct LoginGold {
  std::int64_t Gold = 0;
};
BOOST_DESCRIBE_STRUCT(LoginGold, (), (Gold))
}  // namespace

std::int64_t GoldAtLogin(const Hall& hall, std::int64_t user_id, const std::string& password) {
  Player p(hall.Port());
  p.Send("login", PasswordLogin(user_id, password));
  // A refused login is answered "login_failed", which does not match here, so the result is 0 only
  // after the timeout or the connection's end.
  auto reply = p.Next("login");
  LoginGold g;
  if (reply) codec::json::Unmarshal(reply->Data, g);
  return g.Gold;
}

}  // namespace tidedeck::e2e
