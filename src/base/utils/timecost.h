#pragma once
// Marks slow work in the log: "%v run cost %v" at release level when it took 200 ms or more.

#include <chrono>
#include <string>

namespace tidedeck::utils {

// Work that takes at least this long is logged.
inline constexpr std::chrono::milliseconds kMinTraceTime{200};

// The end operation of a timing. It runs once: when called, or else when destroyed,
// so the line is also written when the timed work leaves by an exception.
class TimeCostEnd {
 public:
  // The line's name is prefix followed by name, put together only for a slow line.
  TimeCostEnd(std::string name, std::chrono::steady_clock::time_point start, const char* prefix = "")
      : prefix_(prefix), name_(std::move(name)), start_(start) {}
  TimeCostEnd(TimeCostEnd&& o) noexcept
      : prefix_(o.prefix_), name_(std::move(o.name_)), start_(o.start_), done_(o.done_) {
    o.done_ = true;
  }
  TimeCostEnd(const TimeCostEnd&) = delete;
  TimeCostEnd& operator=(const TimeCostEnd&) = delete;
  TimeCostEnd& operator=(TimeCostEnd&&) = delete;
  ~TimeCostEnd() { (*this)(); }

  void operator()();

 private:
  const char* prefix_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
  bool done_ = false;
};

[[nodiscard]] TimeCostEnd TimeCost(std::string name);
// The same for a name made of a fixed prefix and a part that changes ("client.handleMsg " and
// the message name): nothing is concatenated unless the work was slow.
[[nodiscard]] TimeCostEnd TimeCost(const char* prefix, std::string name);

// Writes the line for one finished timing (exposed for tests).
void ReportCost(const std::string& name, std::chrono::nanoseconds elapsed);

// True when the TCP port cannot be listened on (IPv4, all addresses).
bool CheckPortInUse(int port);

}  // namespace tidedeck::utils
