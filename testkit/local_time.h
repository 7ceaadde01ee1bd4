#pragma once
// Local wall-clock instants for tests that set the logger's clock (log::detail::SetClock).

#include <chrono>
#include <ctime>

namespace tidedeck::testkit {

// The instant at the given local date and time.
inline std::chrono::system_clock::time_point LocalAt(int year, int mon, int day, int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace tidedeck::testkit
