#include "slots/games/zorquinslot/spin.h"

#include <array>

#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/utils/gofmt.h"

namespace tidedeck::games::zorquinslot {

namespace slotcount = slotcommon::slotcount;

namespace {

using Cells = std::array<int, RESULT_COUNT>;  // symbol indexes of the pay table

std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t d) {
  return static_cast<std::int64_t>(static_cast<__int128>(a) * b / d);
}

// Fills the 15 cells from the table; a free spin draws a cell again while it shows the
// free-spin symbol.
void DrawGrid(const GameSettings& settings, const PayTable& pays, const slotcount::SlotCountManager& table,
              bool isFree, slotcommon::Rng& rng, std::string_view logName, Cells& cells,
              std::vector<std::int64_t>& ids) {
  const std::int64_t freeId = settings.FreeSpin.SlotID;
  ids.resize(RESULT_COUNT);
  for (int i = 0; i < RESULT_COUNT; ++i) {
    auto draw = [&] { return table.GetOneSlot(0, i, rng); };
    std::int64_t id = draw();
    if (isFree && id == freeId) {
      id = slotcount::DrawUntil(
          draw, [freeId](std::int64_t s) { return s != freeId; },
          gofmt::Sprintf("%s.GameLogic.get15Slots free-spin cell %d", logName, i));
    }
    const int s = pays.Find(id);
    if (s == pays.unknown) log::Release("GameLogic.getSlot failed %d", id);
    cells[static_cast<std::size_t>(i)] = s;
    ids[static_cast<std::size_t>(i)] = pays.symbols[static_cast<std::size_t>(s)].id;
  }
}

// The lines: a run from reel 0 that wilds always extend, whose first other cell fixes the
// symbol; a run of wilds only is one of its last wild.
void PayLines(const GameSettings& settings, const PayTable& pays, const Cells& cells, std::int64_t bet,
              SpinOutcome& out) {
  const auto lineCount = static_cast<std::int64_t>(pays.lines.size());
  auto& r = out.result;
  for (std::size_t l = 0; l < pays.lines.size(); ++l) {
    const auto& line = pays.lines[l];
    int count = 0;
    int symbol = -1;
    int lastWild = -1;
    bool withWild = false;
    for (int reel = 0; reel < COLUMN_COUNT; ++reel) {
      const int c = cells[static_cast<std::size_t>(line[static_cast<std::size_t>(reel)])];
      const auto& s = pays.symbols[static_cast<std::size_t>(c)];
      if (s.wild) {
        withWild = true;
        lastWild = c;
      } else if (symbol < 0) {
        symbol = c;
      } else if (s.id != pays.symbols[static_cast<std::size_t>(symbol)].id) {
        break;
      }
      ++count;
    }
    if (symbol < 0) symbol = lastWild;
    const auto& s = pays.symbols[static_cast<std::size_t>(symbol)];
    if (!s.payable[count]) continue;
    const std::int64_t rate = s.pay[count];
    if (rate != -1) {
      r.WinAmount += MulDiv(bet, rate, lineCount);
      if (!r.Lines) r.Lines.emplace();
      r.Lines->push_back(Result{s.id, count, static_cast<std::int64_t>(l), rate});
      continue;
    }
    if (withWild) continue;
    out.jackpot = true;
    out.jackpotRate = 0;
    r.Jackpot.WinShapeID = static_cast<std::int64_t>(l);
    for (const auto& band : settings.JackPotInfo.Bonus) {
      if (band.MinBet <= bet && bet < band.MaxBet) {
        out.jackpotRate = band.BonusRate;
        break;
      }
    }
  }
}

// The multiplier symbols anywhere on the grid, and the free-spin symbols.
void CountSymbols(const GameSettings& settings, const PayTable& pays, const Cells& cells, slotcommon::Rng& rng,
                  ZorquinSlot_Result& r) {
  std::int64_t specials = 0, frees = 0;
  for (int c : cells) {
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
    r.Special = SpecialResult{settings.Special.SlotID, specials, largest, extra};
  }

  for (const auto& t : settings.FreeSpin.Time) {
    if (t.Count <= frees) {
      r.FreeSpin = t.Time;
      break;
    }
  }
}

SpinOutcome DrawOnce(const GameSettings& settings, const PayTable& pays, const slotcount::SlotCountManager& table,
                     std::int64_t bet, bool isFree, slotcommon::Rng& rng, std::string_view logName) {
  SpinOutcome out;
  out.result.BetAmount = bet;
  Cells cells{};
  DrawGrid(settings, pays, table, isFree, rng, logName, cells, out.result.Slots.emplace());
  PayLines(settings, pays, cells, bet, out);
  CountSymbols(settings, pays, cells, rng, out.result);
  return out;
}

// Whether the water-pool control sends this result back for another draw.
bool Refused(const ZorquinSlot_Result& r, std::int64_t bet, std::int64_t control) {
  const std::int64_t multiple = r.Special.WinRate1 + r.Special.WinRate2;
  if (control == 1) return r.WinAmount > bet || r.FreeSpin > 0 || multiple > 1;
  if (control == 2) return r.WinAmount < bet && r.FreeSpin <= 0 && multiple <= 0;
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
  SpinOutcome out;
  for (int n = 1;; ++n) {
    out = DrawOnce(settings, pays, table, bet, isFree, rng, logName);
    out.draws = n;
    if (!Refused(out.result, bet, control)) break;
    if (n >= slotcount::kMaxDraws) {
      slotcount::LogDrawLimit(gofmt::Sprintf("%s.GameLogic.getResult control %d", logName, control));
      break;
    }
  }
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
