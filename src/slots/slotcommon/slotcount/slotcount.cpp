/*
 * Turns JSON weight tables into draw pools and draws reel symbols from them. Loading runs in
 * stages: the file is read and decoded, the weight sums are checked, the weights are expanded into
 * pools, and the checked path then tests the result against the game's rules before a table set is
 * handed out. A draw goes the other way, from return level to bet level to column to one random
 * index into a pool. ReelTables replaces its current set only after all the load stages have
 * passed, so a failed reload leaves spins on the tables they had. The draw methods are const and
 * keep no state between calls apart from the random source passed in.
 */
#include "slots/slotcommon/slotcount/slotcount.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/utils/file.h"
#include "base/utils/gofmt.h"

namespace tidedeck::slotcommon::slotcount {

namespace {

// One entry of a reel-table file.
struct SlotCountData {
  std::int64_t Level = 0;
  std::vector<std::vector<std::vector<std::int64_t>>> SlotCounts;
};
// Boost.Describe reports only the members listed here, so a field added to the struct must be
// added to this list as well.
BOOST_DESCRIBE_STRUCT(SlotCountData, (), (Level, SlotCounts))

// The sum of a column's weights above 0, or -1 once it passes kMaxPool.
std::int64_t PoolSize(const std::vector<std::int64_t>& weights) {
  // Zero and negative weights are skipped, so they cannot offset a large one.
  std::int64_t total = 0;
  for (std::int64_t w : weights) {
    if (w <= 0) continue;
    // Comparing with the room left, before adding, keeps the sum from overflowing however large w
    // is. With 1048570 already summed, a weight of 6 just fits the limit of 1048576 and 7 gives
    // -1.
    if (w > kMaxPool - total) return -1;
    total += w;
  }
  return total;
}

}  // namespace

std::int64_t SlotColumn::Draw(Rng& rng) const {
  if (pool.empty()) return -1;
  // Weights {0,5,3} make the pool 1,1,1,1,1,2,2,2, so symbol 1 comes up with chance 5/8 and symbol
  // 2 with 3/8.
  return pool[static_cast<std::size_t>(rng.Intn(static_cast<std::int64_t>(pool.size())))];
}

SlotColumn NewSlotColumn(const std::vector<std::int64_t>& weights) {
  SlotColumn column;
  // Walking the ids upwards leaves SlotCounts sorted by id; CheckTables relies on this when it
  // takes the last entry as the largest symbol.
  for (std::size_t id = 0; id < weights.size(); ++id) {
    const std::int64_t w = weights[id];
    if (w <= 0) continue;
    column.SlotCounts.push_back(SlotCount{static_cast<std::int64_t>(id), w});
    column.pool.insert(column.pool.end(), static_cast<std::size_t>(w), static_cast<std::int64_t>(id));
  }
  return column;
}

const SlotLevel* SlotCountManager::BetLevel(std::int64_t betLevel) const {
  if (levels.empty()) return nullptr;
  const auto last = static_cast<std::int64_t>(levels.size()) - 1;
  // With three bet levels, 7 is clamped to 2 and -1 to 0. The pointer refers into levels, so it is
  // good only while this table lives and levels is unchanged.
  return &levels[static_cast<std::size_t>(std::clamp<std::int64_t>(betLevel, 0, last))];
}

std::int64_t SlotCountManager::DrawColumn(const SlotLevel& level, std::int64_t column, Rng& rng) {
  if (level.Columns.empty()) return -1;
  const auto n = static_cast<std::int64_t>(level.Columns.size());
  // The remainder of a negative number is negative in C++, so n is added before the second modulo:
  // with 5 columns, -1 becomes 4, and 7 becomes 2.
  const std::int64_t i = ((column % n) + n) % n;
  return level.Columns[static_cast<std::size_t>(i)].Draw(rng);
}

std::vector<std::int64_t> SlotCountManager::Get15Slots(std::int64_t betLevel, Rng& rng) const {
  const SlotLevel* level = BetLevel(betLevel);
  if (level == nullptr) return {};
  std::vector<std::int64_t> cells(15);
  for (std::int64_t i = 0; i < 15; ++i) cells[static_cast<std::size_t>(i)] = DrawColumn(*level, i, rng);
  return cells;
}

std::int64_t SlotCountManager::GetOneSlot(std::int64_t betLevel, std::int64_t index, Rng& rng) const {
  const SlotLevel* level = BetLevel(betLevel);
  if (level == nullptr) return -1;
  // This is also -1 when the chosen column has an empty pool, so that result alone does not tell a
  // missing bet level from a column without weights.
  return DrawColumn(*level, index, rng);
}

std::vector<std::int64_t> SlotCountManager::Get16Slots(std::int64_t betLevel, bool isFree, std::int64_t freeId,
                                                       Rng& rng) const {
  const SlotLevel* level = BetLevel(betLevel);
  if (level == nullptr) return {};
  std::vector<std::int64_t> cells(16);
  // One flag per reel, set when the free symbol is first kept there. The flags stay false in free
  // spins, which switches off both kinds of redraw.
  bool shown[5] = {false, false, false, false, false};
  for (std::int64_t i = 0; i < 15; ++i) {
    const std::int64_t c = i % 5;
    auto draw = [&] { return DrawColumn(*level, c, rng); };
    std::int64_t cell = draw();
    // The first free symbol in a column stands; a second one is thrown away and replaced by fresh
    // draws from the same column. If DrawUntil reaches its limit, the repeated symbol stays in the
    // cell.
    if (!isFree && cell == freeId) {
      if (shown[c])
        cell = DrawUntil(draw, [&](std::int64_t s) { return s != freeId; },
                         gofmt::Sprintf("SlotCountManager.Get16Slots column %d", c));
      else
        shown[c] = true;
    }
    cells[static_cast<std::size_t>(i)] = cell;
  }
  // The top cell comes after the grid because it depends on the final state of shown[2]. A table
  // with only 5 columns would wrap index 5 to column 0, so games using this grid need at least 6.
  auto top = [&] { return DrawColumn(*level, 5, rng); };
  if (!isFree && shown[2])
    cells[15] = DrawUntil(top, [&](std::int64_t s) { return s != freeId; }, "SlotCountManager.Get16Slots top cell");
  else
    cells[15] = top();
  return cells;
}

std::int64_t SlotCountManager::GetFanID(std::int64_t wildId, std::int64_t topId, std::int64_t betLevel, bool isFree,
                                        Rng& rng) const {
  if (wildId != topId && !isFree) return -1;
  const SlotLevel* level = BetLevel(betLevel);
  if (level == nullptr) return -1;
  // Index 6 wraps too: a table of 6 columns would answer with a symbol of column 0 instead of a
  // fan, hence the need for 7 columns.
  return DrawColumn(*level, 6, rng);
}

const SlotCountManager* MultipleSlotCountManager::GetMgr(std::int64_t level) const {
  if (mgr_list.empty()) return nullptr;
  // A single entry serves all return levels, so its own Level value is not looked at.
  if (mgr_list.size() == 1) return &mgr_list.front();
  for (const auto& m : mgr_list)
    if (m.Level == level) return &m;
  // For entries of levels 1, 2 and 2, asking for 2 gives the second entry and asking for 9 falls
  // back to the first. The order in the file therefore decides both duplicates and the fallback.
  return &mgr_list.front();
}

std::string SlotConfPath(std::string_view root, std::string_view name) {
  std::string path;
  if (!root.empty()) {
    path.assign(root);
    // A slash is added only when missing, so "data" and "data/" both lead to
    // "data/slotconf/<name>.json".
    if (path.back() != '/') path += '/';
  }
  path += "slotconf/";
  path += name;
  path += ".json";
  return path;
}

namespace {

// Reads and decodes the file; the reason it failed, or "".
std::string ReadEntries(const std::string& name, const std::string& root, std::vector<SlotCountData>& entries) {
  std::string text;
  if (Error err = utils::ReadFile(SlotConfPath(root, name), text)) {
    log::Debug("MultipleSlotCountManager.loadData read %s.json failed", name);
    return err.Message();
  }
  if (Error err = codec::json::Unmarshal(text, entries)) {
    log::Release("MultipleSlotCountManager.loadData Unmarshal %s.json failed err:%v", name, err);
    return err.Message();
  }
  // A column is expanded only when its weights fit, so no file can take the process's memory.
  for (std::size_t e = 0; e < entries.size(); ++e)
    for (std::size_t b = 0; b < entries[e].SlotCounts.size(); ++b)
      for (std::size_t c = 0; c < entries[e].SlotCounts[b].size(); ++c)
        if (PoolSize(entries[e].SlotCounts[b][c]) < 0)
          return gofmt::Sprintf("entry %d bet level %d column %d: weights add up past %d", e, b, c, kMaxPool);
  // An empty string means success here and in the callers, which test the reason with empty().
  return {};
}

// loadData's body; the reason the file gave no tables, or "".
std::string Load(MultipleSlotCountManager& mgr, const std::string& name, const std::string& root) {
  std::vector<SlotCountData> entries;
  std::string why = ReadEntries(name, root, entries);
  // Expansion starts only after the whole file has passed, so one oversized column means that no
  // entry is appended.
  if (why.empty()) {
    for (const auto& entry : entries) {
      SlotCountManager table;
      table.Level = entry.Level;
      for (const auto& bet : entry.SlotCounts) {
        SlotLevel level;
        for (const auto& weights : bet) level.Columns.push_back(NewSlotColumn(weights));
        table.levels.push_back(std::move(level));
      }
      // Entries are appended and older ones are not cleared. Loading twice into one manager keeps
      // both sets, and GetMgr finds the earlier entry of a level first.
      mgr.mgr_list.push_back(std::move(table));
    }
  }
  log::Debug("MultipleSlotCountManager.loadData(%s) manager count = %d", name, mgr.mgr_list.size());
  return why;
}

}  // namespace

// Only reading, decoding and the pool limit decide the result; CheckTables is not run, so a table
// loaded this way may hold empty columns, whose draws give -1.
bool loadData(MultipleSlotCountManager& mgr, const std::string& name, const std::string& root) {
  return Load(mgr, name, root).empty();
}

std::shared_ptr<MultipleSlotCountManager> NewMultipleSlotCountManager(const std::string& name,
                                                                      const std::string& root) {
  auto mgr = std::make_shared<MultipleSlotCountManager>();
  // The result is dropped on purpose of the return type: after a failure the caller gets a
  // non-null manager whose GetMgr returns null.
  loadData(*mgr, name, root);
  return mgr;
}

// Stops at the first broken rule; the indexes in the reason count from 0 in file order.
std::string CheckTables(const MultipleSlotCountManager& mgr, const TableRules& rules) {
  if (mgr.mgr_list.empty()) return "no entries";
  for (std::size_t e = 0; e < mgr.mgr_list.size(); ++e) {
    const SlotCountManager& table = mgr.mgr_list[e];
    if (table.levels.empty()) return gofmt::Sprintf("entry %d (level %d) has no bet levels", e, table.Level);
    for (std::size_t b = 0; b < table.levels.size(); ++b) {
      const auto& columns = table.levels[b].Columns;
      if (columns.size() < rules.columns)
        return gofmt::Sprintf("entry %d bet level %d has %d columns, %d needed", e, b, columns.size(), rules.columns);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const SlotColumn& column = columns[c];
        // This must come before the checks below, since front() and back() need at least one entry
        // in SlotCounts.
        if (column.pool.empty()) return gofmt::Sprintf("entry %d bet level %d column %d has no weight above 0", e, b, c);
        // Columns from symbol_columns on need only a weight above 0. With symbol_columns 6, column
        // 6 may hold ids beyond the symbol range.
        if (c >= rules.symbol_columns) continue;
        // Looking at the largest id is enough: with 12 symbols, 11 passes and 12 is refused.
        if (rules.symbols > 0 && column.SlotCounts.back().SlotID >= rules.symbols)
          return gofmt::Sprintf("entry %d bet level %d column %d: symbol %d outside the game's %d symbols", e, b, c,
                                column.SlotCounts.back().SlotID, rules.symbols);
        if (rules.free_symbol >= 0 && column.SlotCounts.size() == 1 &&
            column.SlotCounts.front().SlotID == rules.free_symbol)
          return gofmt::Sprintf("entry %d bet level %d column %d can only give the free symbol %d", e, b, c,
                                rules.free_symbol);
      }
    }
  }
  return {};
}

namespace {

// The tables of the file when they load whole and keep the rules; none after the error line.
std::optional<MultipleSlotCountManager> LoadChecked(const std::string& name, const TableRules& rules,
                                                    const std::string& root) {
  MultipleSlotCountManager mgr;
  std::string why = Load(mgr, name, root);
  // The rules are checked only after a good load; otherwise the real cause, such as a read error,
  // would be replaced by "no entries". A file holding an empty array loads without a reason and is
  // refused here.
  if (why.empty()) why = CheckTables(mgr, rules);
  if (!why.empty()) {
    log::Error("MultipleSlotCountManager %s.json refused, the last good tables stay: %v", name, why);
    return std::nullopt;
  }
  return mgr;
}

}  // namespace

// Nothing is remembered between calls, so holding on to an earlier set after a null is up to the
// caller.
std::shared_ptr<const MultipleSlotCountManager> LoadTables(const std::string& name, const TableRules& rules,
                                                           const std::string& root) {
  auto mgr = LoadChecked(name, rules, root);
  if (!mgr) return nullptr;
  return std::make_shared<const MultipleSlotCountManager>(std::move(*mgr));
}

ReelTables::ReelTables(std::string name, TableRules rules, std::string root)
    : name_(std::move(name)), rules_(rules), root_(std::move(root)) {}

bool ReelTables::Reload() {
  auto next = LoadChecked(name_, rules_, root_);
  if (!next) return false;
  // The new set is complete and checked before it is published. A spin still holding the pointer
  // from an earlier Get keeps that set alive until it lets go.
  current_.Set(std::move(*next));
  return true;
}

// DrawUntil calls this once the last permitted draw has also been turned down, so the symbol it
// then returns does not meet the caller's condition.
void LogDrawLimit(std::string_view what) {
  log::Error("%v: no acceptable draw in %d draws, the last one stands", what, kMaxDraws);
}

}  // namespace tidedeck::slotcommon::slotcount
