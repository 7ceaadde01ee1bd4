#pragma once
// Client reply records of the activity requests (level rewards, novice welfare, the
// highly-profitable activity). Their requests are the activity service's own record.

#include <optional>
#include <string>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "base/codec/record.h"

namespace tidedeck::protocol {

// A claim and the items it granted: "claimLevelRewards", "claimHighlyProfitableAward".
struct ClaimResult_resp {
  bool Success = false;
  std::optional<std::vector<micros::item_inventory::ItemPack>> Data;
};
BOOST_DESCRIBE_STRUCT(ClaimResult_resp, (), (Success, Data))

// "claimNoviceWelfareGiftPack": the service's text as the message.
struct GiftPackClaim_resp {
  bool Success = false;
  std::string ErrorMsg;
};
BOOST_DESCRIBE_STRUCT(GiftPackClaim_resp, (), (Success, ErrorMsg))

}  // namespace tidedeck::protocol
