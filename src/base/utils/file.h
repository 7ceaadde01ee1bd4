#pragma once
// Reading a whole settings file.

#include <string>

#include "base/utils/error.h"

namespace tidedeck::utils {

// The file's bytes into out. Errors read as Go's: "open <path>: no such file or directory",
// "read <path>: is a directory".
Error ReadFile(const std::string& path, std::string& out);

}  // namespace tidedeck::utils
