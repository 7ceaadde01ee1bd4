#pragma once
// Captures the process-wide log for a test: while it lives, every line also goes to a file in
// a temporary directory, which the test reads back.
//
//   testkit::LogCapture logs;
//   ... code that logs ...
//   EXPECT_TRUE(logs.WaitFor("Subscribe error "));
//   EXPECT_EQ(logs.Count("redis.Dial failed"), 1);

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tidedeck::log {
class Logger;
}

namespace tidedeck::testkit {

class LogCapture {
 public:
  LogCapture();
  // Puts a plain console logger back and closes the capture's file.
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line written since the capture began (file form: time, tag, text).
  std::string Text() const;
  // Lines that contain needle.
  int Count(std::string_view needle) const;
  // Those lines themselves, from one reading of the log (a task may be logging meanwhile).
  std::vector<std::string> Lines(std::string_view needle) const;
  // Polls until at least count lines contain needle; false at the deadline.
  bool WaitFor(std::string_view needle, int count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  std::string dir_;
  // Kept by the log for good once exported, so its file is closed here, not by its end.
  std::shared_ptr<log::Logger> logger_;
};

}  // namespace tidedeck::testkit
