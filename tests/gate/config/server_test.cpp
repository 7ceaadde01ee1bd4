/*
 * Checks how the hall's server settings are read, checked and put into force. ReadServer fills a
 * record from a file, CheckServer refuses one that lacks a required key, and LoadServer either
 * publishes the settings with their logger or ends the process with the error. The published
 * settings, the log clock and the exported logger are shared by the whole process, so the fixture
 * resets them after each test. Tests that fix the time do so before LoadServer, because the log
 * file's name is taken from the clock.
 */
#include "gate/config/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "base/log/log.h"
#include "gate/config/config_test_util.h"
#include "gate/config/hall.h"
#include "testkit/local_time.h"

namespace tidedeck::config {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::LocalAt;
using testing::ReadText;
using testing::TempDir;

// The keys a hall cannot start without, as a settings file's first members.
constexpr const char* kRunnable = R"("ServerPort":8200,"ChannelUrl":"127.0.0.1:6379",)";

// Each test starts from a default published record and has its own directory for settings and log
// files.
class ServerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetServer(Server{}); }
  void TearDown() override {
    // The test's clock is taken out first, so the logger exported next does not run on a fixed
    // time. That logger has no path and replaces one that may write into dir_, which is removed
    // after TearDown.
    log::detail::SetClock(nullptr);
    log::Export(log::Logger::New("debug", "debug", "").first);
    SetServer(Server{});
  }
  TempDir dir_;
};

TEST_F(ServerSettingsTest, KeysWithoutCaseMissingKeysAndDefaults) {
  Server s;
  // An Error that tests false means success. The keys differ in case from the fields, and the
  // nested "Unknown" member is passed over without an error.
  ASSERT_FALSE(ReadServer(dir_.Write("a.json", R"({"loglevel":"Release","FILELEVEL":"error","ServerIP":"10.0.0.5",
      "serverport":8200,"CertFile":"c.pem","KeyFile":"k.pem","MaxConnNum":5,"ChannelUrl":"127.0.0.1:6379",
      "ChannelPassword":"pw","RedisDB":3,"IsChipRoom":-1,"TestPay":true,"VersionID":7,"Unknown":{"x":[1]}})"),
                          s));
  EXPECT_EQ(s.LogLevel, "Release");
  EXPECT_EQ(s.FileLevel, "error");
  EXPECT_EQ(s.LogPath, "");
  EXPECT_EQ(s.ServerIP, "10.0.0.5");
  EXPECT_EQ(s.ServerPort, 8200);
  EXPECT_EQ(s.CertFile, "c.pem");
  EXPECT_EQ(s.KeyFile, "k.pem");
  EXPECT_EQ(s.MaxConnNum, 5);
  EXPECT_EQ(s.ChannelUrl, "127.0.0.1:6379");
  EXPECT_EQ(s.ChannelPassword, "pw");
  EXPECT_EQ(s.RedisDB, 3);
  EXPECT_EQ(s.IsChipRoom, -1);
  EXPECT_TRUE(s.TestPay);
  EXPECT_EQ(s.VersionID, 7);
  EXPECT_EQ(s.MonitorPort, 8600);  // missing: 8600
  EXPECT_EQ(s.LastHour, 0);
  EXPECT_EQ(s.ServiceAddr, "");
  EXPECT_EQ(s.ServiceBasePath, "/services");
  EXPECT_EQ(s.PartnerApiBase, "");
  EXPECT_EQ(s.ChatRoomGameIcon, "");
  EXPECT_EQ(s.TrustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_TRUE(s.SlotConfigAdmins.empty());

  // This text has no ServerPort and still reads without error: required keys are CheckServer's
  // concern. The given TrustedProxies replace the two default addresses instead of joining them.
  Server t;
  ASSERT_FALSE(ReadServer(dir_.Write("b.json", R"({"MonitorPort":9100,"ServiceBasePath":"/prod","PartnerApiBase":
      "http://127.0.0.1:9/api/","ChatRoomGameIcon":"http://127.0.0.1:9/i.png","TrustedProxies":["10.1.1.1"],
      "SlotConfigAdmins":[1001,1002]})"),
                          t));
  EXPECT_EQ(t.MonitorPort, 9100);
  EXPECT_EQ(t.ServiceBasePath, "/prod");
  EXPECT_EQ(t.PartnerApiBase, "http://127.0.0.1:9/api/");
  EXPECT_EQ(t.ChatRoomGameIcon, "http://127.0.0.1:9/i.png");
  EXPECT_EQ(t.TrustedProxies, (std::vector<std::string>{"10.1.1.1"}));
  EXPECT_EQ(t.SlotConfigAdmins, (std::vector<std::int64_t>{1001, 1002}));
}

TEST_F(ServerSettingsTest, FailuresNameTheFileButNothingOfItsText) {
  const std::string missing = dir_.Join("missing.json");
  // A directory can be opened for reading on Linux and fails only when read, hence "read" in its
  // message where the missing file has "open". In the mistyped case the marker text is also the
  // offending value itself, so an error that quoted it would be caught.
  const struct {
    std::string path;
    std::string want;  // the error starts with this
  } cases[] = {
      {missing, "read config failed " + missing + " open " + missing + ": no such file or directory"},
      {dir_.Path().string(), "read config failed " + dir_.Path().string() + " read " + dir_.Path().string() +
                                 ": is a directory"},
      {dir_.Write("empty.json", ""), "Unmarshal config failed " + dir_.Join("empty.json") + " err:"},
      {dir_.Write("syntax.json", R"({"ChannelPassword":"pw-secret-1",)"),
       "Unmarshal config failed " + dir_.Join("syntax.json") + " err:"},
      {dir_.Write("type.json", R"({"ChannelPassword":"pw-secret-1","ServerPort":"pw-secret-2"})"),
       "Unmarshal config failed " + dir_.Join("type.json") + " err:"},
      {dir_.Write("array.json", R"(["pw-secret-1"])"), "Unmarshal config failed " + dir_.Join("array.json") + " err:"},
  };
  for (const auto& c : cases) {
    Server s;
    // No case file holds 77, so the value shows whether a failed read touched the caller's record.
    s.ServerPort = 77;
    Error err = ReadServer(c.path, s);
    ASSERT_TRUE(err) << c.path;
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // decoder's detail after "err:" may vary.
    EXPECT_EQ(err.Message().rfind(c.want, 0), 0u) << err.Message();
    EXPECT_THAT(err.Message(), Not(HasSubstr("pw-secret"))) << c.path;
    EXPECT_EQ(s.ServerPort, 77) << "the record is left as it was";
  }
}

TEST_F(ServerSettingsTest, LoadFailureEndsTheProcessWithStatus1) {
  const std::string missing = dir_.Join("missing.json");
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
  // pattern is matched against the child's standard error, and its anchors demand one timestamped
  // line and nothing else.
  EXPECT_EXIT(LoadServer(missing), ::testing::ExitedWithCode(1),
              ::testing::ContainsRegex("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} read config failed " +
                                       missing + " open " + missing + ": no such file or directory\n$"));
  const std::string bad = dir_.Write("bad.json", R"({"ChannelPassword":"pw-secret","RedisDB":"pw-secret"})");
  EXPECT_EXIT(LoadServer(bad), ::testing::ExitedWithCode(1),
              AllOf(HasSubstr(" Unmarshal config failed " + bad + " err:"), Not(HasSubstr("pw-secret"))));
}

// A file that decodes but lacks a key the hall cannot run without ends the start-up the same way,
// with a line that names the key; a hall started on a random port or without Redis would look
// healthy while nobody can reach it.
TEST_F(ServerSettingsTest, WithoutServerPortOrChannelUrlTheLoadEndsWithStatus1) {
  // A port of 0 and an empty address count as missing, just like absent keys. When both are
  // lacking, as in the text with only LogLevel, the port is the one named.
  const struct {
    const char* text;
    const char* key;  // the key the line names; nullptr: the file is fine
  } cases[] = {
      {R"({"ChannelUrl":"127.0.0.1:6379"})", "ServerPort"},
      {R"({"ServerPort":0,"ChannelUrl":"127.0.0.1:6379"})", "ServerPort"},
      {R"({"serverport":8100})", "ChannelUrl"},
      {R"({"ServerPort":8100,"ChannelUrl":"","ChannelPassword":"pw-secret"})", "ChannelUrl"},
      {R"({"LogLevel":"release"})", "ServerPort"},
      {R"({"SERVERPORT":8100,"channelurl":"127.0.0.1:6379"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir_.Write("k.json", c.text);
    Server s;
    // Reading must succeed for each text, so that the refusal is known to come from CheckServer.
    ASSERT_FALSE(ReadServer(path, s));
    Error err = CheckServer(path, s);
    if (!c.key) {
      EXPECT_FALSE(err) << err.Message();
      // LoadServer would not exit on a good file, so the exit check below is skipped for it.
      continue;
    }
    const std::string want = "Check config failed " + path + ": " + c.key + " is missing";
    EXPECT_EQ(err.Message().rfind(want, 0), 0u) << err.Message();
    EXPECT_EXIT(LoadServer(path), ::testing::ExitedWithCode(1),
                AllOf(ContainsRegex("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} " + want), Not(HasSubstr("pw-secret"))));
  }
}

// The example of deploy/ starts a hall as it is: the players' port, a monitor port that an
// unprivileged user may bind (ServerPort + 100), Redis on loopback, and release-level daily log
// files in "log/tidedeck", the directory of deploy/tidedeck-logs.conf's retention rule.
TEST_F(ServerSettingsTest, TheShippedExampleStartsAHall) {
  const std::string path = std::string(TIDEDECK_SOURCE_DIR) + "/deploy/tideconf/tidedeckserver.json";
  Server s;
  ASSERT_FALSE(ReadServer(path, s));
  EXPECT_FALSE(CheckServer(path, s));
  // With the offset of 100, these two bounds allow a ServerPort from 924 to 65435.
  EXPECT_GE(s.ServerPort + 100, 1024);
  EXPECT_LE(s.ServerPort + 100, 65535);
  EXPECT_EQ(s.ChannelUrl.rfind("127.0.0.1:", 0), 0u) << s.ChannelUrl;
  EXPECT_EQ(s.LogPath, "log/tidedeck");
  EXPECT_EQ(s.LogLevel, "release");
  EXPECT_EQ(s.FileLevel, "release");
  const std::string retention = ReadText(std::string(TIDEDECK_SOURCE_DIR) + "/deploy/tidedeck-logs.conf");
  // The trailing space makes the path end there, so a rule for a longer name such as
  // "log/tidedeck2" does not match.
  EXPECT_THAT(retention, HasSubstr("/var/lib/tidedeck/" + s.LogPath + " "));
}

TEST_F(ServerSettingsTest, LoadPublishesTheSettingsAndInstallsTheirLogger) {
  // The clock is fixed before loading because both the file name 20260307.log and the line's time
  // stamp come from it.
  log::detail::SetClock([] { return LocalAt(2026, 3, 7, 9, 5, 1); });
  const std::string logs = dir_.Join("logs");
  ::testing::internal::CaptureStdout();
  LoadServer(dir_.Write("s.json", R"({"LogLevel":"error","FileLevel":"release","LogPath":")" + logs +
                                      R"(","ServerPort":8200,"ChannelUrl":"127.0.0.1:6379","MonitorPort":0})"));
  // The debug line is below both levels and appears nowhere. The release line passes the file's
  // level but not the console's "error", so it is found in the file alone.
  log::Debug("dropped");
  log::Release("to the file %d", 1);
  std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(out, "createFileLogger pathName=" + logs + " fileName=20260307.log level=1\n");
  EXPECT_EQ(ReadText(logs + "/20260307.log"), "03-07 09:05:01[R]to the file 1\n");
  auto server = GetServer();
  EXPECT_EQ(server->ServerPort, 8200);
  // The file gives MonitorPort as 0, and the published record holds 8600, the same as for a
  // missing key.
  EXPECT_EQ(server->MonitorPort, 8600);
  EXPECT_EQ(server->LogPath, logs);
}

// Without LogPath: a console-only logger, and the log-hour check leaves everything alone.
TEST_F(ServerSettingsTest, WithoutLogPathNoFileAndNoHourChecks) {
  log::detail::SetClock([] { return LocalAt(2026, 3, 7, 11, 0, 0); });
  ::testing::internal::CaptureStdout();
  // kRunnable supplies the port and address without which LoadServer would end the process. The
  // leading std::string is needed because two character pointers cannot be joined with +.
  LoadServer(dir_.Write("s.json", std::string("{") + kRunnable + R"("LogLevel":"debug","FileLevel":"debug"})"));
  doRefreshLogFile();
  log::Release("console only");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, Not(HasSubstr("createFileLogger")));
  EXPECT_THAT(out, HasSubstr("console only"));
  // The clock stands at 11, so a LastHour of 0 shows that neither the load nor the check recorded
  // an hour.
  EXPECT_EQ(GetServer()->LastHour, 0);
  EXPECT_EQ(GetServer()->MonitorPort, 8600);
}

// File level debug: the check that first falls into a new hour moves to that hour's file;
// checks within the same hour do nothing to the file.
TEST_F(ServerSettingsTest, HourlyFileReopenedWhenTheHourChanges) {
  // The clock function shares ownership of the time, because it stays installed until TearDown,
  // when the test's locals are already gone.
  auto now = std::make_shared<std::atomic<std::int64_t>>(0);
  log::detail::SetClock([now] { return std::chrono::system_clock::time_point(std::chrono::seconds(now->load())); });
  // Dividing the duration by one second gives a plain count, which the clock function turns back
  // into a time point.
  auto at = [&](int h, int m, int s) { now->store(LocalAt(2026, 3, 7, h, m, s).time_since_epoch() / std::chrono::seconds(1)); };
  const std::string logs = dir_.Join("logs");

  at(10, 50, 0);
  ::testing::internal::CaptureStdout();
  // The console level "fatal" keeps the release lines out of the captured output, leaving only the
  // lines about opened files.
  LoadServer(dir_.Write("s.json", std::string("{") + kRunnable + R"("LogLevel":"fatal","FileLevel":"debug","LogPath":")" +
                                      logs + R"("})"));
  EXPECT_EQ(GetServer()->LastHour, 10);  // the hour of the file just opened
  doRefreshLogFile();  // the first check of that hour leaves it: "createFileLogger" once at start
  at(10, 55, 0);
  doRefreshLogFile();
  // The last second of the hour still belongs to the file 2026030710.log.
  at(10, 59, 59);
  log::Release("before");
  at(11, 0, 1);
  // Hour 11 differs from the recorded 10, so this check opens the new file and the next line goes
  // there.
  doRefreshLogFile();
  log::Release("after");
  at(11, 5, 0);
  doRefreshLogFile();
  std::string out = ::testing::internal::GetCapturedStdout();

  const std::string opened10 = "createFileLogger pathName=" + logs + " fileName=2026030710.log level=0\n";
  const std::string opened11 = "createFileLogger pathName=" + logs + " fileName=2026030711.log level=0\n";
  // Comparing the whole output proves that there were just two openings: one by LoadServer and one
  // among the four checks.
  EXPECT_EQ(out, opened10 + opened11);
  EXPECT_EQ(ReadText(logs + "/2026030710.log"), "03-07 10:59:59[R]before\n");
  EXPECT_EQ(ReadText(logs + "/2026030711.log"), "03-07 11:00:01[R]after\n");
  EXPECT_EQ(GetServer()->LastHour, 11);
}

}  // namespace
}  // namespace tidedeck::config
