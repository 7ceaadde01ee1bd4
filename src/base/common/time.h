#pragma once
#include <cstdint>
#include <string>

namespace tidedeck::common {
// The local time as "2006-01-02 15:04:05".
std::string GetNowTimeStr();
// The current local time in Go's default text form, as fmt prints time.Now():
// "2006-01-02 15:04:05.123456789 +0800 CST m=+0.012345678" (fraction without trailing zeros,
// the monotonic reading in seconds since the process started).
std::string NowText();
// The current Unix time in seconds.
std::int64_t GetTimeStamp();
}  // namespace tidedeck::common
