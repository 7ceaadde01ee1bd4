/*
 * Fills a request struct, awaits Call and unpacks the reply where there is a result to return. The
 * functions differ on failure: the game lookup and the review text return fixed empty results, the
 * game list returns whatever the reply holds, and the polling report returns nothing.
 */
#include "backend/micros/game/game.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::game {

boost::asio::awaitable<std::optional<GameInfo>> GetGame(std::int64_t gameId, Error* call_error) {
  Request_GetGame req;
  req.GameID = gameId;
  Response_GetGame reply;
  if (co_await Call(kService, "GetGame", req, &reply, "game.GetGame", call_error)) co_return std::nullopt;
  // Info is passed on as an optional, so the value alone can't tell a reply without a record from
  // a failed call.
  co_return std::move(reply.Info);
}

boost::asio::awaitable<std::string> GetGameJson(std::int64_t userId, std::string userIp, std::int64_t partnerId,
                                                std::int64_t versionCode, Error* call_error) {
  Request_GetGameJson req;
  req.UserId = userId;
  req.UserIp = std::move(userIp);
  req.PartnerId = partnerId;
  req.VersionCode = versionCode;
  Response reply;
  co_await Call(kService, "GetGameJson", req, &reply, "game.GetGameJson", call_error);
  co_return std::move(reply.Data);  // also after a failure: what the failed reply carried
}

boost::asio::awaitable<void> GamePolling(std::string addr, std::int64_t players, Error* call_error) {
  Request_GamePolling req;
  req.Addr = std::move(addr);
  req.Players = players;
  Response reply;
  co_await Call(kService, "GamePolling", req, &reply, "game.GamePolling", call_error);
}

boost::asio::awaitable<std::string> GetReviewGame(std::string ip, std::int64_t partnerId, std::int64_t versionCode,
                                                  Error* call_error) {
  Request_IsInReview req;
  // partnerId and versionCode share a type and come in the opposite order in the struct, so
  // assigning by name keeps them from being swapped unnoticed.
  req.UserIp = std::move(ip);
  req.VersionCode = versionCode;
  req.PartnerId = partnerId;
  Response reply;
  if (co_await Call(kService, "GetReviewGame", req, &reply, "game.GetReviewGame", call_error)) co_return "";
  co_return std::move(reply.Data);
}

}  // namespace tidedeck::micros::game
