#include "base/runtime/memory.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace tidedeck::runtime {

void LimitArenas(std::size_t arenas) { mallopt(M_ARENA_MAX, static_cast<int>(std::max<std::size_t>(1, arenas))); }

bool ReturnFreeMemory(std::size_t min_growth) {
  static std::mutex mu;
  // The fewest free bytes seen since the last return: what the arenas hold beyond it was
  // freed since, and may be resident.
  static std::size_t low = 0;
  std::lock_guard lk(mu);
  const std::size_t free_bytes = mallinfo2().fordblks;
  low = std::min(low, free_bytes);
  if (free_bytes < low + min_growth) return false;
  malloc_trim(0);
  low = free_bytes;
  return true;
}

void ReturnFreeMemoryAside(std::size_t min_growth) {
  static std::atomic<bool> running{false};
  if (running.exchange(true)) return;
  try {
    std::thread([min_growth] {
      ReturnFreeMemory(min_growth);
      running = false;
    }).detach();
  } catch (const std::system_error&) {  // no thread now: the next round tries again
    running = false;
  }
}

}  // namespace tidedeck::runtime
