#pragma once
// The hall's door to the slot games: logins and exits, the routing of slot client messages by a
// fragment of their name, and the slot settings-file requests. The slot manager installs its
// implementation with Set at start-up; until then Get() gives a stand-in that routes nothing.
//
//   if (bool routed = co_await manager::Get()->OnGameMessage(userId, msg, data); routed) co_return true;

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tidedeck::slotcommon {
class SlotSink;
}

namespace tidedeck::slotcommon::manager {

class SlotManager {
 public:
  virtual ~SlotManager() = default;

  // A player logged in to the hall (runs in a task of its own).
  virtual boost::asio::awaitable<void> OnUserLogined(std::int64_t userId) = 0;
  // A player left the hall. Called while the hall holds its session-map lock: it must not wait
  // and must not call back into the hall on this stack (tasks it starts run later).
  virtual void OnUserExit(std::int64_t userId) = 0;
  // Routes a client message to its game; true when a game's fragment matched the name,
  // whatever the game then did.
  virtual boost::asio::awaitable<bool> OnGameMessage(std::int64_t userId, std::string msg, std::string data) = 0;
  // "getSlotConfig": the reply text for a read request.
  virtual std::string GetConfigByCmd(std::string data) = 0;
  // "writeSlotConfig": the reply text for a write request.
  virtual std::string WriteConfigByCmd(std::string data) = 0;
  // "getSlotConfigList": the settings files whose names contain gameName; none when the
  // directory cannot be read.
  virtual std::optional<std::vector<std::string>> GetConfigList(std::string gameName) = 0;
};

// The process's slot manager (never null).
std::shared_ptr<SlotManager> Get();
// Installs it; null puts the stand-in back.
void Set(std::shared_ptr<SlotManager> manager);

// Start-up: starts the shared slot services and every built slot game with the hall's sink, and
// installs the slot manager (slot_manager.h; the games are listed in games.cpp).
void RunAllSlots(std::shared_ptr<SlotSink> sink);

}  // namespace tidedeck::slotcommon::manager
