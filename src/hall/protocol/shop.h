#pragma once
// Client request records of the shop requests: recharge cards, the exchange shop, the shop list
// and local prices. JSON keys are the field names; requests are read without regard to case.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct RechargeCard_req {
  std::string CardNo;
};
BOOST_DESCRIBE_STRUCT(RechargeCard_req, (), (CardNo))

struct ExchangeGift_req {
  std::int64_t ExchangeId = 0;
  std::int64_t Num = 0;
  std::string Remark;
};
BOOST_DESCRIBE_STRUCT(ExchangeGift_req, (), (ExchangeId, Num, Remark))

struct ExchangeHistory_req {
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(ExchangeHistory_req, (), (PageIndex, PageSize))

struct GetShopList_req {
  std::int64_t ShopType = 0;
  std::string ProductId;  // read, not used
};
BOOST_DESCRIBE_STRUCT(GetShopList_req, (), (ShopType, ProductId))

// "getLocalPrice".
struct LocalPrice_req {
  double Price = 0;
};
BOOST_DESCRIBE_STRUCT(LocalPrice_req, (), (Price))

}  // namespace tidedeck::protocol
