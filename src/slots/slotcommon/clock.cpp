/*
 * Hands out one clock object for the whole process, built on the first call; C++ makes that static
 * initialization thread-safe.
 */
#include "slots/slotcommon/clock.h"

namespace tidedeck::slotcommon {

namespace {
class System final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};
}  // namespace

std::shared_ptr<const Clock> SystemClock() {
  static const std::shared_ptr<const Clock> clock = std::make_shared<System>();
  return clock;
}

}  // namespace tidedeck::slotcommon
