#pragma once
// Client request records of the subsidy and review-reward requests. JSON keys are the field
// names; requests are read without regard to case.

#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct Review_req {
  std::string AppName;
};
BOOST_DESCRIBE_STRUCT(Review_req, (), (AppName))

}  // namespace tidedeck::protocol
