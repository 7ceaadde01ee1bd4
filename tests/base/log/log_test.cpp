/*
 * Tests a logger that formats lines for stdout and for a dated file, mostly by comparing the
 * output with exact text. A replaceable clock fixes time stamps and file names, and a fixture
 * gives each of its tests a directory of its own. Further tests swap the file under running
 * writers, let a fatal line end a child process, and log through the package-level functions. The
 * last one checks how a long text is cut to a byte limit.
 */
#include "base/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "testkit/local_time.h"

namespace tidedeck::log {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing log shows up as a mismatch
// in the caller's comparison.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using testkit::LocalAt;

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs side by side out of each other's directory. The logger
    // has to create it, since SetUp just removes leftovers.
    dir_ = fs::temp_directory_path() / ("tidedeck-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override {
    // The clock is shared by the whole process, and a test's clock may refer to a local of that
    // test, so it must not stay installed.
    detail::SetClock(nullptr);
    fs::remove_all(dir_);
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    // Iterating over a missing directory would throw. Tests without a log file rely on getting an
    // empty list here.
    if (fs::exists(dir_))
      for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path());
    // Directory order is unspecified. The names are digits from year down to hour, so sorting them
    // also puts them in time order.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST_F(LoggerTest, LevelNames) {
  // Case does not matter, but the match is otherwise exact: "fatal " with its trailing space falls
  // back to 0, like an unknown or empty name.
  const std::pair<const char*, int> cases[] = {{"debug", 0},   {"RELEASE", 1}, {"Error", 2}, {"fAtAl", 3},
                                               {"verbose", 0}, {"", 0},        {"fatal ", 0}};
  for (auto [name, want] : cases) EXPECT_EQ(getLevelByString(name), want) << name;
}

TEST_F(LoggerTest, ConsoleAndFileLinesAndRouting) {
  detail::SetClock([] { return LocalAt(2026, 3, 7, 9, 5, 1); });
  ::testing::internal::CaptureStdout();
  // The first level is the console's and the second the file's. With "error" and "release", a
  // debug line goes nowhere, a release line goes to the file and an error goes to both. Capture
  // starts earlier because creating the logger already prints a line.
  auto logger = Logger::New("error", "release", dir_.string()).first;
  logger->Debug("dropped %d", 1);
  logger->Release("to file %v", "only");
  logger->Error("both %v", 2.5);
  // A coloured line counts as debug, so neither output takes it here.
  logger->Color("\033[92m", "green %v", 1);
  // The text brings its own newline, and the file must still hold just one.
  logger->Release("ends with newline\n");
  std::string out = ::testing::internal::GetCapturedStdout();

  // The console puts spaces around the level tag; the file format has none.
  EXPECT_EQ(out,
            "createFileLogger pathName=" + dir_.string() + " fileName=20260307.log level=1\n"
            "03-07 09:05:01 [E] both 2.5\n");
  EXPECT_EQ(ReadFile(dir_ / "20260307.log"),
            "03-07 09:05:01[R]to file only\n"
            "03-07 09:05:01[E]both 2.5\n"
            "03-07 09:05:01[R]ends with newline\n");
}

// The console lines of each level: with colour codes on a terminal (a pseudo-terminal here),
// plain anywhere else (a file, a pipe, the journal), where the codes would stay in the text.
TEST_F(LoggerTest, ConsoleFormatPerLevelColouredOnlyOnATerminal) {
  detail::SetClock([] { return LocalAt(2026, 12, 31, 23, 59, 58); });
  auto write_all = [](Logger& logger) {
    logger.Debug("d");
    logger.Release("r");
    logger.Error("e");
    logger.Color("\033[93m", "c");
  };
  ::testing::internal::CaptureStdout();
  // An empty directory name means no log file, which the last check of this test relies on.
  write_all(*Logger::New("debug", "debug", "").first);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "12-31 23:59:58 [D] d\n"
            "12-31 23:59:58 [R] r\n"
            "12-31 23:59:58 [E] e\n"
            "12-31 23:59:58 [D] c\n");

  // What is written to the terminal side can be read back from the master. Where the system offers
  // no pseudo-terminal, the rest is skipped.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);  // no line-end translation
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
  // Text still buffered for the old stdout has to leave before the descriptor is replaced, or it
  // would end up in the terminal.
  std::fflush(stdout);
  // Keeps the real stdout so that it can be put back before the results are checked.
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(terminal, STDOUT_FILENO);
  write_all(*Logger::New("debug", "debug", "").first);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(terminal);
  const std::string want =
      "12-31 23:59:58 \033[0m [D] \033[0m d\n"
      "12-31 23:59:58 \033[97;46m [R] \033[0m r\n"
      "12-31 23:59:58 \033[97;41m [E] \033[0m e\n"
      "12-31 23:59:58 \033[93m [D] \033[0m c\n";
  std::string got;
  char buf[512];
  // A read may return part of the output, so this goes on until the expected length is reached.
  // The terminal side is closed by now, so on Linux a shortfall ends in a read error and not in a
  // hang.
  while (got.size() < want.size()) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(master);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(Files().empty());
}

TEST_F(LoggerTest, HourlyFilesAtDebugLevelMoveOnRecreate) {
  auto now = LocalAt(2026, 5, 1, 10, 59, 59);
  // The clock reads the local by reference, so assigning to now moves the logger's time.
  detail::SetClock([&now] { return now; });
  ::testing::internal::CaptureStdout();
  auto logger = Logger::New("fatal", "DEBUG", dir_.string()).first;
  logger->Debug("before");
  now = LocalAt(2026, 5, 1, 11, 0, 1);
  // The new file name comes from the clock at the swap: 10:59:59 gave 2026050110.log, and 11:00:01
  // gives 2026050111.log. At debug level the name includes the hour, at release level just the
  // day.
  logger->SwapFile(dir_.string());
  logger->Debug("after");
  ::testing::internal::GetCapturedStdout();

  auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename(), "2026050110.log");
  EXPECT_EQ(files[1].filename(), "2026050111.log");
  EXPECT_EQ(ReadFile(files[0]), "05-01 10:59:59[D]before\n");
  EXPECT_EQ(ReadFile(files[1]), "05-01 11:00:01[D]after\n");
}

TEST_F(LoggerTest, DailyFileIsReopenedAndAppended) {
  detail::SetClock([] { return LocalAt(2026, 5, 1, 10, 0, 0); });
  ::testing::internal::CaptureStdout();
  auto logger = Logger::New("fatal", "release", dir_.string()).first;
  logger->Release("one");
  // The clock has not moved, so the swap opens the same name again. The first line must survive,
  // which rules out truncating on open.
  logger->SwapFile(dir_.string());
  logger->Release("two");
  ::testing::internal::GetCapturedStdout();
  auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadFile(files[0]), "05-01 10:00:00[R]one\n05-01 10:00:00[R]two\n");
}

TEST_F(LoggerTest, NoLineIsLostWhileTheFileIsSwapped) {
  ::testing::internal::CaptureStdout();
  auto logger = Logger::New("fatal", "release", dir_.string()).first;
  constexpr int kThreads = 4, kLines = 2000;
  std::vector<std::thread> writers;
  // The thread number is captured by value, because the loop goes on changing t while the writers
  // run.
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) logger->Release("writer %d line %d", t, i);
    });
  // Swaps run on the test thread while the writers are logging, so lines meet the moment between
  // the old file and the new.
  for (int i = 0; i < 50; ++i) logger->SwapFile(dir_.string());
  for (auto& w : writers) w.join();
  ::testing::internal::GetCapturedStdout();
  std::size_t lines = 0;
  // This test uses the real clock, so a run across midnight may spread its lines over two files.
  // Summing over the files still gives 4 * 2000 = 8000.
  for (auto& f : Files()) {
    std::string text = ReadFile(f);
    lines += std::count(text.begin(), text.end(), '\n');
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(LoggerTest, UnopenableFileLeavesConsoleOnly) {
  fs::create_directories(dir_);
  // A directory where the file should be makes the open fail.
  detail::SetClock([] { return LocalAt(2026, 5, 1, 10, 0, 0); });
  // Takes the exact name the logger will derive from the fixed date.
  fs::create_directories(dir_ / "20260501.log");
  ::testing::internal::CaptureStdout();
  auto logger = Logger::New("error", "release", dir_.string()).first;
  logger->Error("still on console");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" [E] still on console\n"), std::string::npos);
}

// A fatal line is written (even at console level fatal, and with no file) and ends the process with 1.
TEST_F(LoggerTest, FatalWritesAndExitsWithOne) {
  fs::create_directories(dir_);
  // The child process redirects its own stdout to this file, and the parent reads it after the
  // child has exited. The directory must exist before that.
  fs::path captured = dir_ / "stdout.txt";
  EXPECT_EXIT(
      {
        int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        auto logger = Logger::New("fatal", "fatal", "").first;
        logger->Error("not shown");
        logger->Fatal("listen failed %v", "port 1");
      },
      ::testing::ExitedWithCode(1), "");
  std::string out = ReadFile(captured);
  EXPECT_EQ(out.find("not shown"), std::string::npos);
  EXPECT_NE(out.find(" [F] listen failed port 1\n"), std::string::npos);
  // No directory: no file besides our capture.
  EXPECT_EQ(Files().size(), 1u);
}

TEST_F(LoggerTest, ExportAndPackageLevelForms) {
  detail::SetClock([] { return LocalAt(2026, 5, 1, 10, 0, 0); });
  ::testing::internal::CaptureStdout();
  // From here on the package-level functions write through this logger.
  Export(Logger::New("release", "release", dir_.string()).first);
  Debug("hidden");
  Release("shown %d", 7);
  // The clock is unchanged, so both lines end up in the same daily file, in order.
  RecreateFileLog(dir_.string());
  Error("after swap");
  std::string out = ::testing::internal::GetCapturedStdout();
  // Replaces the exported logger with one that has no file, so later package-level lines do not go
  // to a directory that TearDown deletes.
  Export(Logger::New("debug", "debug", "").first);
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  EXPECT_NE(out.find(" [R] shown 7"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "20260501.log"), "05-01 10:00:00[R]shown 7\n05-01 10:00:00[E]after swap\n");
}

// Client texts in lines: up to 1024 bytes as they are, longer ones cut between whole UTF-8
// sequences and marked with their full length.
TEST(BoundedTest, CutsAtTheLimitBetweenWholeSequences) {
  const std::string a1023(1023, 'a');
  struct Case {
    std::string name, in, out;
  };
  // The kept part may be shorter than 1024 bytes, and the suffix gives the full input size. With
  // 1021 bytes before it, a four-byte sequence would end at 1025, so the cut falls at 1021; the
  // total is 1021 + 4 + 1 = 1026.
  const Case cases[] = {
      {"short", "hello", "hello"},
      {"empty", "", ""},
      {"at the limit", std::string(1024, 'x'), std::string(1024, 'x')},
      {"one past", std::string(1025, 'x'), std::string(1024, 'x') + "...(1025 bytes)"},
      // "é" is two bytes: at 1023..1024 it would end past the limit, so it goes whole.
      {"two-byte sequence across the limit", a1023 + "é" + std::string(10, 'b'), a1023 + "...(1035 bytes)"},
      {"two-byte sequence ending at the limit", std::string(1022, 'a') + "é" + "b",
       std::string(1022, 'a') + "é" + "...(1025 bytes)"},
      {"four-byte sequence across the limit", std::string(1021, 'a') + "\xF0\x9F\x98\x80" + "b",
       std::string(1021, 'a') + "...(1026 bytes)"},
      // Bytes that are no sequence count one each.
      {"invalid bytes", std::string(2000, '\xFF'), std::string(1024, '\xFF') + "...(2000 bytes)"},
      {"a lead byte without its tail", a1023 + "\xE4" + std::string(5, 'c'), a1023 + "\xE4...(1029 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bounded(c.in), c.out) << c.name;
  // 64 KiB of Chinese text: at most 1024 bytes of it survive, all of them whole characters.
  std::string wide;
  while (wide.size() < 65536) wide += "中";
  // The loop stops at 21846 characters, or 65538 bytes. A 342nd character would end at byte 1026,
  // so 341 are kept.
  const std::string cut = Bounded(wide);
  const std::string kept = cut.substr(0, cut.find("..."));
  EXPECT_EQ(kept.size(), 1023u);  // 341 characters of three bytes
  EXPECT_EQ(cut.substr(kept.size()), "...(" + std::to_string(wide.size()) + " bytes)");
}

}  // namespace
}  // namespace tidedeck::log
