#pragma once
// Client request and reply records of the wallet requests. JSON keys are the field names;
// requests are read without regard to case.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct BankInOrOut_req {
  std::int64_t Amount = 0;
  std::int64_t GameID = 0;
  std::string ServerName;
};
BOOST_DESCRIBE_STRUCT(BankInOrOut_req, (), (Amount, GameID, ServerName))

struct BankInOrOut_resp {
  std::int64_t RetCode = 0;
  std::int64_t Gold = 0;
  std::int64_t BankAmount = 0;
  std::string OutMsg;
};
BOOST_DESCRIBE_STRUCT(BankInOrOut_resp, (), (RetCode, Gold, BankAmount, OutMsg))

}  // namespace tidedeck::protocol
