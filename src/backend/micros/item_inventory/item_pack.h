#pragma once
// The item bundle of every grant, award and price list; every field travels in the RPC bodies,
// JSON leaves zero fields out.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::micros::item_inventory {

struct ItemPack {
  std::int64_t ItemId = 0;
  std::int64_t Count = 0;
  std::int64_t Day = 0;  // days of validity
};
BOOST_DESCRIBE_STRUCT(ItemPack, (), (ItemId, Count, Day))
inline codec::Tags CodecTags(const ItemPack*) { return codec::Tags().OmitEmptyAll(); }

}  // namespace tidedeck::micros::item_inventory
