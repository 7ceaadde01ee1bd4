/*
 * Turns a formatted message into one dated line and writes it to standard output and, when one is
 * open, a log file, each with its own minimum level. The free functions of the header reach the
 * process-wide logger through Current(), and doPrintf builds the lines that two LineWriter objects
 * put out. Replacing the whole logger (Export) and replacing just its file (SwapFile) are separate
 * paths with separate locks, so either may happen while other threads are logging.
 */
#include "base/log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "base/utils/utf8.h"

namespace tidedeck::log {
namespace {

// localtime_r fills the caller's own struct, so threads do not share the static buffer that
// localtime uses.
std::tm LocalTime(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

// A write may take just part of the data, so the loop goes on with the remainder. An interrupted
// call is repeated; another error drops the rest without a report to the caller.
void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Opens the log file for the current time; no directory, no file.
std::unique_ptr<LineWriter> createFileLogger(std::string_view dir, int level) {
  if (dir.empty()) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir), ec);
  std::tm tm = LocalTime(detail::Now());
  // The level picks how often the name changes: 7 March 2025 at 14:05 gives "2025030714.log" at
  // debug and "20250307.log" at the other levels. The name is fixed here, so a new hour or day has
  // no effect until SwapFile runs.
  std::string name =
      level == debugLevel
          ? gofmt::Sprintf("%d%02d%02d%02d.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour)
          : gofmt::Sprintf("%d%02d%02d.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  WriteAll(STDOUT_FILENO, gofmt::Sprintf("createFileLogger pathName=%s fileName=%s level=%d\n", dir, name, level));
  std::string path = std::string(dir) + "/" + name;
  // O_APPEND lets a restart within the same hour or day continue the existing file, and O_CLOEXEC
  // keeps the descriptor out of programs the process executes.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<LineWriter>(fd, true);
}

std::mutex g_clock_mu;
detail::Clock g_clock;

// A plain pointer for a lock-free read in Current(); the owning reference sits in Installed().
std::atomic<Logger*> g_current{nullptr};
std::mutex g_export_mu;
// Loggers replaced by Export stay alive: a task may still be writing through one.
// Never destroyed, as worker threads may still log while static objects go away at exit.
std::vector<std::shared_ptr<Logger>>& Installed() {
  static auto* v = new std::vector<std::shared_ptr<Logger>>();
  return *v;
}

}  // namespace

namespace detail {
void SetClock(Clock clock) {
  std::lock_guard lk(g_clock_mu);
  g_clock = std::move(clock);
}
std::chrono::system_clock::time_point Now() {
  {
    std::lock_guard lk(g_clock_mu);
    // The replacement clock runs under g_clock_mu, which is not recursive, so it must not call
    // Now() or SetClock() itself.
    if (g_clock) return g_clock();
  }
  return std::chrono::system_clock::now();
}
}  // namespace detail

int getLevelByString(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "debug") return debugLevel;
  if (lower == "release") return releaseLevel;
  if (lower == "error") return errorLevel;
  if (lower == "fatal") return fatalLevel;
  return debugLevel;
}

std::string getTimeHeaser(std::chrono::system_clock::time_point t) {
  std::tm tm = LocalTime(t);
  return gofmt::Sprintf("%02d-%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string Bounded(std::string_view text) {
  if (text.size() <= kBoundedTextBytes) return std::string(text);
  // Whole sequences only; an invalid byte counts as one of its own.
  std::size_t cut = 0;
  for (;;) {
    std::size_t len = 1;
    utils::DecodeRune(text, cut, len);
    // Stops before the sequence that would pass the limit: with cut at 1023, a two-byte character
    // would end at 1025, so 1023 bytes are kept. The text is longer than the limit here, so there
    // is still a byte to decode at cut.
    if (cut + len > kBoundedTextBytes) break;
    cut += len;
  }
  std::string out(text.substr(0, cut));
  out += "...(";
  out += std::to_string(text.size());
  out += " bytes)";
  return out;
}

LineWriter::~LineWriter() {
  // The console writer does not own its descriptor, so destroying a logger leaves standard output
  // open.
  if (owns_ && fd_ >= 0) ::close(fd_);
}

void LineWriter::WriteLine(std::string line) {
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lk(mu_);
  WriteAll(fd_, line);
}

Logger::Logger(int console_level, int file_level)
    : console_level_(console_level),
      console_Logger_(STDOUT_FILENO, false),
      console_colour_(::isatty(STDOUT_FILENO) == 1),
      file_level_(file_level) {}

Logger::~Logger() = default;

std::pair<std::shared_ptr<Logger>, ::tidedeck::Error> Logger::New(std::string_view console_level, std::string_view file_level,
                                                      std::string_view log_dir, int /*flag*/) {
  auto logger = std::make_shared<Logger>(getLevelByString(console_level), getLevelByString(file_level));
  logger->file_Logger_ = createFileLogger(log_dir, logger->file_level_);
  return {logger, tidedeck::Error()};
}

void Logger::SwapFile(std::string_view log_dir) {
  // The file is opened before the lock is taken, so writers do not wait for the disk. If opening
  // fails, fresh is null and the swap ends file logging until a later swap succeeds.
  auto fresh = createFileLogger(log_dir, file_level_);
  std::unique_lock lk(file_mu_);
  file_Logger_.swap(fresh);
  // The old writer closes its file here, after no writer can reach it any more.
}

void Logger::doPrintf(std::string_view color, int level, std::string_view tag, std::string_view text) {
  std::string header = getTimeHeaser(detail::Now());
  if (level >= console_level_) {
    std::string line;
    // The 5 covers the four spaces of the coloured form and the line end that WriteLine adds.
    line.reserve(header.size() + color.size() + tag.size() + kColorReset.size() + text.size() + 5);
    if (console_colour_) {
      line.append(header).append(" ").append(color).append(" ").append(tag).append(" ");
      line.append(kColorReset).append(" ").append(text);
    } else {
      line.append(header).append(" ").append(tag).append(" ").append(text);
    }
    console_Logger_.WriteLine(std::move(line));
  }
  if (level >= file_level_) {
    // Shared, as writers only need file_Logger_ to stay in place; LineWriter's own mutex orders
    // their lines.
    std::shared_lock lk(file_mu_);
    if (file_Logger_) {
      std::string line;
      line.reserve(header.size() + tag.size() + text.size() + 1);
      line.append(header).append(tag).append(text);
      file_Logger_->WriteLine(std::move(line));
    }
  }
}

// _Exit skips static destructors and exit handlers, so threads still running do not meet destroyed
// objects. Lines go out through write() directly, so no buffer needs flushing.
void Logger::Exit() { std::_Exit(1); }

Logger& Current() {
  Logger* l = g_current.load(std::memory_order_acquire);
  if (l != nullptr) return *l;
  std::lock_guard lk(g_export_mu);
  // Checked again under the lock, as another thread may have installed a logger since the first
  // load; otherwise two defaults could be built.
  l = g_current.load(std::memory_order_acquire);
  if (l == nullptr) {
    auto first = Logger::New("debug", "debug", "").first;
    Installed().push_back(first);
    l = first.get();
    g_current.store(l, std::memory_order_release);
  }
  return *l;
}

void Export(std::shared_ptr<Logger> logger) {
  if (!logger) return;
  std::lock_guard lk(g_export_mu);
  // Ownership is stored before the pointer is published, so a thread that loads it finds a live
  // logger.
  Installed().push_back(logger);
  g_current.store(logger.get(), std::memory_order_release);
}

void RecreateFileLog(std::string_view log_dir, int /*flag*/) { Current().SwapFile(log_dir); }

}  // namespace tidedeck::log
