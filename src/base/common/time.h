#pragma once
#include <cstdint>
#include <string>

namespace tidedeck::common {
// The local time as "2006-01-02 15:04:05".
std::string GetNowTimeStr();
// The current Unix time in seconds.
std::int64_t GetTimeStamp();
}  // namespace tidedeck::common
