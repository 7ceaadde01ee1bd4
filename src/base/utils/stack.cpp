/*
 * Captures up to 64 return addresses of the calling thread, has backtrace_symbols render each as
 * text, and swaps the mangled name in the parentheses for its demangled form where that works.
 */
#include "base/utils/stack.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace tidedeck::utils {

std::string Stack() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  // The array and its strings are one malloc'd block, so a single free releases both.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  if (!symbols) return out;
  for (int i = 1; i < n; ++i) {  // skip Stack itself
    std::string line = symbols.get()[i];
    // "binary(mangled+0x12) [0x...]": demangle the function name where there is one.
    auto open = line.find('(');
    auto plus = line.find('+', open == std::string::npos ? 0 : open);
    // A frame without a name, "binary(+0x12)", has plus at open + 1 and stays unchanged.
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      std::string mangled = line.substr(open + 1, plus - open - 1);
      int status = 0;
      std::unique_ptr<char, decltype(&std::free)> dem(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                      &std::free);
      if (status == 0 && dem) line = line.substr(0, open + 1) + dem.get() + line.substr(plus);
    }
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace tidedeck::utils
