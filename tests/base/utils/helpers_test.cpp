/*
 * Tests small helpers for cost reports, port probing, time, event removal and task faults. The
 * fixture installs a logger before each test; where a log line is expected, the test captures
 * standard output around the call and searches the text.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <regex>
#include <stdexcept>

#include "base/common/time.h"
#include "base/event/event.h"
#include "base/log/log.h"
#include "base/utils/task.h"
#include "base/utils/timecost.h"

namespace tidedeck {
namespace {

using namespace std::chrono_literals;

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { log::Export(log::Logger::New("debug", "fatal", "").first); }
};

// The limit is inclusive and not rounded: 199999999ns, one nanosecond short, stays silent, while
// exactly 200ms is reported.
TEST_F(HelpersTest, TimeCostThresholdIs200ms) {
  ::testing::internal::CaptureStdout();
  utils::ReportCost("client.handleMsg bankIn", 199ms);
  utils::ReportCost("client.handleMsg bankIn", 199999999ns);
  utils::ReportCost("client.handleMsg login", 200ms);
  utils::ReportCost("client.handleEvent", 2min + 3s);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("bankIn"), std::string::npos);
  EXPECT_NE(out.find(" [R] client.handleMsg login run cost 200ms\n"), std::string::npos);
  EXPECT_NE(out.find("client.handleEvent run cost 2m3s\n"), std::string::npos);
}

// The report comes when the returned object goes out of scope, also while an exception unwinds, or
// earlier when it is called. After a call, the end of the scope must not report again. The sleeps
// of 210ms are there to pass the 200ms limit.
TEST_F(HelpersTest, TimeCostEndsOnceAlsoOnException) {
  ::testing::internal::CaptureStdout();
  try {
    auto end = utils::TimeCost("client.handleMsg slow");
    std::this_thread::sleep_for(210ms);
    throw std::runtime_error("fault");
  } catch (const std::exception&) {
  }
  {
    auto end = utils::TimeCost("client.handleMsg twice");
    std::this_thread::sleep_for(210ms);
    end();
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("client.handleMsg slow run cost "), std::string::npos);
  auto first = out.find("client.handleMsg twice");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("client.handleMsg twice", first + 1), std::string::npos);
}

TEST_F(HelpersTest, CheckPortInUse) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the system pick a free one; getsockname then tells
  // which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  EXPECT_TRUE(utils::CheckPortInUse(port));
  ::close(fd);
  EXPECT_FALSE(utils::CheckPortInUse(port));
  EXPECT_FALSE(utils::CheckPortInUse(port));  // the probe itself leaves the port free
}

TEST_F(HelpersTest, TimeHelpers) {
  EXPECT_TRUE(std::regex_match(common::GetNowTimeStr(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  // The two clocks are read one after the other, so a second may tick over in between.
  EXPECT_LE(std::abs(common::GetTimeStamp() - static_cast<std::int64_t>(std::time(nullptr))), 1);
}

// Events are removed by the address they were added with, not by name. Removing queue_a empties y,
// but x still holds the event of queue_b, so one name remains. The exact counts need a registry
// that starts empty.
TEST_F(HelpersTest, RemoveAllEventByIdentity) {
  int queue_a = 0, queue_b = 0;
  event::AddEvent("x", {nullptr, "1", &queue_a});
  event::AddEvent("x", {nullptr, "2", &queue_b});
  event::AddEvent("y", {nullptr, "3", &queue_a});
  event::RemoveAllEvent(&queue_a);
  EXPECT_EQ(event::EventNameCount(), 1u);
  event::RemoveAllEvent(&queue_b);
  EXPECT_EQ(event::EventNameCount(), 0u);

  ::testing::internal::CaptureStdout();
  event::RemoveAllEvent(nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(" [R] RemoveAllEvent no obj"), std::string::npos);
}

TEST_F(HelpersTest, TaskFaultIsLoggedNotFatal) {
  boost::asio::io_context ctx;
  ::testing::internal::CaptureStdout();
  utils::Go(
      ctx.get_executor(),
      []() -> boost::asio::awaitable<void> {
        // The co_return after it is never reached, but it makes the lambda a coroutine. Without it
        // the throw would happen at the call, before Go had a task to guard.
        throw std::runtime_error("bad input");
        co_return;
      }(),
      "reader");
  // Runs the task on this thread; a fault that escaped it would come out here and fail the test.
  ctx.run();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("task reader ended by a fault: bad input"), std::string::npos);
}

}  // namespace
}  // namespace tidedeck
