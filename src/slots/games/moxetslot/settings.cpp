/*
 * Turns the text of a settings file into one loaded version of the game. The text is decoded and
 * checked first, and a refusal comes back as an Error with the reason. Accepted settings then go
 * to NewMachine, which picks out the flagged symbols, builds the bet levels and the pay table and
 * shares them with the three reel tables as pointers to const. Symbols are addressed by index in
 * the pay table, and ids it does not know fall on one extra symbol at its end.
 */
#include "slots/games/moxetslot/settings.h"

#include <utility>

#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/utils/gofmt.h"
#include "slots/slotcommon/settings.h"

namespace tidedeck::games::moxetslot {

namespace {

namespace paylines = slotcommon::paylines;

// The first symbol of Slots whose flag is set; null when none.
template <class Flag>
const Slot* FirstSlotWith(const GameSettings& s, Flag flag) {
  if (!s.Slots) return nullptr;
  for (const Slot& slot : *s.Slots)
    if (flag(slot) > 0) return &slot;
  return nullptr;
}

// Its id; 0 when none.
template <class Flag>
std::int64_t FirstWith(const GameSettings& s, Flag flag) {
  const Slot* slot = FirstSlotWith(s, flag);
  return slot ? slot->SlotID : 0;
}

// Id 0 stands for "no such symbol", so the symbol that carries the flag cannot have it.
template <class Flag>
Error CheckFlaggedId(const GameSettings& s, Flag flag, std::string_view what) {
  const Slot* slot = FirstSlotWith(s, flag);
  if (slot && slot->SlotID == 0)
    return Error(gofmt::Sprintf("%s symbol %q has SlotID 0, which means no %s symbol", what, slot->Name, what));
  return {};
}

}  // namespace

// A negative Find means the id is not listed. The result is a valid index into symbols either way,
// so callers use it unchecked.
int PayTable::getSlot(std::int64_t id) const {
  const int s = index.Find(id);
  if (s >= 0) return s;
  log::Debug("slotmoxet.slotmanager.getSlot failed %d", id);
  return empty;
}

bool Machine::TablesReady() const {
  return normal && bonus && free && !normal->mgr_list.empty() && !bonus->mgr_list.empty() &&
         !free->mgr_list.empty();
}

Error CheckSettings(GameSettings& settings) {
  if (Error err = slotcommon::betlevel::CheckLevels(settings.BetLevels)) return err;
  if (Error err = paylines::CheckShapes(settings.WinShpes)) return err;
  const auto isBonus = [](const Slot& s) { return s.IsBonus; };
  if (Error err = CheckFlaggedId(settings, isBonus, "bonus")) return err;
  if (Error err = CheckFlaggedId(settings, [](const Slot& s) { return s.IsScatter; }, "scatter")) return err;
  // Without a bonus symbol this is 0, which passes the range test below.
  const std::int64_t bonus = FirstWith(settings, isBonus);
  if (bonus < 0 || bonus >= 100)
    return Error(gofmt::Sprintf("bonus symbol %d: a bonus cell holds id + 100 x multiple, so the id must be 0 to 99",
                                bonus));
  // Sorted last, so refused settings leave with their AdBets in the order they came.
  slotcommon::admanager::SortAdBets(settings.AdBets);
  return {};
}

Error DecodeSettings(std::string_view text, GameSettings& into) {
  return slotcommon::DecodeOnto(text, into, CheckSettings);
}

PayTable BuildPayTable(const GameSettings& settings) {
  PayTable t;
  auto add = [&](std::int64_t id, bool wild) {
    PayTable::Symbol s;
    s.id = id;
    s.wild = wild;
    paylines::FillRunPays(settings.Wins, id, s.payable, s.pay);
    t.symbols.push_back(s);
  };
  if (settings.Slots) {
    // The index stored is the size before add appends, so it is the position the new symbol gets.
    // A repeated id adds nothing, which keeps index and symbols in step.
    for (const Slot& slot : *settings.Slots)  // the first entry of an id holds
      if (t.index.Add(slot.SlotID, static_cast<int>(t.symbols.size()))) add(slot.SlotID, slot.IsMagic > 0);
  }
  // With three distinct ids at 0 to 2 the empty symbol gets index 3. It is not entered in the
  // index, so getSlot reaches it only as the fallback.
  t.empty = static_cast<int>(t.symbols.size());
  add(0, false);

  t.lines = paylines::LinesOf(settings.WinShpes);
  return t;
}

Machine NewMachine(GameSettings settings,
                   std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> normal,
                   std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> bonus,
                   std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> free) {
  Machine m;
  m.loaded = true;
  m.bonusId = FirstWith(settings, [](const Slot& s) { return s.IsBonus; });
  m.scatterId = FirstWith(settings, [](const Slot& s) { return s.IsScatter; });
  m.levels = slotcommon::betlevel::NewBetLevelManagerByData(settings.BetLevels, kBetLevelMsgId);
  m.pays = std::make_shared<const PayTable>(BuildPayTable(settings));
  // The settings are moved away here, so everything derived from them has to be built above this
  // line.
  m.settings = std::make_shared<const GameSettings>(std::move(settings));
  m.normal = std::move(normal);
  m.bonus = std::move(bonus);
  m.free = std::move(free);
  return m;
}

}  // namespace tidedeck::games::moxetslot
