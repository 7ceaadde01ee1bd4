/*
 * Logs timed work that reaches kMinTraceTime, measured on the steady clock, and probes a TCP port
 * by trying to listen on it.
 */
#include "base/utils/timecost.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/log/log.h"

namespace tidedeck::utils {

void ReportCost(const std::string& name, std::chrono::nanoseconds elapsed) {
  // The cast truncates: 199.9 ms counts as 199 and is not logged.
  if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) >= kMinTraceTime)
    log::Release("%v run cost %v", name, elapsed);
}

void TimeCostEnd::operator()() {
  if (done_) return;
  // Set first, so the destructor's call after an explicit one does nothing.
  done_ = true;
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) < kMinTraceTime) return;
  ReportCost(*prefix_ ? prefix_ + name_ : name_, elapsed);
}

TimeCostEnd TimeCost(std::string name) { return TimeCostEnd(std::move(name), std::chrono::steady_clock::now()); }

TimeCostEnd TimeCost(const char* prefix, std::string name) {
  return TimeCostEnd(std::move(name), std::chrono::steady_clock::now(), prefix);
}

bool CheckPortInUse(int port) {
  if (port < 0 || port > 65535) return false;  // not a resolvable address
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // Any failure counts as in use, so a port the process may not bind also gives true.
  bool in_use = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0;
  ::close(fd);
  return in_use;
}

}  // namespace tidedeck::utils
