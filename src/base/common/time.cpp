/*
 * Gives the current time as local text or as Unix seconds. NowText combines two clocks: the system
 * clock supplies the date, fraction and zone, and the steady clock supplies the time elapsed since
 * kProcessStart, which setting the system clock does not disturb.
 */
#include "base/common/time.h"

#include <chrono>
#include <ctime>

#include "base/utils/gofmt.h"

namespace tidedeck::common {

std::string GetNowTimeStr() {
  std::time_t tt = std::time(nullptr);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return gofmt::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min, tm.tm_sec);
}

namespace {
// Set during static initialisation, so it marks program start and not the first call of NowText.
const auto kProcessStart = std::chrono::steady_clock::now();
}  // namespace

std::string NowText() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::int64_t mono = duration_cast<nanoseconds>(steady_clock::now() - kProcessStart).count();
  const std::int64_t ns = duration_cast<nanoseconds>(now.time_since_epoch()).count();
  std::time_t tt = static_cast<std::time_t>(ns / 1000000000);
  std::int64_t frac = ns % 1000000000;
  // Division truncates toward zero, so before 1970 the remainder is negative: -1 ns gives second 0
  // and fraction -1, which becomes second -1 and fraction 999999999.
  if (frac < 0) frac += 1000000000, --tt;
  std::tm tm{};
  localtime_r(&tt, &tm);
  std::string out = gofmt::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                   tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    std::string digits = gofmt::Sprintf("%09d", frac);
    // A fraction of 120000000 becomes "12". The test for zero above ensures that a digit remains.
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  const long off = tm.tm_gmtoff;
  const long aoff = off < 0 ? -off : off;
  // The sign is split off first so that both parts stay positive: -12600 seconds gives 3 and 30,
  // printed as "-0330".
  out += gofmt::Sprintf(" %s%02d%02d", off < 0 ? "-" : "+", aoff / 3600, aoff / 60 % 60);
  // Go names a zone without an abbreviation by its offset.
  std::string zone = tm.tm_zone != nullptr ? tm.tm_zone : "";
  if (zone.empty()) zone = gofmt::Sprintf("%s%02d%02d", off < 0 ? "-" : "+", aoff / 3600, aoff / 60 % 60);
  out += " " + zone;
  out += gofmt::Sprintf(" m=+%d.%09d", mono / 1000000000, mono % 1000000000);
  return out;
}

std::int64_t GetTimeStamp() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tidedeck::common
