#include "slots/games/zorquinslot/spin.h"

#include <array>

#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/utils/gofmt.h"

namespace tidedeck::games::zorquinslot {

namespace slotcount = slotcommon::slotcount;

namespace {

// One drawn grid and what it pays, before the water-pool control looks at it. Kept across the
// redraws of one spin, so a redraw allocates nothing.
struct Draw {
  std::array<int, RESULT_COUNT> cells{};  // symbol indexes of the pay table
  std::array<std::int64_t, RESULT_COUNT> ids{};
  std::int64_t lineWin = 0;
  std::vector<Result> lines;
  bool jackpot = false;
  std::int64_t jackpotLine = 0;
  std::int64_t jackpotRate = 0;
  SpecialResult special;
  std::int64_t freeSpins = 0;
};

// a x b / d in integers, dividing after the multiplication, without overflow.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t d) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product / d;
  return static_cast<std::int64_t>(static_cast<__int128>(a) * b / d);
}

// The columns the 15 cells draw from: cell i from column i modulo the column count.
using Columns = std::array<const slotcount::SlotColumn*, RESULT_COUNT>;
Columns CellColumns(const slotcount::SlotCountManager& table) {
  Columns out{};
  const auto& columns = table.BetLevel(0)->Columns;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = &columns[i % columns.size()];
  return out;
}

// Fills the 15 cells; a free spin draws a cell again while it shows the free-spin symbol.
void DrawGrid(const GameSettings& settings, const PayTable& pays, const Columns& columns, bool isFree,
              slotcommon::Rng& rng, std::string_view logName, Draw& d) {
  const std::int64_t freeId = settings.FreeSpin.SlotID;
  for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
    const slotcount::SlotColumn& column = *columns[i];
    std::int64_t id = column.Draw(rng);
    if (isFree && id == freeId) {
      id = slotcount::DrawUntil(
          [&] { return column.Draw(rng); }, [freeId](std::int64_t s) { return s != freeId; },
          gofmt::Sprintf("%s.GameLogic.get15Slots free-spin cell %d", logName, i));
    }
    const int s = pays.Find(id);
    if (s == pays.unknown) log::Release("GameLogic.getSlot failed %d", id);
    d.cells[i] = s;
    d.ids[i] = pays.symbols[static_cast<std::size_t>(s)].id;
  }
}

// The lines: a run from reel 0 that wilds always extend, whose first other cell fixes the
// symbol; a run of wilds only is one of its last wild.
void PayLines(const GameSettings& settings, const PayTable& pays, std::int64_t bet, Draw& d) {
  // Per cell: its wild bit and the index its id compares by.
  std::array<unsigned, RESULT_COUNT> wild{};
  std::array<int, RESULT_COUNT> same{};
  for (std::size_t i = 0; i < RESULT_COUNT; ++i) {
    const auto& sym = pays.symbols[static_cast<std::size_t>(d.cells[i])];
    wild[i] = sym.wild;
    same[i] = sym.same;
  }
  const auto lineCount = static_cast<std::int64_t>(pays.lines.size());
  for (std::size_t l = 0; l < pays.lines.size(); ++l) {
    const auto& line = pays.lines[l];
    unsigned wilds = 0;  // bit r: reel r shows a wild
    int key[COLUMN_COUNT];
    for (int r = 0; r < COLUMN_COUNT; ++r) {
      const auto at = static_cast<std::size_t>(line[static_cast<std::size_t>(r)]);
      wilds |= wild[at] << r;
      key[r] = same[at];
    }
    const int first = __builtin_ctz(~wilds);  // the first reel without a wild, 5 when none
    int symbol = 0, count = COLUMN_COUNT;
    if (first == COLUMN_COUNT) {
      symbol = d.cells[static_cast<std::size_t>(line[COLUMN_COUNT - 1])];
    } else {
      symbol = d.cells[static_cast<std::size_t>(line[static_cast<std::size_t>(first)])];
      unsigned run = wilds;
      for (int r = 0; r < COLUMN_COUNT; ++r) run |= static_cast<unsigned>(key[r] == key[first]) << r;
      count = __builtin_ctz(~run);
    }
    const auto& s = pays.symbols[static_cast<std::size_t>(symbol)];
    if (!s.payable[count]) continue;
    const std::int64_t rate = s.pay[count];
    if (rate != -1) {
      d.lineWin += MulDiv(bet, rate, lineCount);
      d.lines.push_back(Result{s.id, count, static_cast<std::int64_t>(l), rate});
      continue;
    }
    if ((wilds & ((1u << count) - 1)) != 0) continue;  // a jackpot run with a wild pays nothing
    d.jackpot = true;
    d.jackpotLine = static_cast<std::int64_t>(l);
    d.jackpotRate = 0;
    for (const auto& band : settings.JackPotInfo.Bonus) {
      if (band.MinBet <= bet && bet < band.MaxBet) {
        d.jackpotRate = band.BonusRate;
        break;
      }
    }
  }
}

// The multiplier symbols anywhere on the grid, and the free-spin symbols.
void CountSymbols(const GameSettings& settings, const PayTable& pays, slotcommon::Rng& rng, Draw& d) {
  std::int64_t specials = 0, frees = 0;
  for (int c : d.cells) {
    const auto& s = pays.symbols[static_cast<std::size_t>(c)];
    specials += s.special;
    frees += s.free;
  }

  std::int64_t largest = 0, flags = 0;
  bool reached = false;
  for (const auto& m : settings.Special.NormalMultiple) {
    if (m.SlotCount <= specials && m.Multiple > largest) {
      largest = m.Multiple;
      flags += m.IsSpecial;
      reached = true;
    }
  }
  if (reached) {
    std::int64_t extra = 0;
    if (flags != 0) {
      std::int64_t left = rng.Intn(10000);
      for (const auto& p : settings.Special.MultiplePercent) {
        if (p.Percent >= left) {
          extra = p.Multiple;
          break;
        }
        left -= p.Percent;
      }
    }
    d.special = SpecialResult{settings.Special.SlotID, specials, largest, extra};
  }

  for (const auto& t : settings.FreeSpin.Time) {
    if (t.Count <= frees) {
      d.freeSpins = t.Time;
      break;
    }
  }
}

void DrawOnce(const GameSettings& settings, const PayTable& pays, const Columns& columns, std::int64_t bet,
              bool isFree, slotcommon::Rng& rng, std::string_view logName, Draw& d) {
  d.lineWin = 0;
  d.lines.clear();
  d.jackpot = false;
  d.jackpotLine = d.jackpotRate = 0;
  d.special = {};
  d.freeSpins = 0;
  DrawGrid(settings, pays, columns, isFree, rng, logName, d);
  PayLines(settings, pays, bet, d);
  CountSymbols(settings, pays, rng, d);
}

// Whether the water-pool control sends this draw back for another.
bool Refused(const Draw& d, std::int64_t bet, std::int64_t control) {
  const std::int64_t multiple = d.special.WinRate1 + d.special.WinRate2;
  if (control == 1) return d.lineWin > bet || d.freeSpins > 0 || multiple > 1;
  if (control == 2) return d.lineWin < bet && d.freeSpins <= 0 && multiple <= 0;
  return false;
}

}  // namespace

SpinOutcome getResult(const GameSettings& settings, const PayTable& pays, const slotcount::SlotCountManager& table,
                      std::int64_t bet, bool isFree, std::int64_t control, slotcommon::Rng& rng,
                      std::string_view logName) {
  if (bet <= 0) {
    log::Release("%s.GameLogic.GetResult betAmount = %d", logName, bet);
    return {};
  }
  if (isFree) control = 0;
  const Columns columns = CellColumns(table);
  Draw d;
  SpinOutcome out;
  for (int n = 1;; ++n) {
    DrawOnce(settings, pays, columns, bet, isFree, rng, logName, d);
    out.draws = n;
    if (!Refused(d, bet, control)) break;
    if (n >= slotcount::kMaxDraws) {
      slotcount::LogDrawLimit(gofmt::Sprintf("%s.GameLogic.getResult control %d", logName, control));
      break;
    }
  }
  auto& r = out.result;
  r.BetAmount = bet;
  r.WinAmount = d.lineWin;
  r.Slots.emplace(d.ids.begin(), d.ids.end());
  if (!d.lines.empty()) r.Lines = std::move(d.lines);
  r.Special = d.special;
  r.Jackpot.WinShapeID = d.jackpot ? d.jackpotLine : 0;
  r.FreeSpin = d.freeSpins;
  out.jackpot = d.jackpot;
  out.jackpotRate = d.jackpotRate;
  return out;
}

namespace {
struct ResultDesc {
  std::optional<std::vector<std::int64_t>> Slots;
  std::optional<std::vector<std::int64_t>> Lines;
  std::int64_t Special = 0;
  std::int64_t Jackpot = 0;
};
BOOST_DESCRIBE_STRUCT(ResultDesc, (), (Slots, Lines, Special, Jackpot))
}  // namespace

std::string getResultDesc(const ZorquinSlot_Result& result) {
  ResultDesc d;
  d.Slots = result.Slots;
  if (result.Lines) {
    d.Lines.emplace();
    for (const auto& line : *result.Lines) d.Lines->push_back(line.WinShapeID);
  }
  d.Special = result.BetAmount * (result.Special.WinRate1 + result.Special.WinRate2);
  d.Jackpot = result.Jackpot.Amount;
  return codec::json::Marshal(d);
}

std::int64_t SpecialMoney(const ZorquinSlot_Result& result) {
  const std::int64_t multiple = result.Special.WinRate1 + result.Special.WinRate2;
  return multiple > 0 ? result.BetAmount * multiple : 0;
}

}  // namespace tidedeck::games::zorquinslot
