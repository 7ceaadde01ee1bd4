#pragma once
// Client request records of the award, battle-pass, gift-pack, growth-pack, card and new-player
// gift requests. JSON keys are the field names; requests are read without regard to case.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct Award_req {
  std::int64_t HallType = 0;
};
BOOST_DESCRIBE_STRUCT(Award_req, (), (HallType))

// A term of a growth pack or of the battle pass.
struct GrowthPackAward_req {
  std::int64_t GiftPackId = 0;
  std::int64_t Index = 0;
};
BOOST_DESCRIBE_STRUCT(GrowthPackAward_req, (), (GiftPackId, Index))

// The new-user and the new-year gift.
struct ReceiveNewUserGift_req {
  std::int64_t IsDouble = 0;
};
BOOST_DESCRIBE_STRUCT(ReceiveNewUserGift_req, (), (IsDouble))

}  // namespace tidedeck::protocol
