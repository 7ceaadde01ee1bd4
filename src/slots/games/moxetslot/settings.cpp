#include "slots/games/moxetslot/settings.h"

#include <algorithm>
#include <utility>

#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/utils/gofmt.h"

namespace tidedeck::games::moxetslot {

namespace {

// Ids below this are found by index; Slots may list larger ones, found by a search.
constexpr std::int64_t kDirectIds = 4096;

// The rows of a line in columns 0 to 4, or false when Shape names none.
bool ShapeRows(std::int64_t shape, std::array<int, COLUMN_COUNT>& rows) {
  if (shape < 0) return false;
  for (int column = COLUMN_COUNT - 1; column >= 0; --column) {
    const auto digit = static_cast<int>(shape % 10);
    if (digit >= ROW_COUNT) return false;
    rows[static_cast<std::size_t>(column)] = digit;
    shape /= 10;
  }
  return shape == 0;
}

// The first symbol of Slots whose flag is set; 0 when none.
template <class Flag>
std::int64_t FirstWith(const GameSettings& s, Flag flag) {
  if (!s.Slots) return 0;
  for (const Slot& slot : *s.Slots)
    if (flag(slot) > 0) return slot.SlotID;
  return 0;
}

}  // namespace

int PayTable::getSlot(std::int64_t id) const {
  if (id >= 0 && id < static_cast<std::int64_t>(byId.size())) {
    const int s = byId[static_cast<std::size_t>(id)];
    if (s != empty) return s;
  } else if (largeIds) {
    for (std::size_t s = 0; s < symbols.size(); ++s)
      if (static_cast<int>(s) != empty && symbols[s].id == id) return static_cast<int>(s);
  }
  log::Debug("slotmoxet.slotmanager.getSlot failed %d", id);
  return empty;
}

bool Machine::TablesReady() const {
  return normal && bonus && free && !normal->mgr_list.empty() && !bonus->mgr_list.empty() &&
         !free->mgr_list.empty();
}

Error CheckSettings(GameSettings& settings) {
  if (Error err = slotcommon::betlevel::CheckLevels(settings.BetLevels)) return err;
  if (settings.WinShpes) {
    std::array<int, COLUMN_COUNT> rows{};
    for (std::size_t i = 0; i < settings.WinShpes->size(); ++i) {
      const std::int64_t shape = (*settings.WinShpes)[i].Shape;
      if (!ShapeRows(shape, rows))
        return Error(gofmt::Sprintf("WinShpes[%d]: Shape %d is not five digits of rows 0 to 2", i, shape));
    }
  }
  const std::int64_t bonus = FirstWith(settings, [](const Slot& s) { return s.IsBonus; });
  if (bonus < 0 || bonus >= 100)
    return Error(gofmt::Sprintf("bonus symbol %d: a bonus cell holds id + 100 x multiple, so the id must be 0 to 99",
                                bonus));
  slotcommon::admanager::SortAdBets(settings.AdBets);
  return {};
}

Error DecodeSettings(std::string_view text, GameSettings& into) {
  GameSettings next = into;
  Error err = codec::json::Unmarshal(text, next);
  if (!err) err = CheckSettings(next);
  if (!err) into = std::move(next);
  return err;
}

PayTable BuildPayTable(const GameSettings& settings) {
  PayTable t;
  auto add = [&](std::int64_t id, bool wild) {
    PayTable::Symbol s;
    s.id = id;
    s.wild = wild;
    // The first Win entry of the symbol that lists a rate for the run length pays it.
    for (int count = 1; count <= COLUMN_COUNT; ++count) {
      for (const Win& w : settings.Wins) {
        if (w.SlotID != id) continue;
        auto rate = std::find_if(w.Rates.begin(), w.Rates.end(), [count](const WinRate& r) { return r.Count == count; });
        if (rate == w.Rates.end()) continue;
        s.payable[count] = true;
        s.pay[count] = rate->Win;
        break;
      }
    }
    t.symbols.push_back(s);
  };

  std::int64_t direct = 0;
  if (settings.Slots) {
    for (const Slot& slot : *settings.Slots) {
      const bool seen = std::any_of(t.symbols.begin(), t.symbols.end(),
                                    [&](const PayTable::Symbol& s) { return s.id == slot.SlotID; });
      if (seen) continue;  // the first entry of an id holds
      add(slot.SlotID, slot.IsMagic > 0);
      if (slot.SlotID >= kDirectIds) t.largeIds = true;
      if (slot.SlotID >= 0 && slot.SlotID < kDirectIds) direct = std::max(direct, slot.SlotID + 1);
    }
  }
  t.empty = static_cast<int>(t.symbols.size());
  add(0, false);

  t.byId.assign(static_cast<std::size_t>(direct), t.empty);
  for (std::size_t s = 0; s < t.symbols.size(); ++s) {
    const std::int64_t id = t.symbols[s].id;
    if (static_cast<int>(s) != t.empty && id >= 0 && id < direct) t.byId[static_cast<std::size_t>(id)] = static_cast<int>(s);
  }

  if (settings.WinShpes) {
    for (const WinShape& shape : *settings.WinShpes) {
      std::array<int, COLUMN_COUNT> rows{};
      ShapeRows(shape.Shape, rows);
      std::array<int, COLUMN_COUNT> cells{};
      for (int column = 0; column < COLUMN_COUNT; ++column)
        cells[static_cast<std::size_t>(column)] = rows[static_cast<std::size_t>(column)] * COLUMN_COUNT + column;
      t.lines.push_back(cells);
    }
  }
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
  m.settings = std::make_shared<const GameSettings>(std::move(settings));
  m.normal = std::move(normal);
  m.bonus = std::move(bonus);
  m.free = std::move(free);
  return m;
}

}  // namespace tidedeck::games::moxetslot
