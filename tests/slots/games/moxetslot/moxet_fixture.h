#pragma once
// Settings and fixed grids for the hold-and-respin slot's tests.
//
// Symbols: A 1, B 2, C 3 (the default changing symbol), W 4 (wild), N 5 (bonus), S 6 (scatter),
// X 7 (pays nothing); U is id 9, which Slots does not list. A grid is three rows of five
// letters; its table has one column per cell holding only the cell's symbol, so every draw
// gives it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/codec/json.h"
#include "slots/games/moxetslot/settings.h"
#include "slots/games/slot_game_fixture.h"
#include "slots/slotcommon/slotcount/slotcount.h"

namespace tidedeck::games::moxetslot::test {

using Grid = std::array<std::int64_t, RESULT_COUNT>;
namespace slotcount = slotcommon::slotcount;

inline constexpr std::int64_t kBonus = 5;
inline constexpr std::int64_t kScatter = 6;

inline std::int64_t Id(char c) {
  if (c == 'U') return 9;
  return static_cast<std::int64_t>(std::string_view("?ABCWNSX").find(c));
}

inline Grid MakeGrid(std::string_view row0, std::string_view row1, std::string_view row2) {
  return slotcommon::GridOf<Grid>(Id, row0, row1, row2);
}
// Row 1 as given, rows 0 and 2 of X (only line 0 can pay).
inline Grid Line(std::string_view row1) { return MakeGrid("XXXXX", row1, "XXXXX"); }
// Every cell the same symbol.
inline Grid All(char c) { return MakeGrid(std::string(5, c), std::string(5, c), std::string(5, c)); }

using slotcommon::TableJson;
using slotcommon::Weights;

// A table that gives the grid g on every draw: one column per cell.
inline Weights Fixed(const Grid& g) { return slotcommon::FixedCells(g); }
// Five reels, each giving id with weight `hit` against X with weight `miss`.
inline Weights Reels(std::int64_t id, std::int64_t hit, std::int64_t miss) {
  std::vector<std::int64_t> column(8, 0);
  column[static_cast<std::size_t>(Id('X'))] = miss;
  column[static_cast<std::size_t>(id)] += hit;
  return Weights(COLUMN_COUNT, column);
}

// Tables of one entry (return level 0) with one bet level.
inline std::shared_ptr<const slotcount::MultipleSlotCountManager> Tables(const Weights& weights) {
  auto mgr = std::make_shared<slotcount::MultipleSlotCountManager>();
  mgr->mgr_list.push_back(slotcommon::Table(weights));
  return mgr;
}

// 20 lines: line 0 is row 1 throughout, every other line starts on row 0 or 2.
inline GameSettings TestSettings() {
  GameSettings s;
  s.Slots = std::vector<Slot>{{1, "A", 0, 0, 0}, {2, "B", 0, 0, 0}, {3, "C", 0, 0, 0}, {4, "W", 1, 0, 0},
                              {5, "N", 0, 1, 0}, {6, "S", 0, 0, 1},  {7, "X", 0, 0, 0}};
  s.WinShpes.emplace();
  for (std::int64_t shape : {11111, 0, 22222, 1210, 21012, 100, 22122, 1010, 21212, 1, 22221, 2020, 20202, 1000,
                             21222, 10, 22212, 2222, 20000, 2110})
    s.WinShpes->push_back(WinShape{shape, "line"});
  s.Wins = {
      Win{1, {{3, 5}, {4, 10}, {5, 50}}},
      Win{2, {{3, 3}}},
      Win{2, {{3, 99}, {4, 7}}},  // only its count 4 pays: the first entry listing a count wins
      Win{3, {{3, 2}, {5, 40}}},
      Win{4, {{5, 100}}},
      Win{5, {{5, 30}}},
      Win{6, {{3, 1}}},
  };
  s.BetLevels = {{10, 0, 0, true}, {99, 0, 0, true}, {100, 0, 0, true}, {1000, 0, 0, true}, {5000, 0, 0, true}};
  s.TaxRate = 0;
  s.MinJackpotGameCount = 6;
  s.AdBets = std::vector<SlotMoxet_FreeAdBet>{{0, 100}, {3, 1000}};
  return s;
}

// A loaded version of settings with base grid tables, bonus respin tables and free tables.
inline Machine MakeMachine(GameSettings s, const Weights& normal, const Weights& bonus, const Weights& free) {
  if (Error err = CheckSettings(s)) ADD_FAILURE() << err.Message();
  return NewMachine(std::move(s), Tables(normal), Tables(bonus), Tables(free));
}
inline Machine MakeMachine(GameSettings s, const Grid& normal) {
  return MakeMachine(std::move(s), Fixed(normal), Reels(Id('X'), 1, 0), Fixed(All('X')));
}

}  // namespace tidedeck::games::moxetslot::test
