#pragma once
// What the games that pay fixed lines on a grid of three rows and five columns share of their
// settings: the WinShpes and Wins records, the cells of a line named by its Shape, the symbols
// found by id, and the pay of a run from the Wins records.
//
//   paylines::Line line;
//   if (!paylines::ShapeLine(1210, line)) ...     // rows 0, 1, 2, 1, 0: cells 0, 6, 12, 8, 4
//   paylines::SymbolIndex index;
//   index.Add(slot.SlotID, s);                     // the first index of an id holds
//   int s = index.Find(drawnId);                   // -1 for an id never added
//   std::optional<std::int64_t> win = paylines::RunPay(settings.Wins, id, 3);
//   paylines::FillRunPays(settings.Wins, id, symbol.payable, symbol.pay);  // run lengths 1 to 5

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"
#include "base/utils/gofmt.h"

namespace tidedeck::slotcommon::paylines {

inline constexpr int kRows = 3;
inline constexpr int kColumns = 5;

// A line's cells (row x 5 + column), column 0 to 4.
using Line = std::array<int, kColumns>;

// A pay line of the settings: its Shape (see ShapeLine) and a name.
struct WinShape {
  std::int64_t Shape = 0;
  std::string Desc;
};
BOOST_DESCRIBE_STRUCT(WinShape, (), (Shape, Desc))

// What a run of Count cells pays; a game says what Win means (a multiple of the bet, a marker).
struct WinRate {
  std::int64_t Count = 0;
  std::int64_t Win = 0;
};
BOOST_DESCRIBE_STRUCT(WinRate, (), (Count, Win))

// The pays of the runs of one symbol.
struct Win {
  std::int64_t SlotID = 0;
  std::vector<WinRate> Rates;
};
BOOST_DESCRIBE_STRUCT(Win, (), (SlotID, Rates))

// The line of a Shape: its decimal digits, the most significant for column 0 and leading zeros
// not written, are the rows 0 (top) to 2 of columns 0 to 4 (the top line is 0, the middle 11111).
// False when Shape names no line: negative, more than five digits or a digit above 2.
bool ShapeLine(std::int64_t shape, Line& line);

// A game's WinShpes refused when one Shape names no line: the error names it.
template <class Shapes>
Error CheckShapes(const std::optional<std::vector<Shapes>>& shapes) {
  if (!shapes) return {};
  Line line{};
  for (std::size_t i = 0; i < shapes->size(); ++i)
    if (!ShapeLine((*shapes)[i].Shape, line))
      return Error(gofmt::Sprintf("WinShpes[%d]: Shape %d is not five digits of rows 0 to 2", i, (*shapes)[i].Shape));
  return {};
}

// The lines of checked WinShpes, in order (a line's number is its place).
template <class Shapes>
std::vector<Line> LinesOf(const std::optional<std::vector<Shapes>>& shapes) {
  std::vector<Line> lines;
  if (!shapes) return lines;
  for (const auto& shape : *shapes) {
    Line line{};
    ShapeLine(shape.Shape, line);
    lines.push_back(line);
  }
  return lines;
}

// Indices of symbols by id: ids below kDirect by a table, larger (and negative) ones by a search.
class SymbolIndex {
 public:
  static constexpr std::int64_t kDirect = 4096;

  // Adds id at index; false, and nothing changes, when the id is there already.
  bool Add(std::int64_t id, int index);
  // The index of id; -1 when it was never added.
  int Find(std::int64_t id) const {
    if (id >= 0 && id < static_cast<std::int64_t>(direct_.size())) return direct_[static_cast<std::size_t>(id)];
    return others_.empty() ? -1 : FindOther(id);
  }

 private:
  int FindOther(std::int64_t id) const;

  std::vector<int> direct_;                         // -1 where no id was added
  std::vector<std::pair<std::int64_t, int>> others_;
};

// The pay of a run of count cells of the symbol id: the Win of the first entry of wins (records
// {SlotID, Rates: [{Count, Win}]}) with that SlotID that lists a rate for count; none without.
template <class Wins>
std::optional<std::int64_t> RunPay(const Wins& wins, std::int64_t id, std::int64_t count) {
  for (const auto& w : wins) {
    if (w.SlotID != id) continue;
    for (const auto& rate : w.Rates)
      if (rate.Count == count) return rate.Win;
  }
  return std::nullopt;
}

// The RunPay of every run length 1 to 5 of the symbol id: payable[count] whether one is listed,
// pay[count] its Win (0 where none is).
template <class Wins>
void FillRunPays(const Wins& wins, std::int64_t id, bool (&payable)[kColumns + 1],
                 std::int64_t (&pay)[kColumns + 1]) {
  for (int count = 1; count <= kColumns; ++count) {
    const std::optional<std::int64_t> win = RunPay(wins, id, count);
    payable[count] = win.has_value();
    pay[count] = win.value_or(0);
  }
}

}  // namespace tidedeck::slotcommon::paylines
