/*
 * Races readers of the hall settings against two writers to show that a snapshot never mixes
 * fields of different loads. Whole builds a text from one number, and IsWhole works the same
 * fields out again from a snapshot's SubsidyAmount. The timer brings in numbers 1 and 2 through a
 * scripted service, while a thread decodes 3 and 4 directly. The first load has to be in place
 * before the readers start, since IsWhole accepts only those four numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend/micros/platformconfig/platformconfig.h"
#include "gate/config/config_test_util.h"
#include "gate/config/hall.h"
#include "gate/config/server.h"
#include "testkit/service_harness.h"

namespace tidedeck::config {
namespace {

namespace pc = micros::platformconfig;

// Hall settings whose every field is derived from k.
std::string Whole(int k) {
  // Whole(2) gives cool seconds [2,2,2], the post URL "u2" and one name change with times and gold
  // 2. A key left out would keep its value from the previous load, so a new field belongs both
  // here and in IsWhole.
  std::string n = std::to_string(k);
  return R"({"SubsidyAmount":)" + n + R"(,"SubsidyTimes":)" + n + R"(,"SubsidyCoolSeconds":[)" + n + "," + n + "," +
         n + R"(],"AdConfig":)" + n + R"(,"AdBannerClosed":)" + n + R"(,"IsAgentClosed":)" + n +
         R"(,"sms.postUrl":"u)" + n + R"(","sms.accessID":"i)" + n + R"(","sms.accessSecret":"s)" + n +
         R"(","sms.sendMsg":"m)" + n + R"(","sms.testCode":"t)" + n + R"(","SMSFixedCode":"f)" + n +
         R"(","LoginConfig":)" + n + R"(,"changeNames":[{"times":)" + n + R"(,"gold":)" + n + R"(}],)" +
         R"("ThirdPaymentOpen":["p)" + n + R"("],"GuestPriveRoomClose":)" + n + R"(,"GuestMatchClose":)" + n + "}";
}

// SubsidyAmount serves as the reference: a record with SubsidyAmount 1 and AdConfig 3 is a
// mixture. ChangeNames is optional and is tested for a value before it is dereferenced.
bool IsWhole(const HallConfig& c) {
  const std::int64_t k = c.SubsidyAmount;
  const std::string n = std::to_string(k);
  const auto& sms = c.SMSConfig;
  return k >= 1 && k <= 4 && c.SubsidyTimes == k && c.SubsidyCoolSeconds == std::vector<std::int64_t>{k, k, k} &&
         c.AdConfig == k && c.AdBannerClosed == k && c.IsAgentClosed == k && sms.SMSPostUrl == "u" + n &&
         sms.SMSAccessID == "i" + n && sms.SMSAccessSecrect == "s" + n && sms.SMSSendMsg == "m" + n &&
         sms.SMSTestCode == "t" + n && c.SMSFixedCode == "f" + n && c.LoginConfig == k && c.ChangeNames &&
         c.ChangeNames->size() == 1 && (*c.ChangeNames)[0].Times == k && (*c.ChangeNames)[0].Gold == k &&
         c.ThirdPaymentOpen == std::vector<std::string>{"p" + n} && c.GuestPriveRoomClose == k &&
         c.GuestMatchClose == k;
}

// Readers take snapshots while the timer reloads from the service (1 and 2 in turn) and another
// writer decodes 3 and 4: every snapshot is one whole record.
TEST(HallConfigConcurrencyTest, ReadersRacingReloadsSeeWholeSettings) {
  auto& h = testkit::ServiceHarness::Get();
  h.Register(pc::kService);
  std::atomic<int> served{0};
  h.Host().Handle<pc::Request, pc::Response>(pc::kService, "GetConfig", [&served](const pc::Request&, pc::Response& p) {
    // fetch_add returns the count before adding, so the first call serves 1, the second 2, the
    // third 1 again. The check after refreshLogFile relies on that first 1.
    p.Data = Whole(1 + served.fetch_add(1) % 2);
    return Error();
  });
  SetServer(Server{});
  SetHallConfig(HallConfig{});

  // The fallback path names no file, so the timer's settings can come only from the service.
  auto timer = refreshLogFile({.period = std::chrono::milliseconds(1), .fallback_file = "/nonexistent/none.json"});
  ASSERT_EQ(GetHallConfig()->SubsidyAmount, 1) << "the first load is done when refreshLogFile returns";

  std::atomic<bool> stop{false};
  std::atomic<long> mixtures{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      for (int n = 0; n < 2'000'000 && !stop.load(); ++n) {
        auto snap = GetHallConfig();
        if (!IsWhole(*snap)) mixtures.fetch_add(1);
        reads.fetch_add(1);
      }
    });
  }
  std::thread writer([&] {
    // A failed ASSERT in this lambda leaves the writer thread only; the test itself goes on to the
    // joins below.
    for (int n = 0; n < 20'000 && !stop.load(); ++n) ASSERT_TRUE(marshalData(Whole(3 + n % 2)));
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Both counts must be reached for the race to mean something. The deadline turns a stalled timer
  // into failed expectations rather than a hang.
  while ((served.load() < 50 || reads.load() < 20'000) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The flag must be set before the joins, or the threads would run to their loop limits. The
  // timer has to stop before the test returns, because the service handler refers to the local
  // served.
  stop = true;
  writer.join();
  for (auto& t : readers) t.join();
  timer->Stop();

  EXPECT_GE(served.load(), 50) << "the timer kept reloading";
  EXPECT_GE(reads.load(), 20'000);
  EXPECT_EQ(mixtures.load(), 0);
}

}  // namespace
}  // namespace tidedeck::config
