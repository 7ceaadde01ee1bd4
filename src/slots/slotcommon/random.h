#pragma once
// The slot games' random source. A draw goes through an `Rng`: the pure spin functions take one
// by reference, so tests pass a seeded engine of their own, and the games pass `ThreadRng()`,
// this thread's engine of the one process-wide source.
//
//   auto& rng = slotcommon::ThreadRng();
//   std::int64_t cell = rng.Intn(int64_t(pool.size()));
//
// `SeedAll` re-seeds the process-wide source (every game does so from the clock when it
// starts); each thread's engine follows at its next draw, seeded from the new seed and the
// thread's own number, so threads never share a sequence and need no lock.

#include <cstdint>

namespace tidedeck::slotcommon {

// xoshiro256** seeded through splitmix64: small, fast and good enough for game draws.
class Rng {
 public:
  explicit Rng(std::uint64_t seed = 1) { Seed(seed); }
  void Seed(std::uint64_t seed);

  std::uint64_t Next();
  // Uniform in [0, n); 0 when n <= 0 (Go's rand.Intn would panic there: a draw from an empty
  // range is a fault of the caller's table, never a crash).
  std::int64_t Intn(std::int64_t n);
  // Uniform in [0, 1).
  double Float64();

 private:
  std::uint64_t s_[4];
};

// This thread's engine of the process-wide source.
Rng& ThreadRng();
// Re-seeds the process-wide source.
void SeedAll(std::uint64_t seed);
// Re-seeds it from the clock.
void SeedAllFromClock();

}  // namespace tidedeck::slotcommon
