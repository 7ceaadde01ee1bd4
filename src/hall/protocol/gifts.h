#pragma once
// Client request and reply records of the gift service requests ("GiftService_..."). JSON keys
// are the field names; requests are read without regard to case.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct SendGift_req {
  std::int64_t ToUserId = 0;
  std::int64_t GiftId = 0;
};
BOOST_DESCRIBE_STRUCT(SendGift_req, (), (ToUserId, GiftId))

struct ClaimUserGift_req {
  std::int64_t RID = 0;
};
BOOST_DESCRIBE_STRUCT(ClaimUserGift_req, (), (RID))

struct CancelChargeGift_req {
  std::int64_t ToUserId = 0;
  std::string ProductId;
};
BOOST_DESCRIBE_STRUCT(CancelChargeGift_req, (), (ToUserId, ProductId))

// The answer of "GiftService_SendGift": a SendGiftRet_ code and the service's text.
struct SendGift_resp {
  std::int64_t RetCode = 0;
  std::string Extra;
};
BOOST_DESCRIBE_STRUCT(SendGift_resp, (), (RetCode, Extra))

}  // namespace tidedeck::protocol
