// The local platform's shop and item requests: the shop list and its gold purchases, recharge
// cards, the exchange shop, the item definitions and bags of the item service, and the worn
// decorations. Purchases, sales and gifts change the ledger's gold and bags together, and the
// players concerned are told of their new gold.

#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "backend/coreservice/records.h"
#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/notification/notification.h"
#include "backend/micros/userservices/userservices.h"
#include "base/codec/json.h"
#include "base/codec/record.h"
#include "base/common/time.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace item = micros::item_inventory;
namespace us = micros::userservices;
namespace nt = micros::notification;
using coreservice::Response;

// The item definitions.
std::map<std::int64_t, item::Item> Catalog() {
  // Sell passes Value to the ledger and refuses an item whose Value is 0, and Gift demands IsGift
  // 1. The designators have to stay in the order in which Item declares its fields, or the
  // initialisers do not compile.
  const item::Item items[] = {
      {.Id = 101, .Type = item::Item_Decoration, .Name = "Golden frame", .Desc = "A golden head frame", .IsShow = 1,
       .ShowPrice = 20000, .DecorationType = item::Item_Decoration_HeadFrame},
      {.Id = 102, .Type = item::Item_Speaker, .Name = "Speaker", .Desc = "One message to the whole hall", .Value = 300,
       .IsShow = 1, .IsGift = 1, .ShowPrice = 400},
      {.Id = 103, .Type = item::Item_Consume, .Name = "Lucky charm", .Desc = "Brings luck for a day", .Duration = 86400,
       .Value = 1000, .IsShow = 1, .IsGift = 1},
  };
  // The map is built anew for each call and returned by value, so a caller that keeps an iterator
  // has to keep the map as well. With a repeated id the later entry would replace the earlier one.
  std::map<std::int64_t, item::Item> by_id;
  for (const auto& i : items) by_id[i.Id] = i;
  return by_id;
}

// The gold shop: a product is one item bundle for a gold price.
struct Product {
  const char* id;
  const char* name;
  std::int64_t price;
  std::int64_t item_id;
  std::int64_t count;
};
// The item_id of a product has to exist in Catalog() for the bought item to have a definition.
// Five speakers at 2000 come to 400 apiece, the ShowPrice of item 102.
constexpr Product kProducts[] = {
    {"900101", "Golden frame", 20000, 101, 1},
    {"900102", "Five speakers", 2000, 102, 5},
};

// Returns a pointer into the constant table, valid for the whole run, or null for an unknown id.
// The size check keeps a lone quote from being cut: for it, size minus 2 would wrap around. An
// eight-character quoted 900101 is reduced to its inner six characters before the comparison.
const Product* FindProduct(std::string_view id) {
  // The hall passes the client's text as it came; a quoted id is read too.
  if (id.size() >= 2 && id.front() == '"' && id.back() == '"') id = id.substr(1, id.size() - 2);
  for (const Product& p : kProducts)
    if (id == p.id) return &p;
  return nullptr;
}

// What the shop list shows of a product.
struct ShopItem {
  std::string ProductId;
  std::string Name;
  std::int64_t Price = 0;  // gold
  std::vector<item::ItemPack> Items;
};
// Boost.Describe reports just the members named here, so a new field of ShopItem has to be added
// to this list too.
BOOST_DESCRIBE_STRUCT(ShopItem, (), (ProductId, Name, Price, Items))

std::string ShopList() {
  std::vector<ShopItem> list;
  for (const Product& p : kProducts) list.push_back(ShopItem{p.id, p.name, p.price, {{p.item_id, p.count, 0}}});
  return codec::json::Marshal(list);
}

// The exchange shop's gifts, bought with gold.
struct Gift {
  std::int64_t id;
  const char* name;
  std::int64_t price;
};
constexpr Gift kGifts[] = {{1, "Phone credit 10", 100000}, {2, "Gift card 25", 250000}};

struct GiftEntry {
  std::int64_t ExchangeId = 0;
  std::string Name;
  std::int64_t Price = 0;
};
BOOST_DESCRIBE_STRUCT(GiftEntry, (), (ExchangeId, Name, Price))

struct ExchangeEntry {
  std::int64_t ExchangeId = 0;
  std::string Name;
  std::int64_t Num = 0;
  std::string Remark;
  std::string Crdate;
};
BOOST_DESCRIBE_STRUCT(ExchangeEntry, (), (ExchangeId, Name, Num, Remark, Crdate))

struct BuyResult {
  std::int64_t Gold = 0;
};
BOOST_DESCRIBE_STRUCT(BuyResult, (), (Gold))

struct ShopState {
  // Guards both containers below; the handlers run with shared ownership of this state and take
  // the lock around each access.
  std::mutex mu;
  // A card number leaves the set when it is used, so erase returns 1 the first time and 0 from
  // then on.
  std::set<std::string> unused_cards{"DEMO-CARD-1", "DEMO-CARD-2"};
  std::map<std::int64_t, std::vector<ExchangeEntry>> exchanges;  // by player, oldest first
};

constexpr std::int64_t kCardGold = 10000;

// A refusal is RetCode 0 with the reason in Data.
Response Refused(std::string data) { return Response{.RetCode = 0, .Data = std::move(data)}; }

}  // namespace

void ServeShop(Backends& b) {
  Ledger& ledger = b.ledger;
  Notifier& notifier = b.notifier;
  // The handlers outlive this function, so they share ownership of the state. The ledger and the
  // notifier are captured by reference and must live as long as the handlers do.
  auto state = std::make_shared<ShopState>();
  // Every gold change below is told to the player by the ledger (notification id 1).

  // The demo bags.
  ledger.AddItems(10001, 102, 3);
  ledger.AddItems(10001, 103, 2);
  ledger.AddItems(10002, 102, 1);

  b.core.Answer("GetShopListByUserId", Ok(ShopList()));
  // Shared by the single and the bulk purchase. An unknown product gives a Move with code 0, the
  // same shape as a refusal by the ledger, so callers test only for code 1. Payment and delivery
  // are one ledger call, with a reason such as "shop 900102".
  auto buy = [&ledger](std::int64_t user_id, std::string_view product_id) {
    const Product* p = FindProduct(product_id);
    if (!p) return Move{0, "product not found", 0, 0};
    return ledger.BuyItems(user_id, p->price, p->item_id, p->count, std::string("shop ") + p->id);
  };
  b.core.Answer("Exchange", [buy](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::Shop_req>();
    Move m = buy(q.UserId, q.ProductID);
    if (m.code != 1) return Refused(m.message);
    return Ok(codec::json::Marshal(BuyResult{m.gold}));
  });
  b.core.Answer("ExchangeInBulk", [buy](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::Shop_req>();
    // Each id is bought on its own, so some may succeed while others fail, and the answer maps
    // each id to true or false. The key is the text as sent, with its quotes if it had them. A
    // repeated id is bought again and the map keeps its last outcome.
    std::map<std::string, codec::Value> bought;
    for (const std::string& id : q.ProductIDs.value_or(std::vector<std::string>{}))
      bought[id] = codec::Value(buy(q.UserId, id).code == 1);
    // Failed purchases are entered as false, so the map is empty only when the request named no
    // product.
    if (bought.empty()) return Refused("no products");
    return Ok(codec::json::Marshal(bought));
  });
  b.core.Answer("PurchaseInfo", Ok(R"({"PurchaseCount":0,"IsFirstCharge":true})"));
  b.core.Answer("PurchaseBet", Ok(R"({"BetAmount":0})"));

  // Each demo card credits its gold once.
  b.core.Answer("UseRechargeCard", [&ledger, state](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::ChargeCard_Req>();
    {
      // Looking up the card and using it up are one erase under the lock, so two requests with the
      // same card cannot both be credited. The player is checked first: for an unknown player the
      // condition stops there and the card stays unused.
      std::lock_guard lk(state->mu);
      if (!ledger.Find(q.UserId) || state->unused_cards.erase(q.CardNo) == 0) return Refused("invalid card");
    }
    // The card is already gone from the set here, so the credit can run without holding the shop's
    // lock.
    ledger.AddGold(q.UserId, kCardGold, "recharge card");
    return Ok(codec::json::Marshal(BuyResult{kCardGold}));
  });

  b.core.Answer("GetExchangeList", [](const testkit::FakeCore::Call&) {
    std::vector<GiftEntry> list;
    for (const Gift& g : kGifts) list.push_back(GiftEntry{g.id, g.name, g.price});
    return Ok(codec::json::Marshal(list));
  });
  b.core.Answer("UserExchange", [&ledger, state](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::UserExchange_req>();
    const Gift* gift = nullptr;
    for (const Gift& g : kGifts)
      if (g.id == q.ExchangeId) gift = &g;
    // The lower bound keeps the charge below negative; a Num under 1 would turn it into a credit
    // or a free gift. The upper bound limits one request to 100 times 250000, which is 25000000
    // gold.
    if (!gift || q.Num < 1 || q.Num > 100) return Refused("invalid exchange");
    // The price is negated to take gold: three of gift 1 change the balance by -300000. The
    // exchange is recorded only after the ledger has accepted this.
    Move m = ledger.AddGold(q.UserId, -gift->price * q.Num, std::string("exchange ") + gift->name);
    if (m.code != 1) return Refused(m.message);
    ExchangeEntry entry{gift->id, gift->name, q.Num, q.Remark, common::GetNowTimeStr()};
    // The answer is written out before the entry is moved into the history, since the moved-from
    // strings can no longer be relied on.
    std::string text = codec::json::Marshal(entry);
    std::lock_guard lk(state->mu);
    state->exchanges[q.UserId].push_back(std::move(entry));
    return Ok(std::move(text));
  });
  // Newest first, a page of 50 unless asked otherwise.
  b.core.Answer("GetExchangeHistory", [state](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::UserExchangeHistory_req>();
    const std::int64_t size = q.PageSize > 0 ? q.PageSize : 50;
    // PageIndex counts from 1; 0 and negative values also give the first page.
    const std::int64_t skip = q.PageIndex > 1 ? q.PageIndex - 1 : 0;
    std::vector<ExchangeEntry> page;
    std::lock_guard lk(state->mu);
    // Indexing creates an empty list for a player without exchanges, so the page is then empty.
    // The lock is held until the return because this is a reference into the shared map.
    const auto& all = state->exchanges[q.UserId];
    const auto count = static_cast<std::int64_t>(all.size());
    // The bound keeps skip * size from exceeding count, so a huge PageIndex cannot overflow the
    // product. With 120 entries and size 50, skip may be 0 to 2; page 3 starts at index 119 - 100
    // = 19 and returns the 20 oldest entries.
    if (skip < count / size + 1)
      for (std::int64_t i = count - 1 - skip * size; i >= 0 && static_cast<std::int64_t>(page.size()) < size; --i)
        page.push_back(all[static_cast<std::size_t>(i)]);
    return Ok(codec::json::Marshal(page));
  });

  const std::string items_svc = item::kService;
  b.harness.Register(items_svc);
  On<item::Request, item::Response_GetItems>(b.harness, items_svc, "GetItems", [](const auto&, auto& p) {
    p.Itms = Catalog();
    return Error();
  });
  On<item::Request, item::Response_GetUserItems>(b.harness, items_svc, "GetUserItems",
                                                 [&ledger](const auto& q, auto& p) {
                                                   for (const auto& [id, count] : ledger.Bag(q.UserId)) {
                                                     // The list is created with the first item, so an
                                                     // empty bag leaves Itms unset.
                                                     if (!p.Itms) p.Itms.emplace();
                                                     p.Itms->push_back(item::UserItem{id, count, 0, 0});
                                                   }
                                                   return Error();
                                                 });
  On<item::Request_Consume, item::Response_Consume>(b.harness, items_svc, "Consume", [&ledger](const auto& q, auto& p) {
    p.Success = ledger.TakeItems(q.UserId, q.ItemId, q.Count);
    if (!p.Success) p.ErrorMsg = "not enough items";
    return Error();
  });
  On<item::Request_Sell, item::Response_Sell>(b.harness, items_svc, "Sell", [&ledger](const auto& q,
                                                                                                   auto& p) {
    // The copy is named so that the iterator below stays valid; find on a temporary map would
    // leave it dangling.
    const auto catalog = Catalog();
    auto it = catalog.find(q.ItemId);
    // The end test comes first because the Value test dereferences the iterator. An item without a
    // definition or with Value 0 is refused before the ledger is touched.
    Move m = it == catalog.end() || it->second.Value == 0 ? Move{0, "this item cannot be sold", 0, 0}
                                                           : ledger.SellItems(q.UserId, q.ItemId, q.Count, it->second.Value);
    p.Success = m.code == 1;
    p.ErrorMsg = m.message;
    return Error();
  });
  On<item::Request_Gift, item::Response_Gift>(b.harness, items_svc, "Gift", [&ledger](const auto& q, auto& p) {
    const auto catalog = Catalog();
    auto it = catalog.find(q.ItemId);
    // The definition is checked before the ledger moves anything, so an item that is not a gift
    // never leaves the bag this way.
    if (it == catalog.end() || it->second.IsGift != 1) {
      p.ErrorMsg = "this item cannot be given";
    } else if (!ledger.GiveItems(q.UserId, q.ToUserId, q.ItemId, q.Count)) {
      p.ErrorMsg = "not enough items or no such player";
    } else {
      p.Success = true;
    }
    return Error();
  });
  On<item::Request, item::Response>(b.harness, items_svc, "GetGiftCardHistory", [](const auto&, auto& p) {
    p.Data = "[]";
    return Error();
  });

  // A decoration is worn from the bag; the hall re-reads the player's summary when told.
  On<us::Request, us::Response>(b.harness, us::kService, "SetUserDecoration", [&ledger, &notifier](const auto& q,
                                                                                                   auto& p) {
    p.Success = ledger.SetDecoration(q.UserId, q.DecorationType, q.ItemId);
    // Pushed after the ledger has stored the decoration, so a summary read on this notice finds
    // the new one; a refused change sends nothing.
    if (p.Success) notifier.Push(q.UserId, nt::Notification_UserInfoChanged, "");
    return Error();
  });
}

}  // namespace tidedeck::devplatform
