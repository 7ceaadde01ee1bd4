#pragma once
// Client request records of the wheel requests. JSON keys are the field names; requests are
// read without regard to case.

#include <cstdint>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct PrizeWheel_req {
  std::int64_t Times = 0;
};
BOOST_DESCRIBE_STRUCT(PrizeWheel_req, (), (Times))

}  // namespace tidedeck::protocol
