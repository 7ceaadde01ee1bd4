/*
 * Draws a paid spin and works out what it wins. getResult repeats a draw until the water-pool
 * control lets it stand or the draw limit is reached; each draw makes a grid, pays its lines and
 * counts its bonus symbols, and the grid then leads to a bonus, a free-spin win or neither. A
 * bonus cell carries its multiple inside the number, as id + 100 x multiple, while the lines work
 * on pay table indices taken before that encoding. Randomness comes from the caller's Rng, so the
 * order of the draws is part of the result.
 */
#include "slots/games/moxetslot/spin.h"

#include <algorithm>

#include "base/codec/json.h"
#include "base/log/log.h"

namespace tidedeck::games::moxetslot {

namespace {

namespace slotcount = slotcommon::slotcount;

// The upper ends of the multiple draw's bands, multiple 0 to 10.
constexpr std::int64_t kMultipleBands[] = {29, 41, 51, 60, 69, 76, 82, 88, 93, 97, 99};

// A base grid as the lines and the bonus see it.
struct Grid {
  std::vector<std::int64_t> cells;  // ids, bonus cells encoded
  int symbols[RESULT_COUNT] = {};   // indices into the pay table
};

// With bonus id 7 and multiple 3 the cell is 307, and 307 % 100 gives 7 back. HasBonus comes first
// because unlisted symbols are stored as 0 and would otherwise match a missing bonus symbol's id
// 0.
bool IsBonusCell(const Machine& m, std::int64_t cell) { return m.HasBonus() && cell % 100 == m.bonusId; }

std::int64_t BonusCount(const Machine& m, const std::vector<std::int64_t>& cells) {
  return std::count_if(cells.begin(), cells.end(), [&](std::int64_t c) { return IsBonusCell(m, c); });
}

// The drawn ids of a base grid before the symbols are looked up.
std::vector<std::int64_t> DrawIds(const Machine& m, std::int64_t returnLevel, std::int64_t betLevel,
                                  slotcommon::Rng& rng) {
  const auto& tests = m.settings->Test;
  if (!tests.empty()) {
    log::Debug("test count = %d", tests.size());
    // A copy, so trimming and filling it leaves the shared settings untouched.
    std::vector<std::int64_t> ids = tests[static_cast<std::size_t>(rng.Intn(static_cast<std::int64_t>(tests.size())))].Slots;
    if (ids.size() > RESULT_COUNT) ids.resize(RESULT_COUNT);
    while (ids.size() < RESULT_COUNT) ids.push_back(1 + rng.Intn(10));
    log::Release("slotmoxet get15Slots 测试中 %v", ids);
    return ids;
  }
  const slotcount::SlotCountManager* table = m.normal ? m.normal->GetMgr(returnLevel) : nullptr;
  if (table == nullptr) return {};
  return table->Get15Slots(betLevel, rng);
}

Grid DrawGrid(const Machine& m, std::int64_t returnLevel, std::int64_t betLevel, slotcommon::Rng& rng) {
  Grid g;
  g.cells = DrawIds(m, returnLevel, betLevel, rng);
  // No table, or a draw of the wrong size, gives an empty grid whose symbols are all the empty
  // one, so PayLines can still index all 15 places.
  if (g.cells.size() != RESULT_COUNT) {
    g.cells.clear();
    std::fill(std::begin(g.symbols), std::end(g.symbols), m.pays->empty);
    return g;
  }
  for (int i = 0; i < RESULT_COUNT; ++i) {
    const int s = m.pays->getSlot(g.cells[static_cast<std::size_t>(i)]);
    // The plain symbol index is stored before the multiple is added to the cell, so the multiple
    // never disturbs the line comparison.
    g.symbols[i] = s;
    // The id is read back from the pay table, so an id Slots does not list becomes 0 in the grid.
    std::int64_t cell = m.pays->symbols[static_cast<std::size_t>(s)].id;
    if (m.HasBonus() && cell == m.bonusId) cell += 100 * getRandomMultiple(rng);
    g.cells[static_cast<std::size_t>(i)] = cell;
  }
  return g;
}

}  // namespace

// Takes r from 0 to 99 and counts the band ends below it. For 60 the ends 29, 41 and 51 are passed
// and 60 is not, giving 3; 98 and 99 give 10. The limit of 10 keeps the index inside the table.
std::int64_t MultipleOf(std::int64_t r) {
  std::int64_t multiple = 0;
  while (multiple < 10 && r > kMultipleBands[multiple]) ++multiple;
  return multiple;
}

std::int64_t getRandomMultiple(slotcommon::Rng& rng) { return MultipleOf(rng.Intn(100)); }

// For r from 0 to 99 the chances are 35, 35, 20 and 10 in a hundred.
std::int64_t OuterOf(std::int64_t r) { return r < 35 ? 4 : r < 70 ? 8 : r < 90 ? 12 : 16; }

std::pair<std::int64_t, std::int64_t> getMultiple(slotcommon::Rng& rng) {
  const std::int64_t inner = 1 + rng.Intn(3);
  return {inner, OuterOf(rng.Intn(100))};
}

// Adds to win and lines without clearing them, so the caller passes fresh ones. Without pay lines
// the loop does not run, and the division by count is never reached.
void PayLines(const PayTable& pays, const int (&symbols)[RESULT_COUNT], std::int64_t bet,
              std::optional<std::vector<Result>>& lines, std::int64_t& win) {
  const auto count = static_cast<std::int64_t>(pays.lines.size());
  for (std::size_t l = 0; l < pays.lines.size(); ++l) {
    const auto& cells = pays.lines[l];
    // The first cell that is not a wild fixes the line's symbol; a line of wilds only counts as
    // its first wild.
    int line = symbols[cells[0]];
    for (int c = 0; c < COLUMN_COUNT; ++c) {
      const int s = symbols[cells[static_cast<std::size_t>(c)]];
      if (!pays.symbols[static_cast<std::size_t>(s)].wild) {
        line = s;
        break;
      }
    }
    // Runs start at column 0 and wilds count for any symbol: wild, wild, 5, 5, 9 is a run of four
    // of symbol 5. The run is at least 1, since the cells before the deciding one are wilds.
    const PayTable::Symbol& symbol = pays.symbols[static_cast<std::size_t>(line)];
    int run = 0;
    while (run < COLUMN_COUNT) {
      const PayTable::Symbol& s = pays.symbols[static_cast<std::size_t>(symbols[cells[static_cast<std::size_t>(run)]])];
      if (!s.wild && s.id != symbol.id) break;
      ++run;
    }
    if (!symbol.payable[run]) continue;
    const std::int64_t rate = symbol.pay[run];
    // The product is taken in 128 bits because bet x rate may pass 64. Each line is rounded down
    // separately: a bet of 100 at rate 5 over 30 lines adds 16.
    win += static_cast<std::int64_t>(static_cast<__int128>(bet) * rate / count);
    if (!lines) lines.emplace();
    lines->push_back(Result{symbol.id, run, static_cast<std::int64_t>(l), rate});
  }
}

std::vector<std::int64_t> get15Slots(const Machine& m, std::int64_t returnLevel, std::int64_t betLevel,
                                     slotcommon::Rng& rng) {
  return DrawGrid(m, returnLevel, betLevel, rng).cells;
}

std::int64_t obtainJackpot(std::int64_t level, std::int64_t bet) {
  switch (level) {
    case JackpotLevelMini:
      return 40 * bet;
    case JackpotLevelMinor:
      return 70 * bet;
    case JackpotLevelMajor:
      return 100 * bet;
    case JackpotLevelGrand:
      return 200 * bet;
    default:
      return 0;
  }
}

// Divides before multiplying, which keeps the product small and drops the pool's last two digits:
// 250 counts as 2 hundredths, and a pool below 100 gives nothing.
std::int64_t GrandShare(std::int64_t pool) { return pool <= 0 ? 0 : pool / 100 * kGrandPercent; }

// Positions run through the boards one after another, 15 to a board, and the base grid is the
// first board. Each position lands at most once, and the respins go on until they run out or all
// boards are full.
Bonus createBonus(const Machine& m, std::int64_t returnLevel, std::int64_t bet, const std::vector<std::int64_t>& cells,
                  slotcommon::Rng& rng) {
  Bonus b;
  b.BetAmount = bet;
  b.RespinCount = kRespinCount;
  bool filled[kPositions] = {};
  // The one place where a symbol lands, so the frame, the overall list, the filled mark and the
  // prize stay in step. A multiple of 0 pays nothing but still fills its position.
  auto land = [&](Bonus_Frame& frame, std::int64_t pos, std::int64_t multiple) {
    const BonusInfo info{pos, multiple};
    if (!frame.Bonuses) frame.Bonuses.emplace();
    frame.Bonuses->push_back(info);
    if (!b.ResultBonuses) b.ResultBonuses.emplace();
    b.ResultBonuses->push_back(info);
    filled[pos] = true;
    b.BonusResult += multiple * bet;
  };
  auto fullBoards = [&] {
    std::int64_t full = 0;
    for (int board = 0; board < kBoards; ++board)
      if (std::all_of(filled + board * RESULT_COUNT, filled + (board + 1) * RESULT_COUNT, [](bool f) { return f; }))
        ++full;
    return full;
  };

  Bonus_Frame first;
  for (std::size_t i = 0; i < cells.size() && i < RESULT_COUNT; ++i)
    if (IsBonusCell(m, cells[i])) land(first, static_cast<std::int64_t>(i), cells[i] / 100);
  b.Frames.push_back(std::move(first));

  const slotcount::SlotCountManager* table = m.bonus ? m.bonus->GetMgr(returnLevel) : nullptr;
  if (table == nullptr) log::Error("slotmoxet createBonus: no bonus reel table loaded, the bonus has no respins");
  // The bet's level picks the table's columns, as for the base grid and the free spins.
  const std::int64_t betLevel = m.levels ? m.levels->GetLevel(bet) : 0;
  // Without a reel table no respin is played, but the base grid's symbols are still paid and
  // counted.
  std::int64_t left = table != nullptr ? kRespinCount : 0;
  std::int64_t full = fullBoards();
  while (left > 0 && full < kBoards) {
    Bonus_Frame frame;
    for (int pos = 0; pos < kPositions; ++pos) {
      if (filled[pos]) continue;
      // The position is reduced to its place on its board and then to its column: 37 is place 7 on
      // the third board, column 2.
      const std::int64_t id = table->GetOneSlot(betLevel, pos % RESULT_COUNT % COLUMN_COUNT, rng);
      if (m.HasBonus() && id == m.bonusId) land(frame, pos, getRandomMultiple(rng));
    }
    // Read before the frame is moved into the list. A respin on which nothing landed is still
    // listed, as a frame without Bonuses.
    const bool landed = frame.Bonuses.has_value();
    b.Frames.push_back(std::move(frame));
    full = fullBoards();
    // Any landing, even one with multiple 0, restores the full count of respins.
    left = landed ? kRespinCount : left - 1;
  }
  b.JackpotLevel = full;
  // The number of full boards is itself the prize level, and none pays 0.
  b.JackpotResult = obtainJackpot(full, bet);
  return b;
}

std::optional<FreeTrigger> TriggerOf(std::int64_t scatterId, const std::vector<std::int64_t>& cells,
                                     slotcommon::Rng& rng) {
  // Cells of unlisted symbols hold 0, so a missing scatter's id 0 must not be counted.
  if (scatterId == 0) return std::nullopt;
  if (std::count(cells.begin(), cells.end(), scatterId) < 3) return std::nullopt;
  auto [inner, outer] = getMultiple(rng);
  return FreeTrigger{inner, outer, false};
}

SpinOutcome getResult(const Machine& m, std::int64_t returnLevel, std::int64_t bet, std::int64_t control,
                      std::int64_t scatterId, slotcommon::Rng& rng) {
  SpinOutcome out;
  const std::int64_t betLevel = m.levels ? m.levels->GetLevel(bet) : 0;
  const std::int64_t need = m.settings->MinJackpotGameCount;
  bool limitLogged = false;
  // True when the draw is to be discarded; past the bound it stands, with one error line.
  auto redraw = [&](bool fails) {
    if (!fails) return false;
    if (out.draws < slotcount::kMaxDraws) return true;
    if (!limitLogged) slotcount::LogDrawLimit("slotmoxet getResult water-pool control");
    // One draw can ask for a redraw twice, after the lines and again after a trigger, so the flag
    // keeps the limit to one log line.
    limitLogged = true;
    return false;
  };
  for (;;) {
    ++out.draws;
    Grid g = DrawGrid(m, returnLevel, betLevel, rng);
    SlotMoxet_Result& r = out.result;
    // The result starts afresh with each draw, while feeds, triggers and draws in out carry over
    // from discarded ones.
    r = SlotMoxet_Result{};
    r.BetAmount = bet;
    PayLines(*m.pays, g.symbols, bet, r.Lines, r.WinAmount);
    const std::int64_t bonuses = BonusCount(m, g.cells);
    // With a bet of 1000, a losing control discards wins above 1000 and any bonus; a winning one
    // discards wins below 1000 unless a bonus starts. A win of exactly 1000 passes both.
    if (control == PoolControl_Lose && redraw(r.WinAmount > bet || bonuses >= need)) continue;
    if (control == PoolControl_Win && redraw(r.WinAmount < bet && bonuses < need)) continue;

    // Draws discarded above feed nothing, but one discarded below for its free spins has already
    // fed, so a single spin can feed more than once.
    if (bonuses > 0) ++out.feeds;
    if (bonuses >= need) {
      // The bonus reads the cells before they are moved into the result. Returning here means a
      // grid that starts a bonus wins no free spins, whatever scatters it shows.
      r.Bonus = createBonus(m, returnLevel, bet, g.cells, rng);
      r.Slots = std::move(g.cells);
      return out;
    }
    if (auto trigger = TriggerOf(scatterId, g.cells, rng)) {
      r.FreeSpinInner = trigger->inner;
      r.FreeSpinOuter = trigger->outer;
      // The && order matters: redraw is asked only under the losing control. A trigger taken back
      // is still recorded, with its flag set, before the next draw; once the limit is reached it
      // stands.
      trigger->takenBack = control == PoolControl_Lose && redraw(true);
      out.triggers.push_back(*trigger);
      if (trigger->takenBack) continue;
    }
    r.Slots = std::move(g.cells);
    return out;
  }
}

namespace {

struct ResultDesc {
  std::vector<std::int64_t> Slots;
  std::optional<std::vector<std::int64_t>> Lines;
};
BOOST_DESCRIBE_STRUCT(ResultDesc, (), (Slots, Lines))

}  // namespace

// Keeps only the grid, bonus cells still encoded, and the WinShapeID of each winning line. Lines
// stays unset when nothing won.
std::string getResultDesc(const SlotMoxet_Result& result) {
  ResultDesc d;
  d.Slots = result.Slots;
  if (result.Lines) {
    d.Lines.emplace();
    for (const Result& line : *result.Lines) d.Lines->push_back(line.WinShapeID);
  }
  return codec::json::Marshal(d);
}

}  // namespace tidedeck::games::moxetslot
