#pragma once
// The hall's start-up: everything the entry point puts together, in its fixed order.
//
//   int main() { return tidedeck::start::Main(); }
//
// After start-up the calling thread serves the bare HTTP port 19090; Main returns only when
// that port cannot be bound (status 1).

#include <atomic>
#include <chrono>
#include <memory>

namespace tidedeck::start {

// Port of the bare HTTP server.
inline constexpr int kHttpPort = 19090;

struct PollOptions {
  // Period of the chip-room address report.
  std::chrono::milliseconds period{std::chrono::seconds(10)};
  // When set, the next round reports nothing and ends the reports (tests).
  std::shared_ptr<std::atomic<bool>> stop;
};

// The chip-room address report: only when the server setting IsChipRoom is above 0, reports
// "wss://ServerIP:ServerPort" with the gate's session count to the game service at once and
// then every period (a periodic task whose next wait starts before each report). A round that
// finds the server no longer a chip room ends the reports.
void pollAddrToService(PollOptions options = {});

// The start-up sequence; serves port 19090 on the calling thread. Returns the process's exit
// status when that port cannot be served.
int Main();

}  // namespace tidedeck::start
