#pragma once
#include <string>

namespace tidedeck::utils {
// A text stack trace of the calling thread, one frame a line, for error logs.
std::string Stack();
}  // namespace tidedeck::utils
