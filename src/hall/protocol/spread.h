#pragma once
// Client request records of the spread (referral) requests. JSON keys are the field names;
// requests are read without regard to case.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct SpreadApply_req {
  std::int64_t Code = 0;
};
BOOST_DESCRIBE_STRUCT(SpreadApply_req, (), (Code))

struct SpreadMember_req {
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(SpreadMember_req, (), (PageIndex, PageSize))

struct SpreadGift_req {
  std::int64_t FromUserID = 0;
};
BOOST_DESCRIBE_STRUCT(SpreadGift_req, (), (FromUserID))

}  // namespace tidedeck::protocol
