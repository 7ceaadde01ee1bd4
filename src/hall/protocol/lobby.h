#pragma once
// Records of the lobby requests. The game request's body is the transaction package's
// GameRequestInfo; a spin of the remote slots service is read as that service's Request.

#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

// One room of "getGameRooms": the values a table-game server stored under the room's address
// key and its online key.
struct gameRoom {
  std::string Name;
  std::string Online;
  std::string PrizePool;  // always empty
};
BOOST_DESCRIBE_STRUCT(gameRoom, (), (Name, Online, PrizePool))

}  // namespace tidedeck::protocol
