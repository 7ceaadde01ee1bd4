#pragma once
// Client request and reply records of the item requests. JSON keys are the field names;
// requests are read without regard to case. The bag, the item definitions, a gift and a
// decoration travel in the item and user services' own records.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

// "consumeItem" and "sellItem".
struct InventoryCosume_req {
  std::int64_t ItemId = 0;
  std::int64_t Count = 0;
};
BOOST_DESCRIBE_STRUCT(InventoryCosume_req, (), (ItemId, Count))

struct InventoryCosume_resp {
  std::int64_t ItemId = 0;
  bool Succeeded = false;
  std::string ErrMsg;
};
BOOST_DESCRIBE_STRUCT(InventoryCosume_resp, (), (ItemId, Succeeded, ErrMsg))

// The answer of "giftItems": RetCode 1 when the gift was made, else 0 with the service's text.
struct GiftItems_resp {
  std::int64_t RetCode = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(GiftItems_resp, (), (RetCode, Data))

}  // namespace tidedeck::protocol
