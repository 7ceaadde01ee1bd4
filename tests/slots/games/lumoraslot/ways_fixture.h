#pragma once
// Settings and fixed grids for the ways slot's tests.
//
// Symbols: A 0, B 1, C 2 (pays nothing), W 3 (wild), F 4 (free), X 9 (not in Slots). Bet
// levels: 100 (level 0, base 10), 1000 (level 1, base 100) and 99999, 100000, 250000 (level 2,
// base the bet); the reference bet of the level fans is 100. Fans: 0 level (Win 500), 1
// all-wins 3, 2 all-wins 1, 3 grand, 4 grand listed twice, 5 plain.
//
// A table has seven columns, each holding one symbol only, so every draw gives it: the five
// reels (all three rows alike), the top cell and the fan id.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "slots/games/lumoraslot/settings.h"
#include "slots/games/slot_game_fixture.h"

namespace tidedeck::games::lumoraslot::test {

inline std::int64_t Id(char c) {
  if (c == 'X') return 9;
  return static_cast<std::int64_t>(std::string_view("ABCWF").find(c));
}

// 16 cells from three rows of five letters and the top cell.
inline std::vector<std::int64_t> Cells(std::string_view row0, std::string_view row1, std::string_view row2,
                                       char top) {
  std::vector<std::int64_t> cells(RESULT_COUNT);
  const std::string_view rows[] = {row0, row1, row2};
  for (int r = 0; r < ROW_COUNT; ++r)
    for (int c = 0; c < COLUMN_COUNT; ++c) cells[static_cast<std::size_t>(r * COLUMN_COUNT + c)] = Id(rows[r][c]);
  cells[kTopCell] = Id(top);
  return cells;
}

// The weights of a table whose reels show `reels` (five letters), whose top cell shows `top`
// and whose fan column gives `fan`.
using slotcommon::Table;
using slotcommon::TableJson;
using slotcommon::Weights;
inline Weights Fixed(std::string_view reels, char top, std::int64_t fan) {
  Weights w;
  for (char c : reels) w.push_back(slotcommon::OneSymbol(Id(c)));
  w.push_back(slotcommon::OneSymbol(Id(top)));
  w.push_back(slotcommon::OneSymbol(fan));
  return w;
}

inline GameSettings TestSettings() {
  GameSettings s;
  s.MinFreeSlotCount = 3;
  s.FreeSlotId = 4;
  s.FreeTime = 5;
  s.TaxRate = 5;
  s.Slots = std::vector<Slot>{{0, "A", 0, 1.5, 3, 10},
                              {1, "B", 0, 2, 4, 8},
                              {2, "C", 0, 0, 0, 0},
                              {3, "W", 1, 0, 0, 0},
                              {4, "F", 0, 2, 5, 10}};
  s.FanConfig = std::vector<Fan>{{0, 500, 1, 0, 0}, {1, 0, 0, 3, 0}, {2, 0, 0, 1, 0},
                                 {3, 0, 0, 0, 1}, {4, 0, 0, 0, 1}, {4, 0, 0, 0, 1}, {5, 0, 0, 0, 0}};
  s.BetLevels = {{100, 0, 10, true}, {1000, 1, 100, true}, {99999, 2, 0, true}, {100000, 2, 0, true},
                 {250000, 2, 0, true}};
  s.AdBets = std::vector<LumoraSlot_FreeAdBet>{{0, 100}, {3, 1000}};
  return s;
}

// The settings' loaded version with the given tables for paid and free spins.
inline Machine TestMachine(const GameSettings& s = TestSettings()) {
  return BuildMachine(std::make_shared<const GameSettings>(s),
                      std::make_shared<const slotcommon::slotcount::MultipleSlotCountManager>(),
                      std::make_shared<const slotcommon::slotcount::MultipleSlotCountManager>());
}

}  // namespace tidedeck::games::lumoraslot::test
