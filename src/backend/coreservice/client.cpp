#include "backend/coreservice/client.h"

#include "backend/coreservice/records.h"
#include "backend/micros/platformconfig/platformconfig.h"
#include "backend/rpc/clientpool.h"
#include "base/codec/json.h"
#include "base/log/log.h"

namespace tidedeck::coreservice {

namespace {

// The data text as the failure line may show it: a recharge card's number is blanked, and
// a card request that does not read back is not shown at all. The text may carry what a player
// typed (a chat line, a name): no more of it than log::Bounded keeps.
std::string LoggedData(const std::string& msg, const std::string& data) {
  if (msg != "UseRechargeCard") return data;
  ChargeCard_Req req;
  if (codec::json::Unmarshal(data, req)) return "";
  req.CardNo.clear();
  return codec::json::Marshal(req);
}

}  // namespace

boost::asio::awaitable<Response> DoRequest(std::string msg, std::string data, Error* call_error) {
  std::shared_ptr<rpc::Client> client = rpc::GetClientPool().ThreadClient(kService);
  if (!client) {
    auto pooled = co_await rpc::GetClientPool().GetClient(kService, rpc::ConsulAddr());
    client = rpc::GetClientPool().ThreadClient(kService);
    if (!client) client = std::move(pooled);
  }
  Request req{std::move(msg), std::move(data)};
  Reply reply;
  // No deadline and no retry of our own; the pooled client stays after a failure.
  Error err = co_await client->Call(req.Msg, req, &reply);
  if (call_error != nullptr) *call_error = err;
  if (err) {
    log::Release("msg=%s data=%s call failed: %v", req.Msg, log::Bounded(LoggedData(req.Msg, req.Data)), err);
    co_return Response{};
  }
  co_return std::move(reply.Resp);
}

boost::asio::awaitable<std::string> GetPlatformConfig(std::string key, Error* call_error) {
  return micros::platformconfig::GetConfig(std::move(key), call_error);
}

boost::asio::awaitable<void> SetPlatformConfig(std::string key, std::string value, Error* call_error) {
  return micros::platformconfig::SetConfig(std::move(key), std::move(value), call_error);
}

}  // namespace tidedeck::coreservice
