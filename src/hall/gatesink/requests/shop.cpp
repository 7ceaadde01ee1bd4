// The shop requests: recharge cards, the exchange shop, purchases, the shop list, gold exchange,
// the first-charge gift and local prices, all but the last through the core service. Rows in the
// order of the shop table.

#include <string>
#include <utility>

#include "backend/coreservice/command.h"
#include "base/codec/secrets.h"
#include "base/log/log.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/shop.h"

namespace tidedeck::gatesink {

using protocol::ExchangeGift_req;
using protocol::ExchangeHistory_req;
using protocol::GetShopList_req;
using protocol::LocalPrice_req;
using protocol::RechargeCard_req;

namespace {

constexpr BadData kRechargeCardBad{"user.useRechargeCard Unmarshal data failed %v", BadData::Fill::kError,
                                   BadData::Level::kError};
constexpr BadData kExchangeGiftBad{"exchangeGift Unmarshal data failed %v"};
constexpr BadData kExchangeHistoryBad{"getExchangeHistory Unmarshal data failed %v"};
constexpr BadData kShopListBad{"getShopList Unmarshal data failed %v", BadData::Fill::kError,
                               BadData::Level::kError};
constexpr BadData kBulkBad{"exchangeGoldInBulk Unmarshal data failed %v", BadData::Fill::kError};
// A price that cannot be read is not answered.
constexpr BadData kLocalPriceBad{.format = "getLocalPrice Unmarshal data failed %v",
                                 .fill = BadData::Fill::kError,
                                 .level = BadData::Level::kError,
                                 .no_reply = true};

// The core service's answer for a logged line: the card number blanked wherever it appears.
std::string WithoutCard(const std::string& text, const std::string& card) {
  std::string out = codec::json::BlankSecrets(text);
  if (card.empty()) return out;
  for (auto at = out.find(card); at != std::string::npos; at = out.find(card, at)) out.erase(at, card.size());
  return out;
}

// The card number reaches the core service and nothing else: the failure line shows the answer
// without it.
boost::asio::awaitable<void> useRechargeCard(user& u, std::string msg, std::string data) {
  RechargeCard_req q;
  if (!DecodeRequest(u, msg, data, q, kRechargeCardBad)) co_return;
  auto resp = co_await coreservice::UseRechargeCard(u.getUserId(), q.CardNo);
  if (resp.RetCode != 1) {
    coreservice::Response logged = resp;
    logged.Data = WithoutCard(resp.Data, q.CardNo);
    if (logged.Action)
      for (auto& action : *logged.Action) action = WithoutCard(action, q.CardNo);
    log::Debug("user.useRechargeCard failed %v", logged);
  }
  u.WriteMsg(msg, resp.Data);
}

// A debug line with the user id and the request's Data on entry, then the row.
Handler LoggedOnEntry(const char* line, Handler h) {
  return [line, h = std::move(h)](user& u, std::string msg, std::string data) {
    log::Debug(line, u.getUserId(), LoggedData(data));
    return h(u, std::move(msg), std::move(data));
  };
}

// "%02f" of a float: six digits after the point.
boost::asio::awaitable<std::string> LocalPriceText(double price) { co_return gofmt::Sprintf("%02f%s", price, "SAR"); }

}  // namespace

void RegisterShop(Routes& r) {
  r.Exact("useRechargeCard", useRechargeCard);
  r.Exact("getExchangeList", Plain([](user& u) { return coreservice::GetExchangeList(u.getUserId()); },
                                   SendData{"user.getExchangeList failed %v"}));
  r.Exact("exchangeGift", Decoded<ExchangeGift_req>(
                              kExchangeGiftBad,
                              [](user& u, ExchangeGift_req q) {
                                return coreservice::UserExchange(u.getUserId(), q.ExchangeId, q.Num, q.Remark);
                              },
                              SendData{"user.exchangeGift failed %v"}));
  r.Exact("getExchangeHistory", Decoded<ExchangeHistory_req>(
                                    kExchangeHistoryBad,
                                    [](user& u, ExchangeHistory_req q) {
                                      return coreservice::GetExchangeHistory(u.getUserId(), q.PageIndex, q.PageSize);
                                    },
                                    SendData{"user.getExchangeHistory failed %v"}));
  r.Exact("purchaseInfo", Plain([](user& u) { return coreservice::PurchaseInfo(u.getUserId()); },
                                SendData{"user.purchaseInfo failed %v"}));
  r.Exact("purchaseBet", Plain([](user& u) { return coreservice::PurchaseBet(u.getUserId(), u.GetIP()); },
                               SendData{"user.purchaseBet failed %v"}));
  // The request's ProductId is read but not used.
  r.Exact("getShopList", Decoded<GetShopList_req>(
                             kShopListBad,
                             [](user& u, GetShopList_req q) {
                               return coreservice::GetShopListByUserId(q.ShopType, u.getUserId(), u.getPartnerId());
                             },
                             SendData{"user.getShopList failed %v"}));
  // The Data is the product id, quotes and all.
  r.Exact("exchangeGold",
          LoggedOnEntry("user.exchangeGold %d %s",
                        Text([](user& u, std::string product) { return coreservice::Exchange(u.getUserId(), product); },
                             SendData{"user.Exchange failed %v"})));
  r.Exact("exchangeGoldInBulk",
          LoggedOnEntry("user.exchangeGoldInBulk %d %s",
                        Decoded<coreservice::TextList>(
                            kBulkBad,
                            [](user& u, coreservice::TextList products) {
                              return coreservice::ExchangeInBulk(u.getUserId(), products);
                            },
                            SendData{"user.ExchangeInBulk failed %v"})));
  r.Exact("getUserFirstCharge", Plain([](user& u) { return coreservice::SendFirstChargeItem(u.getUserId()); }, SendEmpty));
  r.Exact("getLocalPrice",
          Decoded<LocalPrice_req>(kLocalPriceBad, [](user&, LocalPrice_req q) { return LocalPriceText(q.Price); },
                                  SendText));
}

}  // namespace tidedeck::gatesink
