#pragma once
// Client request and reply records of the wallet requests: bank, cash and finance logs, gold
// transfers, bet and game history. JSON keys are the field names; requests are read without
// regard to case.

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

// A page of the cash log ("cashLog") or of the finance log ("financeLog": page fields only).
struct CashList_req {
  std::string BeginTime;
  std::string EndTime;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(CashList_req, (), (BeginTime, EndTime, PageIndex, PageSize))

struct Transfer_req {
  std::int64_t ToUserID = 0;
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(Transfer_req, (), (ToUserID, Amount))

struct Transfer_resp {
  bool Success = false;
  std::string ErrMsg;
};
BOOST_DESCRIBE_STRUCT(Transfer_resp, (), (Success, ErrMsg))

// Bets ("betlist") or games played ("gameHistory": page fields only).
struct BetList_req {
  std::int64_t GameID = 0;
  std::int64_t Days = 0;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
  std::string BetZone;
};
BOOST_DESCRIBE_STRUCT(BetList_req, (), (GameID, Days, PageIndex, PageSize, BetZone))

struct GetGameCount_req {
  std::int64_t UserID = 0;
};
BOOST_DESCRIBE_STRUCT(GetGameCount_req, (), (UserID))

}  // namespace tidedeck::protocol
