// The session's own requests: the slot settings files (for the listed administrators only) and
// the exchange-rate list.

#include <string>
#include <utility>

#include "base/codec/json.h"
#include "base/log/log.h"
#include "hall/gatesink/dispatch.h"
#include "hall/gatesink/handlers.h"
#include "slots/slotcommon/manager/manager.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;

namespace {

// The slot settings requests read and overwrite files of the server: they are served only to
// the user ids of SlotConfigAdmins. They sit in the logged-in table, so a connection that is not
// logged in is refused by its guards.
Handler AdminOnly(Handler h) {
  return [h = std::move(h)](user& u, std::string msg, std::string data) -> asio::awaitable<void> {
    const std::int64_t userId = u.getUserId();
    if (!IsSlotConfigAdmin(userId)) {
      log::Release("%v refused: user %d is not in SlotConfigAdmins", msg, userId);
      u.WriteMsg(std::move(msg), "invalid argument");
      co_return;
    }
    co_await h(u, std::move(msg), std::move(data));
  };
}

asio::awaitable<void> getSlotConfig(user& u, std::string msg, std::string data) {
  u.WriteMsg(std::move(msg), slotcommon::manager::Get()->GetConfigByCmd(std::move(data)));
  co_return;
}

asio::awaitable<void> writeSlotConfig(user& u, std::string msg, std::string data) {
  log::Debug("writeSlotConfig %s", data);
  u.WriteMsg(std::move(msg), slotcommon::manager::Get()->WriteConfigByCmd(std::move(data)));
  co_return;
}

asio::awaitable<void> getSlotConfigList(user& u, std::string msg, std::string data) {
  u.WriteMsg(std::move(msg), codec::json::Marshal(slotcommon::manager::Get()->GetConfigList(std::move(data))));
  co_return;
}

asio::awaitable<void> getExchangeRateList(user& u, std::string msg, std::string) {
  u.WriteMsg(std::move(msg), "");
  co_return;
}

}  // namespace

void RegisterSession(Routes& r) {
  r.Exact("getSlotConfig", AdminOnly(getSlotConfig));
  r.Exact("writeSlotConfig", AdminOnly(writeSlotConfig));
  r.Exact("getSlotConfigList", AdminOnly(getSlotConfigList));
  r.Exact("getExchangeRateList", getExchangeRateList);
}

}  // namespace tidedeck::gatesink
