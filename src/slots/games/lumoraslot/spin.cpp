#include "slots/games/lumoraslot/spin.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/codec/json.h"
#include "base/log/log.h"

namespace tidedeck::games::lumoraslot {

namespace slotcount = slotcommon::slotcount;

namespace {

// amount x rate cut toward zero, held inside the 64-bit range.
std::int64_t Truncated(std::int64_t amount, double rate) {
  const double v = static_cast<double>(amount) * rate;
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The cells a way may take in each column, with their shape digits, in digit order.
struct Choice {
  int cell;
  int digit;
};
constexpr Choice kChoices[COLUMN_COUNT][4] = {
    {{0, 1}, {5, 2}, {10, 3}, {-1, 0}},
    {{1, 1}, {6, 2}, {11, 3}, {-1, 0}},
    {{kTopCell, 1}, {2, 2}, {7, 3}, {12, 4}},
    {{3, 1}, {8, 2}, {13, 3}, {-1, 0}},
    {{4, 1}, {9, 2}, {14, 3}, {-1, 0}},
};

// How a cell meets a way.
enum class Kind : unsigned char { kFree, kWild, kPlain };

// Walks the ways as a tree of their paths: a path's result stands only where a way ends there
// and no longer path through it wins, which is what the sort-and-remove of the listed ways
// leaves (every way's result depends only on the cells before its end, so each path is
// evaluated once instead of once per way through it).
class Ways {
 public:
  Ways(const SlotManager& slots, const std::vector<std::int64_t>& cells) : slots_(slots), cells_(cells) {
    for (int i = 0; i < RESULT_COUNT; ++i) {
      const std::int64_t id = cells[static_cast<std::size_t>(i)];
      const SlotManager::Symbol& s = slots.Find(id);
      if (id == slots.FreeSlotId()) {
        kind_[i] = Kind::kFree;
      } else {
        if (!s.known) log::Release("SlotManager.isMagic invlaid SlotId %d", id);
        kind_[i] = s.wild ? Kind::kWild : Kind::kPlain;
      }
    }
  }

  std::vector<Result> Take() {
    Walk(0, -1, 0);
    std::sort(out_.begin(), out_.end(), [](const Result& a, const Result& b) { return a.WinShape < b.WinShape; });
    return std::move(out_);
  }

 private:
  // The way has matched `column` cells (symbol `sym`, -1 while only wilds came); true when a
  // result stands at or below this path.
  bool Walk(int column, std::int64_t sym, std::int64_t shape) {
    if (column == COLUMN_COUNT) return Emit(sym, column, shape);
    bool ends = false;
    bool longer = false;
    for (const Choice& c : kChoices[column]) {
      if (c.cell < 0) break;
      const Kind k = kind_[c.cell];
      const std::int64_t id = cells_[static_cast<std::size_t>(c.cell)];
      std::int64_t next = sym;
      if (k == Kind::kFree) {
        ends = true;
        continue;
      }
      if (k == Kind::kPlain) {
        if (sym < 0) {
          next = id;
        } else if (id != sym) {
          ends = true;
          continue;
        }
      }
      if (Walk(column + 1, next, shape * 10 + c.digit)) longer = true;
    }
    if (ends && !longer) return Emit(sym, column, shape);
    return longer;
  }

  bool Emit(std::int64_t sym, int count, std::int64_t shape) {
    if (sym < 0 || count < 3) return false;
    const double rate = slots_.Multiple(sym, count);
    if (!(rate > 0)) return false;
    out_.push_back(Result{sym, count, shape, rate});
    return true;
  }

  const SlotManager& slots_;
  const std::vector<std::int64_t>& cells_;
  Kind kind_[RESULT_COUNT] = {};
  std::vector<Result> out_;
};

struct ResultDesc {
  std::optional<std::vector<std::int64_t>> Slots;
  std::optional<std::vector<std::int64_t>> Lines;
};
BOOST_DESCRIBE_STRUCT(ResultDesc, (), (Slots, Lines))

}  // namespace

std::vector<Result> getResults(const SlotManager& slots, const std::vector<std::int64_t>& cells) {
  if (cells.size() < static_cast<std::size_t>(RESULT_COUNT)) return {};
  return Ways(slots, cells).Take();
}

FanResult getFanResult(const FanManager& fans, std::int64_t fanId, std::int64_t bet, std::int64_t refBet,
                       std::int64_t winSoFar) {
  FanResult r;
  r.FanID = fanId;
  if (fanId == -1) return r;
  const Fan* fan = fans.Find(fanId);
  if (fan == nullptr) return r;
  if (fan->IsLevel > 0) {
    r.WinAmount = refBet > 0 ? bet / refBet * fan->Win : 0;
  } else if (fan->IsAllWins > 0) {
    r.WinAmount = winSoFar * (fan->IsAllWins - 1);
  } else if (fan->IsGrand > 0) {
    r.IsGrand = true;
  }
  return r;
}

std::int64_t JackpotFeed(std::int64_t bet, bool isFree) {
  if (isFree || bet < kFeedUnit) return 0;
  return bet / kFeedUnit;
}

SpinOutcome getResult(const Machine& m, const slotcount::SlotCountManager* table, std::int64_t bet, bool isFree,
                      slotcommon::Rng& rng) {
  SpinOutcome out;
  LumoraSlot_Result& r = out.result;
  r.IsFree = isFree;
  if (table == nullptr) {
    log::Release("GameLogic.getResult 服务器配置有问题");
    return out;
  }
  r.BetAmount = bet;
  const auto [level, base] = m.levels->GetLevelAndBase(bet);

  std::vector<std::int64_t> cells = table->Get16Slots(level, isFree, m.freeSpin.SlotID, rng);
  if (cells.size() < static_cast<std::size_t>(RESULT_COUNT)) {
    log::Release("GameLogic.getResult 服务器配置有问题");
    return out;
  }

  std::vector<Result> ways = getResults(m.slots, cells);
  for (const Result& w : ways) r.WinAmount += Truncated(base, w.WinRate);
  if (!ways.empty()) r.Lines = std::move(ways);

  const std::int64_t freeCount = std::count(cells.begin(), cells.end(), m.freeSpin.SlotID);
  if (freeCount >= m.freeSpin.MinCount) r.FreeSpin = m.freeSpin.Time;
  if (freeCount >= 3) r.WinAmount += Truncated(bet, m.slots.Multiple(m.freeSpin.SlotID, std::min<std::int64_t>(freeCount, 5)));

  out.feed = JackpotFeed(bet, isFree);

  const std::int64_t wild = m.slots.getMagicSlotId();
  const std::int64_t top = cells[kTopCell];
  const std::int64_t fanId = table->GetFanID(wild, top, level, isFree, rng);
  r.Fan = getFanResult(m.fans, fanId, bet, m.levels->GetAmountByLevel(0), r.WinAmount);
  if (fanId >= 0) r.WinAmount += isFree && wild >= 0 && top == wild ? 2 * r.Fan.WinAmount : r.Fan.WinAmount;
  out.jackpot = fanId >= 0 && r.Fan.IsGrand && m.jackpot.Wins(fanId);

  r.Slots = std::move(cells);
  return out;
}

std::string getResultDesc(const LumoraSlot_Result& result) {
  ResultDesc d;
  d.Slots = result.Slots;
  if (result.Lines) {
    d.Lines.emplace();
    for (const Result& w : *result.Lines) d.Lines->push_back(w.WinShape);
  }
  return codec::json::Marshal(d);
}

}  // namespace tidedeck::games::lumoraslot
