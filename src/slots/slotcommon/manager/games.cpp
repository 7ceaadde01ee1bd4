// The slot games built into this program. A game adds its header and its entry under its own
// comment (one include, one line); the slot manager starts and routes only what is listed here
// and skips the others with a debug line.

#include "slots/slotcommon/manager/registry.h"

// 87 and 50, the line slots:
#include "slots/games/zorquinslot/zorquinslot.h"

// 55, the hold-and-respin slot:
#include "slots/games/moxetslot/moxetslot.h"

// 58, the ways slot:
#include "slots/games/lumoraslot/lumoraslot.h"

// 63, the prize slot:
#include "slots/games/tikloslot/tikloslot.h"

namespace tidedeck::slotcommon::manager {

std::vector<SlotGame> BuiltGames() {
  std::vector<SlotGame> games;
  // 87 and 50, the line slots:
  games.push_back(games::zorquinslot::SlotGameEntry(games::zorquinslot::kZorquinSlot));
  games.push_back(games::zorquinslot::SlotGameEntry(games::zorquinslot::kZumbraSlot));

  // 55, the hold-and-respin slot:
  games.push_back(games::moxetslot::SlotGameEntry());

  // 58, the ways slot:
  games.push_back(games::lumoraslot::SlotGameEntry());

  // 63, the prize slot:
  games.push_back(games::tikloslot::SlotGameEntry());

  return games;
}

}  // namespace tidedeck::slotcommon::manager
