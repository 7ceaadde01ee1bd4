/*
 * Fills a TriggerEvent request and awaits its send to the userlabel service; req lives in the
 * coroutine frame until that finishes.
 */
#include "gate/gate/userlabel_standin.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::gate::userlabel {

boost::asio::awaitable<void> TriggerEvent(std::int64_t user_id, std::int64_t type_id, Scope scope) {
  Request_TriggerEvent req;
  req.UserId = user_id;
  req.TypeId = type_id;
  req.Scope = std::move(scope);
  co_await micros::Send(kService, "TriggerEvent", req, "userLabel");
}

}  // namespace tidedeck::gate::userlabel
