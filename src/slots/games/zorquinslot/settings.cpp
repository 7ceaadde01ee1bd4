#include "slots/games/zorquinslot/settings.h"

#include <algorithm>

#include "base/codec/json.h"
#include "base/utils/gofmt.h"

namespace tidedeck::games::zorquinslot {

namespace {

// Drawn ids below this are found by index; Slots may list larger ones, found by a search.
constexpr std::int64_t kDirectIds = 4096;

// The rows of a line on reels 0 to 4, or false when Shape names none.
bool ShapeRows(std::int64_t shape, std::array<int, COLUMN_COUNT>& rows) {
  if (shape < 0) return false;
  for (int reel = COLUMN_COUNT - 1; reel >= 0; --reel) {
    const auto digit = static_cast<int>(shape % 10);
    if (digit >= ROW_COUNT) return false;
    rows[static_cast<std::size_t>(reel)] = digit;
    shape /= 10;
  }
  return shape == 0;
}

}  // namespace

int PayTable::FindLarge(std::int64_t id) const {
  for (std::size_t s = 0; s < symbols.size(); ++s)
    if (static_cast<int>(s) != unknown && symbols[s].id == id) return static_cast<int>(s);
  return unknown;
}

Error CheckSettings(GameSettings& settings) {
  if (settings.WinShpes) {
    std::array<int, COLUMN_COUNT> rows{};
    for (std::size_t i = 0; i < settings.WinShpes->size(); ++i) {
      const std::int64_t shape = (*settings.WinShpes)[i].Shape;
      if (!ShapeRows(shape, rows))
        return Error(gofmt::Sprintf("WinShpes[%d]: Shape %d is not five digits of rows 0 to 2", i, shape));
    }
  }
  auto& percents = settings.Special.MultiplePercent;
  std::stable_sort(percents.begin(), percents.end(),
                   [](const MultipleInfo& a, const MultipleInfo& b) { return a.Multiple > b.Multiple; });
  auto& times = settings.FreeSpin.Time;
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
    // The first Win entry of the symbol that has a rate for the run length pays it.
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
  t.unknown = static_cast<int>(t.symbols.size());
  add(0, false);

  for (std::size_t s = 0; s < t.symbols.size(); ++s) {
    auto& sym = t.symbols[s];
    sym.same = static_cast<int>(s);
    for (std::size_t o = 0; o < s; ++o)
      if (t.symbols[o].id == sym.id) {
        sym.same = static_cast<int>(o);
        break;
      }
  }

  t.byId.assign(static_cast<std::size_t>(direct), t.unknown);
  for (std::size_t s = 0; s < t.symbols.size(); ++s) {
    const std::int64_t id = t.symbols[s].id;
    if (static_cast<int>(s) != t.unknown && id >= 0 && id < direct) t.byId[static_cast<std::size_t>(id)] = static_cast<int>(s);
  }

  if (settings.WinShpes) {
    for (const WinShape& shape : *settings.WinShpes) {
      std::array<int, COLUMN_COUNT> rows{};
      ShapeRows(shape.Shape, rows);
      std::array<int, COLUMN_COUNT> cells{};
      for (int reel = 0; reel < COLUMN_COUNT; ++reel)
        cells[static_cast<std::size_t>(reel)] = rows[static_cast<std::size_t>(reel)] * COLUMN_COUNT + reel;
      t.lines.push_back(cells);
    }
  }
  return t;
}

Error DecodeSettings(std::string_view text, GameSettings& into) {
  GameSettings next = into;
  Error err = codec::json::Unmarshal(text, next);
  if (!err) err = CheckSettings(next);
  if (!err) into = std::move(next);
  return err;
}

slotcommon::slotcount::TableRules TablesRules(const GameSettings& settings) {
  return {.columns = COLUMN_COUNT, .free_symbol = settings.FreeSpin.SlotID};
}

Machine NewMachine(GameSettings settings,
                   std::shared_ptr<const slotcommon::slotcount::MultipleSlotCountManager> tables) {
  Machine m;
  m.pays = std::make_shared<const PayTable>(BuildPayTable(settings));
  m.settings = std::make_shared<const GameSettings>(std::move(settings));
  m.tables = std::move(tables);
  return m;
}

}  // namespace tidedeck::games::zorquinslot
