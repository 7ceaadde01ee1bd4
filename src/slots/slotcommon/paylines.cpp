/*
 * Turns a line's Shape into cell numbers and keeps the first index added for each symbol id, in a
 * table for small ids and a searched list for the rest.
 */
#include "slots/slotcommon/paylines.h"

namespace tidedeck::slotcommon::paylines {

bool ShapeLine(std::int64_t shape, Line& line) {
  if (shape < 0) return false;
  for (int column = kColumns - 1; column >= 0; --column) {
    const auto row = static_cast<int>(shape % 10);
    // A false return may leave line partly overwritten, from the last column backwards.
    if (row >= kRows) return false;
    line[static_cast<std::size_t>(column)] = row * kColumns + column;
    shape /= 10;
  }
  // Digits left over mean more than five: 100000 leaves 1 here.
  return shape == 0;
}

bool SymbolIndex::Add(std::int64_t id, int index) {
  if (Find(id) >= 0) return false;
  if (id >= 0 && id < kDirect) {
    if (id >= static_cast<std::int64_t>(direct_.size())) direct_.resize(static_cast<std::size_t>(id) + 1, -1);
    direct_[static_cast<std::size_t>(id)] = index;
  } else {
    others_.emplace_back(id, index);
  }
  return true;
}

int SymbolIndex::FindOther(std::int64_t id) const {
  for (const auto& [other, index] : others_)
    if (other == id) return index;
  return -1;
}

}  // namespace tidedeck::slotcommon::paylines
