#pragma once
// How a slot game plugs into the slot manager: one SlotGame entry, added to BuiltGames()
// (games.cpp) beside its game id's comment. The manager fixes everything about order itself:
// which games exist, the order they start in, the order the name fragments are tested in and
// the order exits are told; an entry only says what to call.
//
//   // src/slots/games/lumoraslot/lumoraslot.h
//   manager::SlotGame SlotGameEntry();
//
//   // lumoraslot.cpp
//   manager::SlotGame SlotGameEntry() {
//     manager::SlotGame g;
//     g.gameId = 58;
//     g.run = [](std::shared_ptr<SlotSink> sink) { Run(std::move(sink)); };
//     g.onMessage = [](std::int64_t userId, std::string msg, std::string data) {
//       return onMessage(userId, std::move(msg), std::move(data));
//     };
//     g.onUserExit = [](std::int64_t userId) { Game()->common().OnUserExit(userId); };
//     g.simulation = "fanslot";
//     g.simulate = [](std::vector<std::string> args) { StartSimulation(std::move(args)); };
//     return g;
//   }

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tidedeck::slotcommon {
class SlotSink;
}

namespace tidedeck::slotcommon::manager {

struct SlotGame {
  // One of the manager's games: 87, 50, 55, 58 or 63.
  std::int64_t gameId = 0;
  // Starts the game with the hall's sink; called once, at start-up, in the start order.
  std::function<void(std::shared_ptr<SlotSink> sink)> run;
  // Handles a client message whose name holds the game's fragment; runs on the player's
  // request task.
  std::function<boost::asio::awaitable<void>(std::int64_t userId, std::string msg, std::string data)> onMessage;
  // Optional: the player left the hall. Called under the hall's session-map lock, so it only
  // marks state and starts tasks. Only the games of the exit order are told.
  std::function<void(std::int64_t userId)> onUserExit;
  // Optional: the player logged in to the hall (after the slot user manager has the player).
  std::function<boost::asio::awaitable<void>(std::int64_t userId)> onUserLogined;
  // Optional: the command-line word that starts the game's statistics simulation, and its start.
  // When the first argument after the program's name is that word, simulate gets every
  // argument after the program's name, once, after all games have started.
  std::string simulation;
  std::function<void(std::vector<std::string> args)> simulate;
};

// The games built into this program, one entry each (games.cpp).
std::vector<SlotGame> BuiltGames();

}  // namespace tidedeck::slotcommon::manager
