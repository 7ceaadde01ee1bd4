#pragma once
// Settings and fixed grids for the line slots' tests.
//
// Symbols: A 0, B 1, W 2 (wild), J 3 (jackpot, pays -1 for five), M 4 (multiplier), F 5 (free
// spins), C 6 (pays nothing), X 9 (not in Slots). A grid is three rows of five letters; its
// table has one column per cell, each holding the cell's symbol only, so every draw gives it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec/json.h"
#include "slots/games/zorquinslot/settings.h"
#include "slots/games/slot_game_fixture.h"

namespace tidedeck::games::zorquinslot::test {

using Grid = std::array<std::int64_t, RESULT_COUNT>;

inline std::int64_t Id(char c) {
  if (c == 'X') return 9;
  return static_cast<std::int64_t>(std::string_view("ABWJMFC").find(c));
}

inline Grid MakeGrid(std::string_view row0, std::string_view row1, std::string_view row2) {
  return slotcommon::GridOf<Grid>(Id, row0, row1, row2);
}
// Row 1 as given, rows 0 and 2 of C.
inline Grid Line(std::string_view row1) { return MakeGrid("CCCCC", row1, "CCCCC"); }

// The weights of every cell's column: weights[cell][id].
using slotcommon::Table;
using slotcommon::TableJson;
using slotcommon::Weights;
inline Weights Fixed(const Grid& g) { return slotcommon::FixedCells(g); }

// 20 lines; line 0 is row 1 throughout, every other line starts on row 0 or 2.
inline GameSettings TestSettings() {
  GameSettings s;
  s.MinBet = 100;
  s.MaxBet = 5000;
  s.Slots = std::vector<Slot>{{0, "A", 0}, {1, "B", 0}, {2, "W", 1}, {3, "J", 0},
                              {4, "M", 0}, {5, "F", 0}, {6, "C", 0}};
  s.WinShpes.emplace();
  for (std::int64_t shape : {11111, 0, 22222, 1210, 21012, 100, 22122, 1010, 21212, 1,
                             22221, 2020, 20202, 1000, 21222, 10, 22212, 2222, 20000, 2110})
    s.WinShpes->push_back(WinShape{shape, "line"});
  s.Wins = {
      Win{0, {{2, 10}, {4, 50}, {5, 100}}},
      Win{1, {{1, 2}, {3, 20}}},
      Win{2, {{5, 1000}}},
      Win{3, {{5, -1}}},
  };
  s.JackPotInfo = JackPot{100, {{500, 5000, 100}}};
  s.FreeSpin = FreeSpinInfo{5, {{3, 5}, {4, 8}}};
  s.Special = SpecialMultple{4, {{2, 2, 0}, {3, 5, 1}}, {{7, 10000}}};
  s.AdBets = std::vector<slotcommon::admanager::FreeAdBet>{{0, 100}, {3, 500}, {5, 1000}};
  return s;
}

}  // namespace tidedeck::games::zorquinslot::test
