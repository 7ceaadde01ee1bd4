#include "gate/config/hall.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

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
#include "base/utils/task.h"
#include "base/utils/file.h"
#include "gate/config/server.h"
#include "base/utils/snapshot.h"

namespace tidedeck::config {
namespace {

utils::Snapshot<HallConfig>& Current() {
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

int LocalHour(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_hour;
}

// One round of the timer: load, then the log-hour check. A fault is logged and the chain goes on.
boost::asio::awaitable<void> refreshOnce(const std::string& fallback_file) {
  try {
    co_await loadHallConfig(fallback_file);
  } catch (const std::exception& e) {
    log::Error("refreshLogFile failed %v", e.what());
  } catch (...) {
    log::Error("refreshLogFile failed %v", "unknown exception");
  }
  doRefreshLogFile();
}

}  // namespace

std::shared_ptr<const HallConfig> GetHallConfig() { return Current().Get(); }

void SetHallConfig(HallConfig cfg) {
  std::lock_guard lk(WriteLock());
  Current().Set(std::move(cfg));
}

bool marshalData(std::string_view data) {
  std::lock_guard lk(WriteLock());
  HallConfig next = *Current().Get();
  if (Error err = codec::json::Unmarshal(data, next)) {
    // The text is left out of the line: it carries the SMS gateway secret and codes.
    log::Release("Unmarshal config [%s] err:%v", "", err.Message());
    return false;
  }
  if (next.ChangeNames) {
    std::stable_sort(next.ChangeNames->begin(), next.ChangeNames->end(),
                     [](const ChangeNameInfo& a, const ChangeNameInfo& b) { return a.Times < b.Times; });
  }
  Current().Set(std::move(next));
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
  explicit State(RefreshOptions o, boost::asio::io_context& io) : options(std::move(o)), timer(io) {}
  const RefreshOptions options;
  boost::asio::steady_timer timer;
  std::atomic<bool> stopped{false};
  std::promise<void> done;
};

namespace {

boost::asio::awaitable<void> RefreshLoop(std::shared_ptr<RefreshTimer::State> st) {
  while (!st->stopped.load()) {
    st->timer.expires_after(st->options.period);
    boost::system::error_code ec;
    co_await st->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (st->stopped.load()) break;
    co_await refreshOnce(st->options.fallback_file);
  }
  st->done.set_value();
}

}  // namespace

void RefreshTimer::Stop() {
  if (!state_ || state_->stopped.exchange(true)) return;
  boost::asio::post(state_->timer.get_executor(), [st = state_] { st->timer.cancel(); });
  state_->done.get_future().wait();
}

std::shared_ptr<RefreshTimer> refreshLogFile(RefreshOptions options) {
  auto& io = runtime::Default().Next();
  auto st = std::make_shared<RefreshTimer::State>(std::move(options), io);
  utils::BlockOn(io.get_executor(), refreshOnce(st->options.fallback_file));
  utils::Go(io.get_executor(), RefreshLoop(st), "refreshLogFile");
  return std::make_shared<RefreshTimer>(st);
}

}  // namespace tidedeck::config
