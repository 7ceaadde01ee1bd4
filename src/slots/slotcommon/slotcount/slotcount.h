#pragma once
// Weighted reel tables: for every return level, bet level and reel column, the weight of each
// symbol, read from "slotconf/<name>.json" and expanded into draw pools once at load.
//
//   // A game keeps its tables in a ReelTables: a reload that fails to read, decode or pass the
//   // game's rules is refused with an error line and the last good tables stay.
//   slotcount::ReelTables tables("lumoraslot_normal_mul", {.columns = 7, .symbols = 12,
//                                                           .symbol_columns = 6, .free_symbol = 11});
//   tables.Reload();                                   // at each settings load
//   auto set = tables.Get();                           // one snapshot per spin
//   if (const auto* t = set->GetMgr(returnLevel)) {
//     std::vector<std::int64_t> cells = t->Get16Slots(level, isFree, 11);
//     std::int64_t fan = t->GetFanID(wild, cells[15], level, isFree);
//   }
//
// The file is a JSON array, one entry per return level, keys in any case:
//   [{"Level":0,"SlotCounts":[[[0,5,3],[2,2,0]]]}]
// "SlotCounts" is indexed by bet level, then column, then symbol id; the innermost value is the
// symbol's weight in that column (0 or less: never drawn). A column's pool lists each symbol id
// as often as its weight, so a draw is one uniform index into it.
//
// Every draw takes a bet level of 0 or more; one beyond the last uses the last. The draws take
// an Rng (default: this thread's engine of the process-wide source), so pure spin code and tests
// pass one of their own. Tables are read-only after load: concurrent draws need no lock.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/utils/snapshot.h"
#include "slots/slotcommon/random.h"

namespace tidedeck::slotcommon::slotcount {

// Every redraw loop of the slot games stops after this many draws; the last draw then stands
// and an error line is written (DrawUntil).
inline constexpr int kMaxDraws = 10000;
// The largest pool of one column (the sum of its weights): a table past it is refused at load,
// so a mistyped weight cannot take the process's memory.
inline constexpr std::int64_t kMaxPool = 1 << 20;

struct SlotCount {
  std::int64_t SlotID = 0;
  std::int64_t Count = 0;
};

struct SlotColumn {
  std::vector<SlotCount> SlotCounts;  // weights above 0, in id order
  std::vector<std::int64_t> pool;     // each id as often as its weight, in id order

  // One uniform draw from the pool; -1 when the pool is empty.
  std::int64_t Draw(Rng& rng) const;
};

// The column of these weights (index = symbol id). Weights must already be known to add up to
// at most kMaxPool (the loader checks).
SlotColumn NewSlotColumn(const std::vector<std::int64_t>& weights);

struct SlotLevel {
  std::vector<SlotColumn> Columns;
};

class SlotCountManager {
 public:
  std::vector<SlotLevel> levels;  // one per bet level, in file order
  std::int64_t Level = 0;         // the return level of this entry

  // The bet level's columns (the last for a level beyond it, the first below 0); null without
  // bet levels.
  const SlotLevel* BetLevel(std::int64_t betLevel) const;

  // A 3 x 5 grid: cell r * 5 + c is drawn from column (r * 5 + c) modulo the column count, so a
  // table of 5 columns draws per reel and one of 15 per cell. Empty without bet levels.
  std::vector<std::int64_t> Get15Slots(std::int64_t betLevel, Rng& rng = ThreadRng()) const;
  // One draw from column index modulo the column count; -1 without bet levels.
  std::int64_t GetOneSlot(std::int64_t betLevel, std::int64_t index, Rng& rng = ThreadRng()) const;
  // The 3 x 5 grid with cell r * 5 + c from column c, then cell 15 (the top cell) from column 5.
  // Outside free spins a column gives the free symbol at most once (later cells of that column
  // are drawn again), and the top cell is drawn again while column 2 shows it. In free spins
  // nothing is drawn again. Every redraw is bounded by kMaxDraws. Empty without bet levels.
  std::vector<std::int64_t> Get16Slots(std::int64_t betLevel, bool isFree, std::int64_t freeId,
                                       Rng& rng = ThreadRng()) const;
  // -1 unless the top cell shows the wild symbol (wildId == topId) or the spin is free;
  // otherwise one draw from column 6.
  std::int64_t GetFanID(std::int64_t wildId, std::int64_t topId, std::int64_t betLevel, bool isFree,
                        Rng& rng = ThreadRng()) const;

 private:
  static std::int64_t DrawColumn(const SlotLevel& level, std::int64_t column, Rng& rng);
};

class MultipleSlotCountManager {
 public:
  std::vector<SlotCountManager> mgr_list;  // one per file entry, in file order

  // The table of a return level: none without entries; the only entry whatever its level; else
  // the first entry of that level, or the first entry.
  const SlotCountManager* GetMgr(std::int64_t level) const;
};

// What a game's draws need of its tables. A table that breaks a rule is refused at load.
struct TableRules {
  // Fewest columns of every bet level (5 for reels, 15 for cells, 6 for Get16Slots, 7 with fans).
  std::size_t columns = 1;
  // Symbol ids run from 0 to symbols - 1 (0: not checked), in the columns below symbol_columns
  // (the others, like a fan column, hold ids of another kind).
  std::int64_t symbols = 0;
  std::size_t symbol_columns = std::numeric_limits<std::size_t>::max();
  // When 0 or more: a symbol column that can give nothing but this symbol is refused, since a
  // redraw that avoids it could never end.
  std::int64_t free_symbol = -1;
};
// Every column of every bet level must also hold a weight above 0, and no column's weights may
// add up past kMaxPool.

// The path of a reel-table or settings file below root ("" is the working directory).
std::string SlotConfPath(std::string_view root, std::string_view name);

// Reads "slotconf/<name>.json" below root and appends one table per entry; false when the file
// cannot be read or decoded, then without entries. Writes the loader's lines.
bool loadData(MultipleSlotCountManager& mgr, const std::string& name, const std::string& root = {});

// A new table object read from its file; without entries when the file is missing or malformed.
std::shared_ptr<MultipleSlotCountManager> NewMultipleSlotCountManager(const std::string& name,
                                                                      const std::string& root = {});

// The reason the tables break the rules, or "" when they keep them.
std::string CheckTables(const MultipleSlotCountManager& mgr, const TableRules& rules);

// The tables read from their file when they load whole and keep the rules; null otherwise, after
// an error line that names the file and the reason.
std::shared_ptr<const MultipleSlotCountManager> LoadTables(const std::string& name, const TableRules& rules,
                                                           const std::string& root = {});

// A game's current tables of one file: the last good load.
class ReelTables {
 public:
  explicit ReelTables(std::string name, TableRules rules = {}, std::string root = {});

  // Reads the file again. True when the new tables were taken; false when they were refused
  // and the last good ones stay (without entries before the first good load).
  bool Reload();
  // The current tables; never null.
  std::shared_ptr<const MultipleSlotCountManager> Get() const { return current_.Get(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  TableRules rules_;
  std::string root_;
  utils::Snapshot<MultipleSlotCountManager> current_;
};

// Writes the error line of a redraw loop that reached kMaxDraws.
void LogDrawLimit(std::string_view what);

// Draws with draw() until accept(symbol) holds, at most kMaxDraws times; past that the last
// draw stands and an error line names what was drawn. For the games' own redraw loops:
//   cell = slotcount::DrawUntil([&] { return t->GetOneSlot(0, i); },
//                               [&](std::int64_t s) { return s != freeId; }, "zorquinslot free-spin cell");
template <class Draw, class Accept>
std::int64_t DrawUntil(Draw&& draw, Accept&& accept, std::string_view what) {
  std::int64_t symbol = draw();
  for (int n = 1; !accept(symbol); ++n) {
    if (n >= kMaxDraws) {
      LogDrawLimit(what);
      break;
    }
    symbol = draw();
  }
  return symbol;
}

}  // namespace tidedeck::slotcommon::slotcount
