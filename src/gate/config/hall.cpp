#include "gate/config/hall.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <future>
#include <mutex>

#include "backend/micros/platformconfig/platformconfig.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/fault.h"
#include "base/utils/file.h"
#include "base/utils/periodic.h"
#include "base/utils/snapshot.h"
#include "base/utils/task.h"
#include "gate/config/server.h"

namespace tidedeck::config {
namespace {

utils::Snapshot<HallConfig>& CurrentHall() {
  static utils::Snapshot<HallConfig>* s = new utils::Snapshot<HallConfig>();  // never destroyed: workers read it until exit
  return *s;
}

// Writers of the hall settings take it, so two loads never both start from the same record and
// one of them is lost. Readers never take it.
std::mutex& WriteLock() {
  static std::mutex mu;
  return mu;
}

// Only one log-hour check at a time updates LastHour.
std::mutex& HourLock() {
  static std::mutex mu;
  return mu;
}

// One round of the reload: load, then the log-hour check. A fault is logged and the reloads go on.
boost::asio::awaitable<void> refreshOnce(std::string fallback_file) {
  try {
    co_await loadHallConfig(std::move(fallback_file));
  } catch (...) {
    log::Error("refreshLogFile failed %v", utils::FaultText());
  }
  doRefreshLogFile();
}

}  // namespace

std::shared_ptr<const HallConfig> GetHallConfig() { return CurrentHall().Get(); }

void SetHallConfig(HallConfig cfg) {
  std::lock_guard lk(WriteLock());
  CurrentHall().Set(std::move(cfg));
}

bool marshalData(std::string_view data) {
  std::lock_guard lk(WriteLock());
  HallConfig next = *CurrentHall().Get();
  if (Error err = codec::json::Unmarshal(data, next)) {
    // The text is left out of the line: it carries the SMS gateway secret and codes.
    log::Release("Unmarshal config [%s] err:%v", "", err.Message());
    return false;
  }
  if (next.ChangeNames) {
    std::stable_sort(next.ChangeNames->begin(), next.ChangeNames->end(),
                     [](const ChangeNameInfo& a, const ChangeNameInfo& b) { return a.Times < b.Times; });
  }
  CurrentHall().Set(std::move(next));
  return true;
}

boost::asio::awaitable<bool> loadRedisConfig(bool* answered) {
  Error call_error;
  std::string text = co_await micros::platformconfig::GetConfig(kHallConfigKey, &call_error);
  if (answered != nullptr) *answered = !call_error;
  if (text.empty()) {
    log::Release("    config msg is null");
    co_return false;
  }
  co_return marshalData(text);
}

boost::asio::awaitable<void> loadHallConfig(std::string fallback_file) {
  bool answered = false;
  if (co_await loadRedisConfig(&answered)) co_return;
  std::string text;
  if (Error err = utils::ReadFile(fallback_file, text)) {
    log::Release("read config failed %s %v", fallback_file, err.Message());
    co_return;
  }
  if (!marshalData(text)) co_return;
  // After a failed call the service's value is unknown: it may be good, so it is not replaced.
  if (answered) co_await micros::platformconfig::SetConfig(kHallConfigKey, std::move(text));
}

void doRefreshLogFile() {
  std::lock_guard lk(HourLock());
  auto server = GetServer();
  if (server->LogPath.empty()) return;
  int hour = LocalHour(log::detail::Now());
  if (hour == server->LastHour) return;
  Server next = *server;
  next.LastHour = hour;
  SetServer(std::move(next));
  log::RecreateFileLog(server->LogPath);
}

struct RefreshTimer::State {
  std::shared_ptr<utils::StopSignal> stop;
  std::atomic<bool> stopping{false};
  std::promise<void> ended;
};

void RefreshTimer::Stop() {
  if (!state_ || state_->stopping.exchange(true)) return;
  state_->stop->Stop();
  state_->ended.get_future().wait();
}

std::shared_ptr<RefreshTimer> refreshLogFile(RefreshOptions options) {
  auto ex = runtime::Default().Next().get_executor();
  utils::BlockOn(ex, refreshOnce(options.fallback_file));
  auto st = std::make_shared<RefreshTimer::State>();
  st->stop = std::make_shared<utils::StopSignal>(ex);
  utils::Every(
      st->stop, options.period, [file = options.fallback_file] { return refreshOnce(file); },
      {.name = "refreshLogFile", .ended = [st] { st->ended.set_value(); }});
  return std::make_shared<RefreshTimer>(st);
}

}  // namespace tidedeck::config
