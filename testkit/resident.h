#pragma once
// The test process's resident memory, for tests that show what a fault once cost in RSS.

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tidedeck::testkit {

// VmRSS of this process in bytes; 0 when unreadable.
inline std::size_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::size_t(std::atol(line.c_str() + 6)) * 1024;
  return 0;
}

}  // namespace tidedeck::testkit
