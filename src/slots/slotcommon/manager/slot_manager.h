#pragma once
// The slot manager behind the hall's hook (manager.h): it starts the shared slot services and
// the games, passes logins and exits on in their fixed orders, routes client messages by a
// fragment of their name and serves the slot settings files.
//
// The five games and their orders:
//   start:  87, 50, 55, 58, 63
//   route:  "zorquinslot" 87, "tikloslot" 63, "zumbraslot" 50, "lumoraslot" 58, "moxetslot" 55
//           (the first fragment found anywhere in the name wins)
//   exit:   the slot user manager, then 55, 50, 58, 87 (63 is not told)
// A game that is not built is skipped at start with a debug line naming it; a message whose
// first fragment is that game's is taken (routed) and dropped with a debug line.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "slots/slotcommon/manager/manager.h"
#include "slots/slotcommon/manager/registry.h"

namespace tidedeck::redis {
class Pool;
}

namespace tidedeck::slotcommon::manager {

struct SlotManagerOptions {
  // The directory that holds "slotconf" ("" is the working directory).
  std::string root;
  // The command line after the program's name; none: the process's own.
  std::optional<std::vector<std::string>> args;
  // The slot user manager's Redis; null: the process's pool.
  std::shared_ptr<redis::Pool> pool;
};

// Starts the advertisement manager (with the sink's chip-room flag), the slot user manager and
// the games, in the start order; then hands the command line to the game whose simulation word
// it starts with. Gives the manager; the caller installs it (Set).
std::shared_ptr<SlotManager> StartSlots(std::shared_ptr<SlotSink> sink, std::vector<SlotGame> games,
                                        SlotManagerOptions options = {});

// This process's command line after the program's name.
std::vector<std::string> CommandLine();

}  // namespace tidedeck::slotcommon::manager
