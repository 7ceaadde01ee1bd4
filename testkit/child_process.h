#pragma once
// A program of this tree run as a child process by a test: its standard output comes back
// through a pipe, read line by line with a deadline; standard error stays the test's.
//
//   testkit::ChildProcess dev({TIDEDECK_DEVPLATFORM, "--consul-port", "0"});
//   auto line = dev.WaitForLine("devplatform ready", std::chrono::seconds(10));
//   ...
//   int status = dev.Stop();  // SIGTERM, then the exit status

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tidedeck::testkit {

// Files that take the child's output instead (a chatty program that nobody reads line by line,
// e.g. a server whose log the test greps afterwards); empty: the pipe, or the test's stderr.
struct ChildOutput {
  std::string stdout_file;
  std::string stderr_file;
};

class ChildProcess {
 public:
  // Starts argv[0] (a path) with the arguments, in the working directory when one is given;
  // throws std::runtime_error when it cannot be started. With output.stdout_file ReadLine
  // reads nothing.
  explicit ChildProcess(std::vector<std::string> argv, std::string working_dir = {}, ChildOutput output = {});
  // Kills the child when it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // The next line of standard output (without its line end), or none at the deadline or at
  // the end of the output.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Reads lines until one contains text; gives that line.
  std::optional<std::string> WaitForLine(const std::string& text, std::chrono::milliseconds timeout);

  // Sends SIGTERM and waits for the end (SIGKILL after the grace time); the exit status as
  // waitpid reports it decoded: the exit code, or 128 + the signal.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  // Waits for the child to end by itself; none at the deadline.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

}  // namespace tidedeck::testkit
