#include "base/monitor/monitor.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>

#include "testkit/log_capture.h"
#include "testkit/temp_dir.h"
#include "testkit/ws_client.h"

namespace tidedeck::monitor {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p);
  out << text;
}

// tmp/secret.txt beside tmp/logs/{20240101.log, old/x.log, "a b&<i>.log", inside.log -> 20240101.log,
// escape -> tmp}.
struct LogTree {
  testkit::TempDir tmp;
  fs::path logs = tmp.Path() / "logs";
  LogTree() {
    fs::create_directories(logs / "old");
    WriteFile(tmp.Path() / "secret.txt", "top secret");
    WriteFile(logs / "20240101.log", "01-01 10:00:00[R]<b>line</b>\n");
    WriteFile(logs / "old" / "x.log", "old line\n");
    WriteFile(logs / "a b&<i>.log", "odd name\n");
    fs::create_symlink(logs / "20240101.log", logs / "inside.log");
    fs::create_symlink(tmp.Path(), logs / "escape");
  }
};

TEST(MonitorTest, ServesOnlyTheLogDirectory) {
  LogTree tree;
  testkit::LogCapture logs;
  Server server;
  ASSERT_FALSE(server.Listen("127.0.0.1:0", tree.logs.string()));
  struct Case {
    const char* target;
    int status;
    const char* contains;      // in the body, or nullptr
    const char* content_type;  // or nullptr
  };
  const Case cases[] = {
      {"/logs/", 200, "<a href=\"20240101.log\">20240101.log</a>", "text/html; charset=utf-8"},
      {"/logs/20240101.log", 200, "<b>line</b>", "text/plain; charset=utf-8"},
      {"/logs/old/x.log", 200, "old line", "text/plain; charset=utf-8"},
      {"/logs/inside.log", 200, "<b>line</b>", "text/plain; charset=utf-8"},
      {"/logs/old/", 200, "<a href=\"x.log\">x.log</a>", "text/html; charset=utf-8"},
      {"/logs/old", 301, nullptr, nullptr},
      {"/logs", 301, nullptr, nullptr},
      {"/logs/../secret.txt", 404, nullptr, nullptr},
      {"/logs/%2e%2e/secret.txt", 404, nullptr, nullptr},
      {"/logs/old/../../secret.txt", 404, nullptr, nullptr},
      {"/logs/..%2fsecret.txt", 404, nullptr, nullptr},
      {"/logs//etc/passwd", 404, nullptr, nullptr},
      {"/logs/escape/secret.txt", 404, nullptr, nullptr},
      {"/logs/escape/", 404, nullptr, nullptr},
      {"/logs/missing.log", 404, "404 page not found", nullptr},
      {"/", 404, "404 page not found", nullptr},
      {"/debug/pprof/", 404, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto [reply, err] = testkit::HTTPRequest("127.0.0.1", server.Port(), "GET", c.target);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(reply.status, c.status);
    if (c.contains) {
      EXPECT_NE(reply.body.find(c.contains), std::string::npos) << reply.body;
    }
    if (c.content_type) {
      EXPECT_EQ(reply.headers["content-type"], c.content_type);
    }
    EXPECT_EQ(reply.body.find("top secret"), std::string::npos);
    EXPECT_EQ(reply.headers["x-content-type-options"], "nosniff");
  }
  auto [listing, err] = testkit::HTTPRequest("127.0.0.1", server.Port(), "GET", "/logs/");
  EXPECT_NE(listing.body.find("<a href=\"old/\">old/</a>"), std::string::npos);
  EXPECT_NE(listing.body.find("<a href=\"a%20b%26%3Ci%3E.log\">a b&amp;&lt;i&gt;.log</a>"), std::string::npos)
      << listing.body;
  EXPECT_EQ(listing.body.find("escape"), std::string::npos) << "a link that leaves the directory is listed";
  auto [moved, merr] = testkit::HTTPRequest("127.0.0.1", server.Port(), "GET", "/logs/old");
  EXPECT_EQ(moved.headers["location"], "/logs/old/");
  // HEAD of a file: its length, no body.
  auto [head, herr] = testkit::HTTPRequest("127.0.0.1", server.Port(), "HEAD", "/logs/20240101.log");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "29");
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(logs.Count("[HTTP]"), 0) << "the monitor writes no request lines";
}

TEST(MonitorTest, DiagnosticPageWithRegisteredFigures) {
  SetGauge("test_sessions", [] { return std::int64_t{42}; });
  Server server;
  ASSERT_FALSE(server.Listen("127.0.0.1:0", ""));
  auto [reply, err] = testkit::HTTPRequest("127.0.0.1", server.Port(), "GET", "/debug/vars");
  ASSERT_FALSE(err);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.headers["content-type"], "application/json; charset=utf-8");
  auto page = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(page.at("test_sessions").as_int64(), 42);
  EXPECT_GT(page.at("rss_bytes").as_int64(), 0);
  EXPECT_GE(page.at("threads").as_int64(), 1);
  EXPECT_GE(page.at("uptime_seconds").as_int64(), 0);
  RemoveGauge("test_sessions");
  auto [again, aerr] = testkit::HTTPRequest("127.0.0.1", server.Port(), "GET", "/debug/vars");
  EXPECT_FALSE(boost::json::parse(again.body).as_object().contains("test_sessions"));

  // Without a log directory there are no log pages, and only GET and HEAD are served.
  EXPECT_EQ(testkit::HTTPRequest("127.0.0.1", server.Port(), "GET", "/logs/").first.status, 404);
  EXPECT_EQ(testkit::HTTPRequest("127.0.0.1", server.Port(), "POST", "/debug/vars").first.status, 405);
  auto [head, herr] = testkit::HTTPRequest("127.0.0.1", server.Port(), "HEAD", "/debug/vars");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
}

TEST(MonitorTest, ListenFailureIsAnError) {
  Server first;
  ASSERT_FALSE(first.Listen("127.0.0.1:0", ""));
  Server second;
  Error err = second.Listen("127.0.0.1:" + std::to_string(first.Port()), "");
  EXPECT_NE(err.Message().find("bind"), std::string::npos) << err.Message();
}

}  // namespace
}  // namespace tidedeck::monitor
