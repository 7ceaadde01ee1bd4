#pragma once
// Client request and reply records of the profile and account requests (profile, bindings and
// SMS codes, account, badges, tools). JSON keys are the field names; requests are read without
// regard to case. Requests that decode a back end's own record (a transaction's input, a
// service's request) use that record directly.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct SaveCountry_req {
  std::string CountryName;
  std::string Currency;
};
BOOST_DESCRIBE_STRUCT(SaveCountry_req, (), (CountryName, Currency))

struct BindFacebook_req {
  std::string OpenId;
  std::string NickName;
  std::string FaceUrl;
};
BOOST_DESCRIBE_STRUCT(BindFacebook_req, (), (OpenId, NickName, FaceUrl))

struct BindPhone_req {
  std::string PhoneNumber;
  std::string SmsCode;
};
BOOST_DESCRIBE_STRUCT(BindPhone_req, (), (PhoneNumber, SmsCode))

struct TrackRecord_req {
  std::string Level_1;
  std::string Level_2;
  std::string Level_3;
};
BOOST_DESCRIBE_STRUCT(TrackRecord_req, (), (Level_1, Level_2, Level_3))

// "changeNameInfo": the ordinal of the next nickname change and its price.
struct ChangeNameInfo_resp {
  std::int64_t ChangeTimes = 0;
  std::int64_t GoldAmount = 0;
};
BOOST_DESCRIBE_STRUCT(ChangeNameInfo_resp, (), (ChangeTimes, GoldAmount))

// "hallAward": the service's flag and amount.
struct LoginAward_resp {
  bool RetCode = false;
  std::int64_t Amount = 0;
};
BOOST_DESCRIBE_STRUCT(LoginAward_resp, (), (RetCode, Amount))

}  // namespace tidedeck::protocol
