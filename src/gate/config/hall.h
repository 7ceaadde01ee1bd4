#pragma once
// The hall settings: loaded from the platform configuration service (key "hall_config"), with
// the file "tideconf/tidedeckconfig.json" as fallback, at start and again every 300 seconds.
// The same timer re-opens the log file when the local hour has changed.
//
//   auto timer = config::refreshLogFile();      // start-up: first load done when it returns
//   auto hall = config::GetHallConfig();        // one snapshot per use
//   Push("adconfig", hall->AdConfig);

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/record.h"

namespace tidedeck::config {

inline constexpr const char* kHallConfigKey = "hall_config";
inline constexpr const char* kHallConfigFile = "tideconf/tidedeckconfig.json";

// The SMS gateway settings; embedded in HallConfig, so their keys stand at its top level.
struct SMSConfig {
  std::string SMSPostUrl;        // address of the gateway
  std::string SMSAccessID;       // gateway account id
  std::string SMSAccessSecrect;  // gateway secret
  std::string SMSSendMsg;        // message text with a placeholder for the code
  std::string SMSTestCode;       // a code the check also accepts
};
BOOST_DESCRIBE_STRUCT(SMSConfig, (), (SMSPostUrl, SMSAccessID, SMSAccessSecrect, SMSSendMsg, SMSTestCode))
inline codec::Tags CodecTags(const SMSConfig*) {
  return codec::Tags()
      .Json(&SMSConfig::SMSPostUrl, "sms.postUrl")
      .Json(&SMSConfig::SMSAccessID, "sms.accessID")
      .Json(&SMSConfig::SMSAccessSecrect, "sms.accessSecret")
      .Json(&SMSConfig::SMSSendMsg, "sms.sendMsg")
      .Json(&SMSConfig::SMSTestCode, "sms.testCode");
}

// One row of the nickname prices: the price in gold of the Times-th change (the ordinal of a
// change is the number of earlier changes plus one). A change whose ordinal no row has costs
// the last row's price.
struct ChangeNameInfo {
  std::int64_t Times = 0;
  std::int64_t Gold = 0;
};
BOOST_DESCRIBE_STRUCT(ChangeNameInfo, (), (Times, Gold))
inline codec::Tags CodecTags(const ChangeNameInfo*) {
  return codec::Tags().Json(&ChangeNameInfo::Times, "times").Json(&ChangeNameInfo::Gold, "gold");
}

// Keys are the member names except the SMS keys and "changeNames".
struct HallConfig {
  std::int64_t SubsidyAmount = 0;                                 // subsidy's lower amount
  std::int64_t SubsidyTimes = 0;                                  // most subsidy gifts
  std::optional<std::vector<std::int64_t>> SubsidyCoolSeconds;    // cool-down seconds
  std::int64_t AdConfig = 0;                                      // "adconfig" push at login
  std::int64_t AdBannerClosed = 0;                                // "adbannerclosed" push at login
  std::int64_t IsAgentClosed = 0;                                 // "agentclosed" push at login
  codec::Embed<::tidedeck::config::SMSConfig> SMSConfig;
  std::string SMSFixedCode;  // six characters accepted for code type 1; empty: off
  std::int64_t LoginConfig = 0;                                   // "loginconfig" push
  std::optional<std::vector<ChangeNameInfo>> ChangeNames;         // sorted by Times
  std::optional<std::vector<std::string>> ThirdPaymentOpen;       // sources offered outside payment
  std::int64_t GuestPriveRoomClose = 0;  // above 0: guests may not create or enter private rooms
  std::int64_t GuestMatchClose = 0;      // above 0: guests may not create or enrol in matches
};
BOOST_DESCRIBE_STRUCT(HallConfig, (),
                      (SubsidyAmount, SubsidyTimes, SubsidyCoolSeconds, AdConfig, AdBannerClosed, IsAgentClosed,
                       SMSConfig, SMSFixedCode, LoginConfig, ChangeNames, ThirdPaymentOpen, GuestPriveRoomClose,
                       GuestMatchClose))
inline codec::Tags CodecTags(const HallConfig*) { return codec::Tags().Json(&HallConfig::ChangeNames, "changeNames"); }

// The current hall settings (all zero before the first load); never null.
std::shared_ptr<const HallConfig> GetHallConfig();
// Publishes hall settings as they are (tests of the readers).
void SetHallConfig(HallConfig cfg);

// Decodes hall settings text over a copy of the current settings (missing keys keep their
// values, lists in the text replace the old ones), sorts ChangeNames by Times (stable) and
// publishes the copy. Text that does not decode changes nothing: false, with the release line
// "Unmarshal config [] err:..." (the text itself is left out: it holds the SMS secrets).
bool marshalData(std::string_view data);

// Asks the platform configuration service for "hall_config" and decodes the answer. False for an
// empty answer ("    config msg is null") or one that does not decode. *answered (when given)
// says whether the service answered at all: an empty text also comes back after a failed call.
boost::asio::awaitable<bool> loadRedisConfig(bool* answered = nullptr);

// One load: the service's value, else the fallback file. The file's text is stored back under
// "hall_config" only when the service answered (empty or undecodable) and the file decodes;
// after a failed call the file is used here only. A missing file keeps the settings.
boost::asio::awaitable<void> loadHallConfig(std::string fallback_file = kHallConfigFile);

// The log-hour check: with LogPath set, when the local hour differs from LastHour, store it and
// re-open the log file (a debug-level file moves to the new hour's name).
void doRefreshLogFile();

struct RefreshOptions {
  std::chrono::steady_clock::duration period = std::chrono::seconds(300);
  std::string fallback_file = kHallConfigFile;
};

// The chain of reloads started by refreshLogFile. The process never stops it; tests do.
class RefreshTimer {
 public:
  struct State;
  explicit RefreshTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Ends the chain and waits until a round in progress has finished. Not from a worker thread.
  void Stop();

 private:
  std::shared_ptr<State> state_;
};

// Loads the hall settings and checks the log hour, waiting for both, then repeats both every
// period on a worker of the process runtime. Call from outside the runtime (start-up, tests).
std::shared_ptr<RefreshTimer> refreshLogFile(RefreshOptions options = {});

}  // namespace tidedeck::config
