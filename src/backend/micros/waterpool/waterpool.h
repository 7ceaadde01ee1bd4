#pragma once
// Client of the water-pool service "waterpool": the pool that the slot games feed with bets,
// draw pay-outs from, and ask how a spin should be steered.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::waterpool {

inline constexpr const char* kService = "waterpool";

struct Request {
  std::string Name;
  std::int64_t UserGold = 0;
  std::int64_t Amount = 0;
  std::int64_t GameId = 0;
  bool IsSlots = false;
  std::string RoomName;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserGold, Amount, GameId, IsSlots, RoomName))

struct Response {
  std::string Data;
  std::int64_t RetCode = 0;
  std::int64_t WaterType = 0;
  std::int64_t WaterProb = 0;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data, RetCode, WaterType, WaterProb))

// The pool control values that GetControlType gives.
inline constexpr std::int64_t PoolControl_Invalid = -1;
inline constexpr std::int64_t PoolControl_Normal = 0;
inline constexpr std::int64_t PoolControl_Lose = 1;
inline constexpr std::int64_t PoolControl_Win = 2;

// Feeds a bet into the pool; one-way. The room name is the first text of param, "" when
// param is empty.
boost::asio::awaitable<void> AddBet(std::int64_t userGold, std::int64_t betAmount, bool isSlots, std::int64_t gameId,
                                    std::vector<std::string> param, Error* call_error = nullptr);
// Takes a pay-out from the pool; one-way, the room name as for AddBet.
boost::asio::awaitable<void> ReducePool(std::int64_t userGold, std::int64_t amount, bool isSlots, std::int64_t gameId,
                                        std::vector<std::string> param, Error* call_error = nullptr);
// The pool control value for a player's spin; PoolControl_Normal (0) after a failed call.
boost::asio::awaitable<std::int64_t> GetControlType(std::int64_t userGold, bool isSlots, std::int64_t gameId,
                                                    Error* call_error = nullptr);

}  // namespace tidedeck::micros::waterpool
