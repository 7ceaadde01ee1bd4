#include "gate/config/hall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "backend/micros/platformconfig/platformconfig.h"
#include "gate/config/config_test_util.h"
#include "gate/config/server.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"

namespace tidedeck::config {
namespace {

namespace pc = micros::platformconfig;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

HallConfig Baseline() {
  HallConfig c;
  c.SubsidyAmount = 3000;
  c.SubsidyCoolSeconds = std::vector<std::int64_t>{10, 20};
  c.AdConfig = 5;
  c.LoginConfig = 6;
  c.SMSConfig.SMSAccessSecrect = "base-secret";
  c.ChangeNames = std::vector<ChangeNameInfo>{{1, 10}};
  return c;
}

std::vector<std::int64_t> Times(const HallConfig& c) {
  std::vector<std::int64_t> v;
  for (const auto& e : c.ChangeNames.value_or(std::vector<ChangeNameInfo>{})) v.push_back(e.Times);
  return v;
}

class HallConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.Register(pc::kService);
    harness_.Host().Reply(pc::kService, "SetConfig", "");
    SetServer(Server{});
    SetHallConfig(Baseline());
    mark_ = harness_.Host().Calls().size();
  }

  void ServiceHolds(std::string text) {
    harness_.Host().Handle<pc::Request, pc::Response>(pc::kService, "GetConfig",
                                                      [text](const pc::Request& q, pc::Response& p) {
                                                        p.Data = q.Name == kHallConfigKey ? text : "";
                                                        return Error();
                                                      });
  }

  // The values stored under "hall_config" since the test began. A round trip on the same
  // client first, so a one-way store sent before it has arrived.
  // The write-back is a one-way call, which may reach the host after a later call made on
  // another thread's connection: wait for as many writes as expected, or with none expected
  // for a probe's answer.
  std::vector<std::string> WrittenBack(std::size_t expected) {
    if (expected == 0) testkit::Await(pc::GetConfig("probe"));
    testkit::Eventually([&] { return Writes().size() >= expected; });
    return Writes();
  }

  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    auto calls = harness_.Host().Calls();
    for (std::size_t i = mark_; i < calls.size(); ++i) {
      if (calls[i].method != "SetConfig") continue;
      auto req = calls[i].Decode<pc::Request>();
      EXPECT_EQ(req.Name, kHallConfigKey);
      out.push_back(req.Value);
    }
    return out;
  }

  testkit::ServiceHarness& harness_ = testkit::ServiceHarness::Get();
  std::size_t mark_ = 0;
  TempDir dir_;
};

TEST_F(HallConfigTest, DecodesOverTheCurrentSettings) {
  auto before = GetHallConfig();
  ASSERT_TRUE(marshalData(R"({"AdBannerClosed":2,"SubsidyCoolSeconds":[9],"sms.postUrl":"http://127.0.0.1:1/sms",
      "SMS.ACCESSID":"id-1","smsfixedcode":"123456","ThirdPaymentOpen":["a","b"],
      "changeNames":[{"times":3,"gold":30},{"times":1,"gold":10},{"times":3,"gold":31},{"times":0,"gold":0}]})"));
  auto c = GetHallConfig();
  EXPECT_EQ(c->AdBannerClosed, 2);
  EXPECT_EQ(c->SubsidyCoolSeconds, (std::vector<std::int64_t>{9})) << "a list in the text replaces the old one";
  EXPECT_EQ(c->SMSConfig.SMSPostUrl, "http://127.0.0.1:1/sms");
  EXPECT_EQ(c->SMSConfig.SMSAccessID, "id-1");
  EXPECT_EQ(c->SMSFixedCode, "123456");
  EXPECT_EQ(c->ThirdPaymentOpen, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(Times(*c), (std::vector<std::int64_t>{0, 1, 3, 3}));
  EXPECT_EQ((*c->ChangeNames)[2].Gold, 30);
  EXPECT_EQ((*c->ChangeNames)[3].Gold, 31);
  // Missing keys keep their values.
  EXPECT_EQ(c->SubsidyAmount, 3000);
  EXPECT_EQ(c->AdConfig, 5);
  EXPECT_EQ(c->SMSConfig.SMSAccessSecrect, "base-secret");
  // A reader's snapshot never changes under it.
  EXPECT_EQ(before->AdBannerClosed, 0);
  EXPECT_EQ(before->SubsidyCoolSeconds, (std::vector<std::int64_t>{10, 20}));
}

TEST_F(HallConfigTest, TextThatDoesNotDecodeChangesNothingAndIsNotLogged) {
  testkit::LogCapture logs;
  auto before = GetHallConfig();
  // The members before the mistyped one decode into the copy, which is thrown away.
  EXPECT_FALSE(marshalData(R"({"LoginConfig":99,"sms.accessSecret":"leak-1","AdConfig":"x"})"));
  EXPECT_FALSE(marshalData(R"({"sms.testCode":"leak-2",)"));
  EXPECT_EQ(GetHallConfig(), before);
  EXPECT_EQ(logs.Count("Unmarshal config [] err:"), 2);
  EXPECT_THAT(logs.Text(), Not(HasSubstr("leak-")));
}

// One load from the service or the fallback file, with the write-back only when the service
// answered and the file decodes.
TEST_F(HallConfigTest, ServiceFileAndWriteBack) {
  const std::string file_text = R"({"AdConfig":7,"sms.accessSecret":"file-secret"})";
  struct Case {
    const char* name;
    std::optional<std::string> service;  // none: the call fails
    std::optional<std::string> file;     // none: no file
    std::int64_t ad_config;              // afterwards
    std::string secret;                  // afterwards
    bool written_back;                   // the file's text stored under "hall_config"
    std::string log;                     // a line that must be written
  };
  const Case cases[] = {
      {"service value", R"({"AdConfig":1})", file_text, 1, "base-secret", false, ""},
      {"service empty", "", file_text, 7, "file-secret", true, "    config msg is null"},
      {"service undecodable", R"({"sms.accessSecret":"svc-leak","AdConfig":"x"})", file_text, 7, "file-secret", true,
       "Unmarshal config [] err:"},
      {"call failed", std::nullopt, file_text, 7, "file-secret", false, ""},
      {"no file", "", std::nullopt, 5, "base-secret", false, "read config failed "},
      {"file undecodable", "", R"({"AdConfig":)", 5, "base-secret", false, "Unmarshal config [] err:"},
      {"call failed, no file", std::nullopt, std::nullopt, 5, "base-secret", false, "read config failed "},
  };
  const std::string path = dir_.Join("tidedeckconfig.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetHallConfig(Baseline());
    mark_ = harness_.Host().Calls().size();
    std::filesystem::remove(path);
    if (c.file) dir_.Write("tidedeckconfig.json", *c.file);
    if (c.service)
      ServiceHolds(*c.service);
    else
      harness_.Host().Script(pc::kService, "GetConfig", testkit::FakeRpcHost::ErrorStatus("unavailable"));

    testkit::LogCapture logs;
    testkit::Await(loadHallConfig(path));

    auto cfg = GetHallConfig();
    EXPECT_EQ(cfg->AdConfig, c.ad_config);
    EXPECT_EQ(cfg->SMSConfig.SMSAccessSecrect, c.secret);
    EXPECT_EQ(cfg->LoginConfig, 6);
    EXPECT_EQ(cfg->SubsidyCoolSeconds, (std::vector<std::int64_t>{10, 20}));
    auto written = WrittenBack(c.written_back ? 1 : 0);
    if (c.written_back)
      EXPECT_EQ(written, std::vector<std::string>{file_text});
    else
      EXPECT_TRUE(written.empty());
    if (!c.log.empty()) {
      EXPECT_EQ(logs.Count(c.log), 1) << logs.Text();
    }
    if (!c.file) {
      EXPECT_EQ(logs.Count("read config failed " + path + " open " + path + ": no such file or directory"), 1);
    }
    EXPECT_THAT(logs.Text(), Not(HasSubstr("leak")));
    EXPECT_THAT(logs.Text(), Not(HasSubstr("secret")));
  }
}

}  // namespace
}  // namespace tidedeck::config
