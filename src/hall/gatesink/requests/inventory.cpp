// The item requests: item definitions, the player's bag, consuming, selling and giving items,
// gift-card history and the worn decorations, through the item and user services. Rows in the
// order of the item table; "getUserItems" is the receiver of its first-chain fragment.

#include <string>
#include <utility>

#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/userservices/userservices.h"
#include "base/log/log.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/inventory.h"

namespace tidedeck::gatesink {

namespace item = micros::item_inventory;
namespace userservices = micros::userservices;
using protocol::GiftItems_resp;
using protocol::InventoryCosume_req;
using protocol::InventoryCosume_resp;

// The kit's coroutine frames hold these answers and results, so their types are not
// file-local (kit.h).
namespace inventory_detail {

// A list or map as JSON; the empty text when there is nothing to show.
struct SendUnlessEmptyAnswer {
  template <class Container>
  void operator()(const user& u, const std::string& msg, const std::optional<Container>& items) const {
    u.WriteMsg(msg, items && !items->empty() ? codec::json::Marshal(*items) : std::string());
  }
};

}  // namespace inventory_detail

namespace {

constexpr BadData kGiftBad{"giftItems Unmarshal data failed %v"};
constexpr BadData kDecorationBad{"setUserDecoration Unmarshal data failed %v"};

constexpr inventory_detail::SendUnlessEmptyAnswer SendUnlessEmpty{};

// Consuming or selling an item: the request, the call and the texts of one of them.
struct ItemUse {
  BadData bad;              // logged only; %v: the request's Data, written into ErrMsg too
  const char* failed_line;  // %v: the reply record
  boost::asio::awaitable<std::pair<bool, std::string>> (*call)(std::int64_t userId, InventoryCosume_req q);
};

boost::asio::awaitable<std::pair<bool, std::string>> Consume(std::int64_t userId, InventoryCosume_req q) {
  return item::Consume(userId, q.ItemId, 0, q.Count, 0);
}
boost::asio::awaitable<std::pair<bool, std::string>> Sell(std::int64_t userId, InventoryCosume_req q) {
  return item::Sell(userId, q.ItemId, q.Count, 0);
}

constexpr ItemUse kConsume{{.format = "consumeItem Unmarshal data failed %v", .no_reply = true},
                           "inventory.Consume failed %v", Consume};
constexpr ItemUse kSell{{.format = "sellItem Unmarshal data failed %v", .no_reply = true}, "inventory.sellItem failed %v",
                        Sell};

// Every answer is the reply record, also for Data that cannot be read.
boost::asio::awaitable<void> UseItem(const ItemUse& use, user& u, std::string msg, std::string data) {
  InventoryCosume_resp resp;
  InventoryCosume_req q;
  if (Error err = codec::json::Unmarshal(data, q)) {
    resp.ErrMsg = BadDataText(use.bad, u, data, err);
    ReplyBadData(u, msg, use.bad, data, err);
    ReplyJson(u, msg, resp);
    co_return;
  }
  resp.ItemId = q.ItemId;
  auto result = co_await use.call(u.getUserId(), q);
  resp.Succeeded = result.first;
  resp.ErrMsg = std::move(result.second);
  if (!resp.Succeeded) log::Debug(use.failed_line, resp);
  ReplyJson(u, msg, resp);
}

Handler ItemUseRow(const ItemUse& use) {
  return [&use](user& u, std::string msg, std::string data) { return UseItem(use, u, std::move(msg), std::move(data)); };
}

void SendGift(const user& u, const std::string& msg, const std::pair<bool, std::string>& result) {
  GiftItems_resp resp;
  resp.RetCode = result.first ? 1 : 0;
  resp.Data = result.second;
  if (!result.first) log::Debug("inventory.giftItems failed %v", resp);
  ReplyJson(u, msg, resp);
}

void SendDecorations(const user& u, const std::string& msg, const std::optional<userservices::UserHotInfo>& hot) {
  if (!hot) {
    log::Release("user.getUserDecorations fail to query user info");
    u.WriteMsg(msg, "user not found");
    return;
  }
  u.WriteMsg(msg, codec::json::Marshal(hot->Decorations));
}

// The player is looked up before the Data is read.
boost::asio::awaitable<void> setUserDecoration(user& u, std::string msg, std::string data) {
  const std::int64_t userId = u.getUserId();
  auto hot = co_await userservices::GetUserInfo(userId);
  if (!hot) {
    log::Release("user.setUserDecoration fail to query user info");
    u.WriteMsg(msg, "user not found");
    co_return;
  }
  userservices::UserDecoration wear;
  if (!DecodeRequest(u, msg, data, wear, kDecorationBad)) co_return;
  co_await userservices::SetUserDecoration(userId, wear.Type, wear.ItemId);
  u.WriteMsg(msg, "ok");
}

}  // namespace

void RegisterInventory(Routes& r) {
  r.Exact("getSysItems", Plain([](user&) { return item::GetItems(); }, SendUnlessEmpty));
  // Any name holding the fragment; the reply goes under the name as received.
  r.Receiver("getUserItems", Plain([](user& u) { return item::GetUserItems(u.getUserId()); }, SendUnlessEmpty));
  r.Exact("consumeItem", ItemUseRow(kConsume));
  r.Exact("sellItem", ItemUseRow(kSell));
  // The request's UserId is not used: the giver is the session's player.
  r.Exact("giftItems", Decoded<item::Request_Gift>(
                           kGiftBad,
                           [](user& u, item::Request_Gift q) {
                             return item::Gift(u.getUserId(), q.ToUserId, q.ItemId, q.Count);
                           },
                           SendGift));
  r.Exact("getGiftCardHistory", Plain([](user& u) { return item::GetGiftCardHistory(u.getUserId()); }, SendText));
  r.Exact("getUserDecorations", Plain([](user& u) { return userservices::GetUserInfo(u.getUserId()); }, SendDecorations));
  r.Exact("setUserDecoration", setUserDecoration);
}

}  // namespace tidedeck::gatesink
