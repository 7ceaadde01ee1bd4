#include "slots/slotcommon/manager/manager.h"

#include <mutex>
#include <utility>

#include "base/log/log.h"
#include "slots/slotcommon/manager/slot_manager.h"

namespace tidedeck::slotcommon::manager {
namespace {

// Before the slot manager is installed: nothing is routed, and each request says so.
class NoSlots final : public SlotManager {
 public:
  boost::asio::awaitable<void> OnUserLogined(std::int64_t userId) override {
    log::Debug("slotmanager: no slot manager installed, login of %d not passed on", userId);
    co_return;
  }
  void OnUserExit(std::int64_t userId) override {
    log::Debug("slotmanager: no slot manager installed, exit of %d not passed on", userId);
  }
  boost::asio::awaitable<bool> OnGameMessage(std::int64_t userId, std::string msg, std::string data) override {
    log::Debug("slotmanager: no slot manager installed, %v of %d not routed", log::Bounded(msg), userId);
    co_return false;
  }
  std::string GetConfigByCmd(std::string data) override { return Refuse("getSlotConfig"); }
  std::string WriteConfigByCmd(std::string data) override { return Refuse("writeSlotConfig"); }
  std::optional<std::vector<std::string>> GetConfigList(std::string gameName) override {
    log::Debug("slotmanager: no slot manager installed, getSlotConfigList not served");
    return std::nullopt;
  }

 private:
  static std::string Refuse(const char* what) {
    log::Debug("slotmanager: no slot manager installed, %v not served", what);
    return "invalid argument";
  }
};

std::mutex mu;
std::shared_ptr<SlotManager>& Current() {
  static std::shared_ptr<SlotManager> current = std::make_shared<NoSlots>();
  return current;
}

}  // namespace

std::shared_ptr<SlotManager> Get() {
  std::lock_guard lk(mu);
  // Returns a copy made under the lock: a caller still awaiting a call keeps its manager alive
  // even if Set replaces it meanwhile.
  return Current();
}

void Set(std::shared_ptr<SlotManager> manager) {
  std::lock_guard lk(mu);
  Current() = manager ? std::move(manager) : std::make_shared<NoSlots>();
}

// StartSlots runs before Set takes mu, so Get() can be called during start-up and still gives the
// earlier manager.
void RunAllSlots(std::shared_ptr<SlotSink> sink) { Set(StartSlots(std::move(sink), BuiltGames())); }

}  // namespace tidedeck::slotcommon::manager
