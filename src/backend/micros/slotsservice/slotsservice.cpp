/*
 * Wraps the two slot game operations as awaited calls: each copies its arguments into a Request,
 * waits for the Response and unpacks it, or gives fixed fallback values when the call fails.
 */
#include "backend/micros/slotsservice/slotsservice.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::slotsservice {

boost::asio::awaitable<std::string> GetSlotsConfig(std::string gameName, std::int64_t userId, Error* call_error) {
  Request req;
  req.GameName = std::move(gameName);
  req.UserId = userId;
  Response reply;
  if (co_await Call(kService, "GetSlotsConfig", req, &reply, "slotsservice.GetSlotsConfig", call_error)) co_return "";
  // The move is spelled out because a member of a local isn't moved implicitly on co_return.
  co_return std::move(reply.Data);
}

boost::asio::awaitable<std::tuple<bool, std::int64_t, std::string>> Spin(std::string gameName, std::int64_t userId,
                                                                         std::int64_t amount, bool isChip,
                                                                         std::string extra, Error* call_error) {
  Request req;
  req.GameName = std::move(gameName);
  req.UserId = userId;
  req.IsChip = isChip;
  req.Amount = amount;
  req.Extra = std::move(extra);
  Response reply;
  if (co_await Call(kService, "Spin", req, &reply, "slotsservice.Spin", call_error))
    co_return std::tuple{false, std::int64_t{0}, std::string("server error")};
  // Success false can also come from the service itself, with its own Amount and Data, so false
  // alone doesn't mean the call failed.
  co_return std::tuple{reply.Success, reply.Amount, std::move(reply.Data)};
}

}  // namespace tidedeck::micros::slotsservice
