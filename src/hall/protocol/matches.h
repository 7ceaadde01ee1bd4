#pragma once
// Client request and reply records of the match requests. JSON keys are the field names;
// requests are read without regard to case, missing keys stay zero.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct enrollComboMatchReq {
  std::int64_t MatchId = 0;
  std::int64_t FeeIndex = 0;
};
BOOST_DESCRIBE_STRUCT(enrollComboMatchReq, (), (MatchId, FeeIndex))

struct enrollSngMatchReq {
  std::int64_t MatchId = 0;
  std::int64_t FeeIndex = 0;
};
BOOST_DESCRIBE_STRUCT(enrollSngMatchReq, (), (MatchId, FeeIndex))

struct createPointMatchInfo {
  std::int64_t GameId = 0;
  std::string GameRule;
  std::int64_t TotalUser = 0;
  std::int64_t TableUser = 0;
  std::int64_t Fee = 0;
  std::int64_t Prize = 0;
  std::int64_t PlayTime = 0;
  std::int64_t EliminateScore = 0;
  std::int64_t ShrinkSec = 0;
  std::int64_t ShrinkScore = 0;
  std::int64_t WinnerCount = 0;
};
BOOST_DESCRIBE_STRUCT(createPointMatchInfo, (),
                      (GameId, GameRule, TotalUser, TableUser, Fee, Prize, PlayTime, EliminateScore, ShrinkSec,
                       ShrinkScore, WinnerCount))

struct createMatchInfo {
  std::int64_t GameId = 0;
  std::string GameRule;
  std::int64_t Target = 0;
  std::int64_t TotalUser = 0;
  std::int64_t TableUser = 0;
  std::int64_t Fee = 0;
  std::int64_t Prize = 0;
  std::int64_t PlayTime = 0;
};
BOOST_DESCRIBE_STRUCT(createMatchInfo, (), (GameId, GameRule, Target, TotalUser, TableUser, Fee, Prize, PlayTime))

// The enrol reply: the service's code and text.
struct EnrollMatch_resp {
  std::int64_t MatchNo = 0;
  std::string ErrMsg;
};
BOOST_DESCRIBE_STRUCT(EnrollMatch_resp, (), (MatchNo, ErrMsg))

}  // namespace tidedeck::protocol
