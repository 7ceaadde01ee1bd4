/*
 * Declares the event stub and its records. A caller picks a Type_ constant, fills the Scope fields
 * that its event has and awaits TriggerEvent, which wraps them with the user id in one request.
 */
#pragma once
// Client of the marketing-event service "userlabel".

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::userlabel {

inline constexpr const char* kService = "userlabel";

// TypeId of a Request_TriggerEvent.
inline constexpr std::int64_t Type_Login = 1, Type_Charge = 2, Type_Game = 3, Type_Task = 4, Type_Chat = 5,
                              Type_AudioRoom = 6, Type_Friend = 7, Type_Bankruptcy = 8;

// OmitEmptyAll leaves empty fields out of the encoding, so a GoldAmount of 0 looks the same as one
// never set.
struct Scope {
  std::int64_t GameId = 0;
  bool IsFriendRoom = false;
  std::int64_t OnlineSeconds = 0;
  std::int64_t GoldAmount = 0;
  double PayPrice = 0;
  bool IsDiscount = false;
  std::int64_t Num = 0;
  std::string IPAddress;
  std::string IMei;
  std::string UTMSource;
  bool IsRegister = false;
  bool IsReturn = false;
};
BOOST_DESCRIBE_STRUCT(Scope, (), (GameId, IsFriendRoom, OnlineSeconds, GoldAmount, PayPrice, IsDiscount, Num,
                                  IPAddress, IMei, UTMSource, IsRegister, IsReturn))
inline codec::Tags CodecTags(const Scope*) { return codec::Tags().OmitEmptyAll(); }

struct Request_TriggerEvent {
  std::int64_t UserId = 0;
  std::int64_t TypeId = 0;
  // The type is written in full because the member takes the same name; a bare Scope would change
  // its meaning inside the struct.
  codec::Embed<::tidedeck::micros::userlabel::Scope> Scope;
};
BOOST_DESCRIBE_STRUCT(Request_TriggerEvent, (), (UserId, TypeId, Scope))

// Reports an event of the player; one-way.
boost::asio::awaitable<void> TriggerEvent(std::int64_t user_id, std::int64_t type_id, Scope scope,
                                          Error* call_error = nullptr);

}  // namespace tidedeck::micros::userlabel
