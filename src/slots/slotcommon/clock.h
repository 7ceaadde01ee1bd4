#pragma once
// The time that the slot timers read: when a player left a game or the hall, and whether a
// stored record is old enough to drop. The layers take a clock in their options; the system
// clock by default, a ManualClock in tests, which moves only when told:
//
//   auto clock = std::make_shared<slotcommon::ManualClock>();
//   ... options.clock = clock; ...
//   clock->Advance(std::chrono::seconds(400));   // the next clean-up round sees 400 s later
//
// The periods of the timers themselves are options of each layer (tests shorten them), so a
// test moves the clock and lets a short-period round run.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace tidedeck::slotcommon {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Now in whole Unix seconds.
  std::int64_t Unix() const {
    return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
  }
};

// The system clock (one shared instance).
std::shared_ptr<const Clock> SystemClock();

// A clock that stands still until Set or Advance; safe to move from one thread while others read.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unixSeconds = 1'700'000'000) { SetUnix(unixSeconds); }
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns_.load())));
  }
  void SetUnix(std::int64_t unixSeconds) { ns_.store(unixSeconds * 1'000'000'000); }
  void Advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count()); }

 private:
  std::atomic<std::int64_t> ns_{0};
};

}  // namespace tidedeck::slotcommon
