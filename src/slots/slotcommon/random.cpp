/*
 * Draws random numbers from one engine per thread, without a lock. SeedAll stores a seed and
 * raises a generation count; ThreadRng compares that count with its thread's own and re-seeds the
 * engine when they differ. A thread that keeps the returned reference therefore goes on with its
 * old sequence until it calls ThreadRng again.
 */
#include "slots/slotcommon/random.h"

#include <atomic>
#include <chrono>

namespace tidedeck::slotcommon {

namespace {

std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::atomic<std::uint64_t> g_seed{0x5eed5eed5eedULL};
std::atomic<std::uint64_t> g_generation{1};
std::atomic<std::uint64_t> g_threads{0};

}  // namespace

void Rng::Seed(std::uint64_t seed) {
  // SplitMix advances the local seed each time, so the four words differ and cannot all be zero, a
  // state the engine would never leave.
  for (auto& s : s_) s = SplitMix(seed);
}

std::uint64_t Rng::Next() {
  const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

std::int64_t Rng::Intn(std::int64_t n) {
  if (n <= 0) return 0;
  const auto bound = static_cast<std::uint64_t>(n);
  // Lemire's multiply-and-reject: unbiased, one multiplication in the common case.
  unsigned __int128 m = static_cast<unsigned __int128>(Next()) * bound;
  auto low = static_cast<std::uint64_t>(m);
  if (low < bound) {
    // This is 2^64 mod bound, the count of low values to reject: for bound 3 it is 1, so only low
    // 0 is drawn again.
    const std::uint64_t threshold = -bound % bound;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(Next()) * bound;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::int64_t>(m >> 64);
}

double Rng::Float64() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

Rng& ThreadRng() {
  struct Local {
    Rng rng;
    // The global count starts at 1, so a thread's first call seeds its engine.
    std::uint64_t generation = 0;
    const std::uint64_t number = g_threads.fetch_add(1);
  };
  thread_local Local local;
  const std::uint64_t generation = g_generation.load(std::memory_order_acquire);
  if (local.generation != generation) {
    local.rng.Seed(g_seed.load(std::memory_order_relaxed) ^ (local.number * 0x9e3779b97f4a7c15ULL));
    local.generation = generation;
  }
  return local.rng;
}

void SeedAll(std::uint64_t seed) {
  // The seed is stored before the release increment, so a thread that sees the new generation also
  // sees this seed or a later one.
  g_seed.store(seed, std::memory_order_relaxed);
  g_generation.fetch_add(1, std::memory_order_release);
}

void SeedAllFromClock() {
  SeedAll(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

}  // namespace tidedeck::slotcommon
