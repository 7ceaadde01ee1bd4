#pragma once
// The operators' HTTP port: the log directory under "/logs/" and a diagnostic page of
// process figures as JSON under "/debug/vars". Other modules add their own figures
// with SetGauge.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/utils/error.h"

namespace tidedeck::runtime {
class Runtime;
}

namespace tidedeck::monitor {

// A named figure for the diagnostic page, read on every request (from any thread).
using Figure = std::function<std::int64_t()>;

// Adds or replaces a figure.
void SetGauge(std::string name, Figure read);
void RemoveGauge(std::string_view name);

// The diagnostic page's JSON object: uptime, RSS, threads and every registered figure.
std::string DiagnosticJSON();

class Server {
 public:
  Server();
  // Stops accepting; requests in progress finish.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on addr (":port" for every address, or "host:port") and serves each
  // connection in a task of its own. An empty log directory serves no "/logs/".
  Error Listen(const std::string& addr, const std::string& log_dir, runtime::Runtime* rt = nullptr);
  // The bound port.
  int Port() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Starts the process's monitor server on ":%d" in a task of its own and returns at once.
// A port that cannot be bound is logged and the monitor stays off.
void Run(int port, std::string log_dir);

}  // namespace tidedeck::monitor
