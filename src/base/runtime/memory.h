#pragma once
// What the process keeps of the memory it freed. glibc's malloc gives each thread an arena of
// its own (up to eight per core) and hands a free page in the middle of a heap back to the
// system only when asked, so after a burst of connections the freed sessions stay resident.
// LimitArenas caps the arenas at one per worker; ReturnFreeMemory, run from a periodic task,
// hands the free pages back once enough was freed since the last time. A program linked with
// jemalloc (the hall) needs neither: jemalloc's background thread hands pages back once they
// have been free for their decay time (the hall's malloc_conf), so both do nothing there.

#include <cstddef>

namespace tidedeck::runtime {

// Caps malloc's arenas; call before the worker threads start.
void LimitArenas(std::size_t arenas);

// Growth of the free bytes in malloc's arenas that makes ReturnFreeMemory act.
inline constexpr std::size_t kReturnStep = std::size_t{4} << 20;

// Hands the free pages of every arena back to the system when the arenas' free bytes grew by
// min_growth since the last return (from the fewest seen since); true when it did. Runs on
// the calling thread and takes each arena's lock while it walks that arena. False at once on
// jemalloc.
bool ReturnFreeMemory(std::size_t min_growth = kReturnStep);

// ReturnFreeMemory on a thread of its own, so that no worker waits for the walk (long on a
// big, fragmented heap); nothing while the previous one still runs.
void ReturnFreeMemoryAside(std::size_t min_growth = kReturnStep);

}  // namespace tidedeck::runtime
