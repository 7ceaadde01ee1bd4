// The slot settings files: read, write and list, for the administrators of SlotConfigAdmins
// only. They sit in the logged-in table, so a connection that is not logged in is refused by its
// guards; the slot manager does the file work.

#include <string>
#include <utility>

#include "base/log/log.h"
#include "hall/gatesink/kit.h"
#include "slots/slotcommon/manager/manager.h"

namespace tidedeck::gatesink {

namespace {

namespace slots = slotcommon::manager;


}  // namespace

void RegisterSlotSettings(Routes& r) {
  r.Exact("getSlotConfig", AdminOnly(Text(
                               [](user&, std::string data) -> boost::asio::awaitable<std::string> {
                                 co_return slots::Get()->GetConfigByCmd(std::move(data));
                               },
                               SendText)));
  r.Exact("writeSlotConfig", AdminOnly(Text(
                                 [](user&, std::string data) -> boost::asio::awaitable<std::string> {
                                   log::Debug("writeSlotConfig %s", LoggedData(data));
                                   co_return slots::Get()->WriteConfigByCmd(std::move(data));
                                 },
                                 SendText)));
  // The data is a game name; the list goes out as a JSON array of names, null without a list.
  r.Exact("getSlotConfigList", AdminOnly(Text(
                                   [](user&, std::string data) -> boost::asio::awaitable<std::string> {
                                     co_return codec::json::Marshal(slots::Get()->GetConfigList(std::move(data)));
                                   },
                                   SendText)));
}

}  // namespace tidedeck::gatesink
