#pragma once
// An item bundle: the unit of every grant, award and price list of the platform's services.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::micros::item_inventory {

struct ItemPack {
  std::int64_t ItemId = 0;
  std::int64_t Count = 0;
  std::int64_t Day = 0;  // days of validity
};
BOOST_DESCRIBE_STRUCT(ItemPack, (), (ItemId, Count, Day))
// RPC bodies carry all three fields; JSON leaves out the zero ones.
inline codec::Tags CodecTags(const ItemPack*) { return codec::Tags().OmitEmptyAll(); }

}  // namespace tidedeck::micros::item_inventory
