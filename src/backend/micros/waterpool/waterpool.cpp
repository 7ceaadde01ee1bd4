/*
 * Sends bets and pay-outs to the pool one-way and asks it for a control value. AddBet and
 * ReducePool share PoolRequest and differ in method name and log prefix; GetControlType awaits a
 * reply.
 */
#include "backend/micros/waterpool/waterpool.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::waterpool {

namespace {
// The reference is not const because the first text is moved out; both callers own their vector
// and do not read it again.
Request PoolRequest(std::int64_t userGold, std::int64_t amount, bool isSlots, std::int64_t gameId,
                    std::vector<std::string>& param) {
  Request req;
  req.UserGold = userGold;
  req.Amount = amount;
  req.GameId = gameId;
  req.IsSlots = isSlots;
  // Calling front() on an empty vector is undefined, hence the test. {"r1", "r2"} gives RoomName
  // "r1", and "r2" is not sent.
  if (!param.empty()) req.RoomName = std::move(param.front());
  return req;
}
}  // namespace

boost::asio::awaitable<void> AddBet(std::int64_t userGold, std::int64_t betAmount, bool isSlots, std::int64_t gameId,
                                    std::vector<std::string> param, Error* call_error) {
  Request req = PoolRequest(userGold, betAmount, isSlots, gameId, param);
  co_await Send(kService, "AddBet", req, "waterpool.AddBet", call_error);
}

boost::asio::awaitable<void> ReducePool(std::int64_t userGold, std::int64_t amount, bool isSlots, std::int64_t gameId,
                                        std::vector<std::string> param, Error* call_error) {
  Request req = PoolRequest(userGold, amount, isSlots, gameId, param);
  co_await Send(kService, "ReducePool", req, "waterpool.ReducePool", call_error);
}

boost::asio::awaitable<std::int64_t> GetControlType(std::int64_t userGold, bool isSlots, std::int64_t gameId,
                                                    Error* call_error) {
  Request req;
  req.UserGold = userGold;
  req.GameId = gameId;
  req.IsSlots = isSlots;
  Response reply;
  // Returning here also discards a RetCode decoded before the failure.
  if (co_await Call(kService, "GetControlType", req, &reply, "waterpool.GetControlType", call_error))
    co_return PoolControl_Normal;
  co_return reply.RetCode;
}

}  // namespace tidedeck::micros::waterpool
