/*
 * Replaces the process-wide logger with one that writes into a fresh temporary directory, and
 * reads that directory back on demand. Text() does the reading; Count and Lines split its result
 * into lines, and WaitFor polls Count. Nothing is cached, so a query sees what has reached the
 * files by then.
 */
#include "testkit/log_capture.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/log/log.h"

namespace tidedeck::testkit {

LogCapture::LogCapture() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp overwrites the X's in place, so tmpl holds the real directory name after the call.
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tidedeck-log-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  dir_ = tmpl;
  logger_ = log::Logger::New("debug", "debug", dir_).first;
  log::Export(logger_);
}

LogCapture::~LogCapture() {
  // The replacement is exported before the old file is closed and the directory removed, so later
  // log lines already have another logger to go to.
  log::Export(log::Logger::New("debug", "debug", "").first);
  logger_->SwapFile("");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string LogCapture::Text() const {
  std::string all;
  std::error_code ec;
  // With the error_code, a directory that cannot be opened gives an empty text instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

int LogCapture::Count(std::string_view needle) const {
  std::istringstream lines(Text());
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}

std::vector<std::string> LogCapture::Lines(std::string_view needle) const {
  std::istringstream lines(Text());
  std::vector<std::string> found;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(needle) != std::string::npos) found.push_back(line);
  }
  return found;
}

bool LogCapture::WaitFor(std::string_view needle, int count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Count(needle) >= count) return true;
    // The deadline is looked at only after a failed count, so even a zero timeout gets one
    // reading.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tidedeck::testkit
