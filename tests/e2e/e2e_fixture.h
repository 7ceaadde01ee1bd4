#pragma once
// The real tidedeck binary in a temporary working directory, with the devplatform program as
// its platform (Consul on 127.0.0.1:8500) and a real Redis. Both programs write their output
// to files in the directory; the tests read them back.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gate/message/message.h"
#include "testkit/child_process.h"
#include "testkit/redis_server.h"
#include "testkit/temp_dir.h"
#include "testkit/ws_client.h"

namespace tidedeck::e2e {

inline constexpr const char* kDemoPassword = "e2e-password";
inline constexpr int kConsulPort = 8500;

std::string ReadFile(const std::filesystem::path& path);
// Polls until the file holds text (count times at least); false at the deadline.
bool WaitForText(const std::filesystem::path& path, const std::string& text, std::size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
std::size_t CountText(const std::string& haystack, const std::string& text);

// Fails the running test when a child's standard error holds a sanitizer's report: the children
// end by SIGTERM, so a report is all that tells of a fault found in them.
void ExpectNoSanitizerReport(const std::string& who, const std::string& errors);

// Holds an exclusive lock on a file for its lifetime: other test runs on this machine (other
// checkouts) that need the fixed ports wait for it.
class MachineLock {
 public:
  explicit MachineLock(const char* path);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  int fd_ = -1;
};

// The local platform: devplatform on the fixed Consul port, writing its call log. It holds the
// machine's fixed-ports lock ("/tmp/tidedeck-fixed-ports.lock") while it lives.
class Platform {
 public:
  Platform();
  ~Platform();
  // Stops the platform and starts it again, its services on this RPC port (0: a free one); its
  // Consul agent comes back on the same port with a store of its own.
  void Restart(int rpc_port);
  const std::filesystem::path& CallLog() const { return call_log_; }
  std::string Calls() const { return ReadFile(call_log_); }
  // The devplatform's console output and its standard error.
  std::filesystem::path OutFile() const { return dir_.Path() / "devplatform.txt"; }
  std::filesystem::path ErrFile() const { return dir_.Path() / "devplatform.err"; }
  const testkit::RedisServer& Redis() const { return redis_; }

 private:
  MachineLock ports_lock_{"/tmp/tidedeck-fixed-ports.lock"};
  testkit::TempDir dir_;
  std::filesystem::path call_log_;
  testkit::RedisServer redis_;
  std::unique_ptr<testkit::ChildProcess> dev_;
  int starts_ = 0;

  void Start(int rpc_port);
  void Stop();
};

struct HallSettings {
  std::int64_t IsChipRoom = 0;
  bool TestPay = false;
  std::string LogPath;  // relative to the hall's directory
  int ServerPort = 0;   // 0: a free port whose monitor port (+100) is free too
  std::string SlotConfigAdmins = "[]";  // JSON list of user ids
  std::vector<std::string> Args;        // the command line after the program's name
  std::filesystem::path SlotConf;       // a "slotconf" directory copied in before the start
};

// One hall process in a directory of its own.
class Hall {
 public:
  Hall(const Platform& platform, HallSettings settings);
  ~Hall();
  // Waits for "Server started" in the console output; false when the process ended first.
  bool WaitStarted(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return proc_->Wait(timeout); }
  int Stop() { return proc_->Stop(); }

  int Port() const { return settings_.ServerPort; }
  const std::filesystem::path& Dir() const { return dir_.Path(); }
  std::string Out() const { return ReadFile(dir_.Path() / "stdout.txt"); }
  std::string Err() const { return ReadFile(dir_.Path() / "stderr.txt"); }
  const std::filesystem::path OutFile() const { return dir_.Path() / "stdout.txt"; }

 private:
  testkit::TempDir dir_;
  HallSettings settings_;
  std::unique_ptr<testkit::ChildProcess> proc_;
};

// Waits until the hall's notification subscriber is running and the platform knows it: the
// hall's start line comes before both, and the platform pushes a notification (a login's
// welcome, a balance change) only to the subscribers it knows and finds registered then.
bool WaitSubscribed(const Platform& platform, const Hall& hall);

// The Data of a password login.
std::string PasswordLogin(std::int64_t user_id, const std::string& password);

// The gold of the account as a fresh password login reports it (0 when the login fails); the
// login displaces the account's other sessions.
std::int64_t GoldAtLogin(const Hall& hall, std::int64_t user_id, const std::string& password);

// A player on the hall's WebSocket port.
class Player {
 public:
  explicit Player(int port);
  void Send(const std::string& msg, const std::string& data);
  // The next message named msg: one kept from an earlier call, else read until one arrives;
  // none at the deadline or when the connection ends. Messages of other names read meanwhile
  // are kept, in order, for later calls.
  std::optional<message::BaseMsg> Next(const std::string& msg,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Close() { ws_.Close(); }
  bool connected = false;

 private:
  testkit::WSClient ws_;
  std::deque<message::BaseMsg> kept_;
};

}  // namespace tidedeck::e2e
