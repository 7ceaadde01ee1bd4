#pragma once
// The process-wide levelled logger: console lines (with colour codes when standard output is a
// terminal) and, when a log directory is set, a daily (or, at file level debug, hourly) log file.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/utils/error.h"
#include "base/utils/gofmt.h"

namespace tidedeck::log {

enum Level : int { debugLevel = 0, releaseLevel = 1, errorLevel = 2, fatalLevel = 3 };

inline constexpr std::string_view kColorDebug = "\033[0m";
inline constexpr std::string_view kColorRelease = "\033[97;46m";
inline constexpr std::string_view kColorError = "\033[97;41m";
inline constexpr std::string_view kColorFatal = "\033[97;45m";
inline constexpr std::string_view kColorReset = "\033[0m";

// "debug", "release", "error", "fatal" in any case; anything else is debug.
int getLevelByString(std::string_view name);

// Local time as "%02d-%02d %02d:%02d:%02d" (month, day, hours, minutes, seconds).
std::string getTimeHeaser(std::chrono::system_clock::time_point t);

// Writes whole lines to one descriptor, one write call each, never interleaved.
class LineWriter {
 public:
  explicit LineWriter(int fd, bool owns_fd) : fd_(fd), owns_(owns_fd) {}
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // Appends a line end when the text lacks one.
  void WriteLine(std::string line);

 private:
  std::mutex mu_;
  int fd_;
  bool owns_;
};

class Logger {
 public:
  // Builds a logger writing to standard output and, with a log directory, to its dated file
  // (a directory or file that cannot be made just leaves the file out). The error is always
  // nil; the flag is not used.
  static std::pair<std::shared_ptr<Logger>, ::tidedeck::Error> New(std::string_view console_level,
                                                       std::string_view file_level,
                                                       std::string_view log_dir, int flag = 0);

  template <class... A>
  void Debug(std::string_view format, const A&... args) {
    if (Enabled(debugLevel)) doPrintf(kColorDebug, debugLevel, "[D]", gofmt::Sprintf(format, args...));
  }
  template <class... A>
  void Release(std::string_view format, const A&... args) {
    if (Enabled(releaseLevel)) doPrintf(kColorRelease, releaseLevel, "[R]", gofmt::Sprintf(format, args...));
  }
  template <class... A>
  void Error(std::string_view format, const A&... args) {
    if (Enabled(errorLevel)) doPrintf(kColorError, errorLevel, "[E]", gofmt::Sprintf(format, args...));
  }
  // Writes the line, then ends the process with exit status 1.
  template <class... A>
  [[noreturn]] void Fatal(std::string_view format, const A&... args) {
    doPrintf(kColorFatal, fatalLevel, "[F]", gofmt::Sprintf(format, args...));
    Exit();
  }
  // A debug line in the caller's console colour.
  template <class... A>
  void Color(std::string_view color, std::string_view format, const A&... args) {
    if (Enabled(debugLevel)) doPrintf(color, debugLevel, "[D]", gofmt::Sprintf(format, args...));
  }

  // True when a line of this level goes anywhere.
  bool Enabled(int level) const noexcept { return level >= console_level_ || level >= file_level_; }
  int ConsoleLevel() const noexcept { return console_level_; }
  int FileLevel() const noexcept { return file_level_; }

  // Opens the file for the current time and swaps it in; used by RecreateFileLog.
  void SwapFile(std::string_view log_dir);

  Logger(int console_level, int file_level);
  ~Logger();

 private:
  void doPrintf(std::string_view color, int level, std::string_view tag, std::string_view text);
  [[noreturn]] static void Exit();

  const int console_level_;
  LineWriter console_Logger_;
  // Colour codes only for a terminal: under a service manager, in a pipe or a file they would
  // stay in the text.
  const bool console_colour_;
  const int file_level_;
  std::unique_ptr<LineWriter> file_Logger_;  // guarded by file_mu_
  std::shared_mutex file_mu_;
};

// The process-wide logger (console only, level debug, until the settings install another).
Logger& Current();
void Export(std::shared_ptr<Logger> logger);
// Re-opens the process-wide logger's file for the current time (a new hour's name at debug level).
void RecreateFileLog(std::string_view log_dir, int flag = 0);

template <class... A>
void Debug(std::string_view format, const A&... args) {
  Current().Debug(format, args...);
}
template <class... A>
void Release(std::string_view format, const A&... args) {
  Current().Release(format, args...);
}
template <class... A>
void Error(std::string_view format, const A&... args) {
  Current().Error(format, args...);
}
template <class... A>
[[noreturn]] void Fatal(std::string_view format, const A&... args) {
  Current().Fatal(format, args...);
}
template <class... A>
void Color(std::string_view color, std::string_view format, const A&... args) {
  Current().Color(color, format, args...);
}

// The bytes of a client's text (a request's Data, a message name, an error that quotes them)
// that a log line carries at most.
inline constexpr std::size_t kBoundedTextBytes = 1024;

// A client's text as a log line may carry it: a text of up to kBoundedTextBytes bytes as it is;
// a longer one cut after its last whole UTF-8 sequence within them and followed by
// "...(N bytes)", N being the full length. A JSON text goes through
// codec::json::LoggedText instead, which blanks its secrets first.
std::string Bounded(std::string_view text);

namespace detail {
// The wall clock used for headers and file names; tests replace it.
using Clock = std::function<std::chrono::system_clock::time_point()>;
void SetClock(Clock clock);
std::chrono::system_clock::time_point Now();
}  // namespace detail

}  // namespace tidedeck::log
