// The slot benchmark program: the games' files beside this one register their figures.

#include <benchmark/benchmark.h>

#include "base/log/log.h"
#include "slots/slotcommon/random.h"

int main(int argc, char** argv) {
  using namespace tidedeck;
  // Only faults reach the console: a line per spin would be measured too.
  log::Export(log::Logger::New("error", "error", "").first);
  slotcommon::SeedAllFromClock();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
