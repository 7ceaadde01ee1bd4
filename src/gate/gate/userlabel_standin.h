#pragma once
// Stand-in for the user-label client ("userlabel", TriggerEvent) until the micro-service
// package micros::userlabel is in the tree: the same records and the same one-way call.
// Replace the include and the namespace with the package's once it is there, and delete this.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::gate::userlabel {

inline constexpr const char* kService = "userlabel";

inline constexpr std::int64_t Type_Login = 1, Type_Game = 3;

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
  codec::Embed<::tidedeck::gate::userlabel::Scope> Scope;
};
BOOST_DESCRIBE_STRUCT(Request_TriggerEvent, (), (UserId, TypeId, Scope))

// Reports an event of the player; one-way.
boost::asio::awaitable<void> TriggerEvent(std::int64_t user_id, std::int64_t type_id, Scope scope);

}  // namespace tidedeck::gate::userlabel
