#include "base/runtime/memory.h"

#include <malloc.h>

#include <cstdint>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

// jemalloc's control interface, present when the program is linked with it (the hall);
// null otherwise (tests and tools run on glibc's malloc).
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace tidedeck::runtime {

namespace {

bool OnJemalloc() { return mallctl != nullptr; }

}  // namespace

void LimitArenas(std::size_t arenas) {
  if (OnJemalloc()) return;  // its arenas and thread caches need no cap
  mallopt(M_ARENA_MAX, static_cast<int>(std::max<std::size_t>(1, arenas)));
}

bool ReturnFreeMemory(std::size_t min_growth) {
  // jemalloc's background thread (the hall's malloc_conf) hands pages back once they have been
  // free for their decay time; purging every arena here as well would also hand back the pages
  // it keeps for the next burst, which then fault in again.
  if (OnJemalloc()) return false;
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
  if (OnJemalloc()) return;  // no thread for nothing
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
