/*
 * Turns settings text into the version of the game that a spin reads. DecodeSettings has
 * CheckSettings refuse bad line shapes and sort the lists, and NewMachine then derives the pay
 * table and joins it with the settings and reel tables. NewMachine does not check again, so it
 * must be given settings that have passed.
 */
#include "slots/games/zorquinslot/settings.h"

#include <algorithm>

#include "base/codec/json.h"
#include "slots/slotcommon/settings.h"

namespace tidedeck::games::zorquinslot {

namespace paylines = slotcommon::paylines;

Error CheckSettings(GameSettings& settings) {
  if (Error err = paylines::CheckShapes(settings.WinShpes)) return err;
  auto& percents = settings.Special.MultiplePercent;
  // The draw walks this list, subtracting each Percent it passes: with 10 at 100 and 5 at 300, a
  // drawn 250 passes the first, leaves 150 and gives 5.
  std::stable_sort(percents.begin(), percents.end(),
                   [](const MultipleInfo& a, const MultipleInfo& b) { return a.Multiple > b.Multiple; });
  auto& times = settings.FreeSpin.Time;
  // The spin takes the first entry whose Count is reached, so with 3 for 10 spins and 5 for 20,
  // five symbols give 20 only because 20 comes first.
  std::stable_sort(times.begin(), times.end(),
                   [](const FreeSpinTime& a, const FreeSpinTime& b) { return a.Time > b.Time; });
  slotcommon::admanager::SortAdBets(settings.AdBets);
  return {};
}

PayTable BuildPayTable(const GameSettings& settings) {
  PayTable t;
  auto add = [&](std::int64_t id, bool wild) {
    PayTable::Symbol s;
    s.id = id;
    s.wild = wild;
    s.special = id == settings.Special.SlotID;
    s.free = id == settings.FreeSpin.SlotID;
    paylines::FillRunPays(settings.Wins, id, s.payable, s.pay);
    t.symbols.push_back(s);
  };

  if (settings.Slots) {
    for (const Slot& slot : *settings.Slots)  // the first entry of an id holds
      if (t.index.Add(slot.SlotID, static_cast<int>(t.symbols.size()))) add(slot.SlotID, slot.IsMagic > 0);
  }
  // The unknown symbol stays out of the index, so Find reaches it only as its fallback.
  t.unknown = static_cast<int>(t.symbols.size());
  add(0, false);

  // Listed ids are distinct, so only the unknown symbol can match an earlier one: with ids 7, 0, 9
  // it sits at 3 and its same is 1.
  for (std::size_t s = 0; s < t.symbols.size(); ++s) {
    auto& sym = t.symbols[s];
    sym.same = static_cast<int>(s);
    for (std::size_t o = 0; o < s; ++o)
      if (t.symbols[o].id == sym.id) {
        sym.same = static_cast<int>(o);
        break;
      }
  }

  t.lines = paylines::LinesOf(settings.WinShpes);
  return t;
}

Error DecodeSettings(std::string_view text, GameSettings& into) {
  return slotcommon::DecodeOnto(text, into, CheckSettings);
}

slotcommon::slotcount::TableRules TablesRules(const GameSettings& settings) {
  return {.columns = COLUMN_COUNT, .free_symbol = settings.FreeSpin.SlotID};
}

Machine NewMachine(GameSettings settings,
                   std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> tables) {
  Machine m;
  // The pay table must be built before the next line moves the settings away.
  m.pays = std::make_shared<const PayTable>(BuildPayTable(settings));
  m.settings = std::make_shared<const GameSettings>(std::move(settings));
  m.tables = std::move(tables);
  return m;
}

}  // namespace tidedeck::games::zorquinslot
