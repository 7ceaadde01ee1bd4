// The local platform's gift service: a small gift list priced in gold, sending that charges the
// sender in the ledger and leaves the gift unclaimed with its receiver, claiming, which pays the
// gift's items to the receiver, and the record of claimed gifts. Each player starts with one unclaimed gift from Bob (10002).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/micros/giftservice/giftservice.h"
#include "base/codec/json.h"
#include "base/common/time.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace gifts = micros::giftservice;

constexpr std::int64_t kDemoSender = 10002;

std::vector<gifts::Gift> GiftList() {
  gifts::Gift rose;
  rose.GiftId = 1;
  rose.Name = "Rose";
  rose.Price = 100;
  rose.PayType = gifts::PayType_Gold;
  rose.SenderCharm = 1;
  rose.ReceiverCharm = 1;
  rose.Items = std::vector<gifts::ItemPack>{{.ItemId = 1, .Count = 50}};
  rose.AnimationType = gifts::AnimationType_Pic;
  gifts::Gift car = rose;
  car.GiftId = 2;
  car.Name = "Sports car";
  car.Price = 5000;
  car.SenderCharm = 20;
  car.ReceiverCharm = 30;
  car.Items = std::vector<gifts::ItemPack>{{.ItemId = 1, .Count = 2500}};
  car.AnimationType = gifts::AnimationType_Global;
  return {rose, car};
}

class GiftBook {
 public:
  explicit GiftBook(Ledger& ledger) : ledger_(ledger), list_(GiftList()) {}

  std::string ListText() const { return codec::json::Marshal(list_); }

  // (SendGiftRet_, text): the sender pays the price in gold, the receiver gets the gift to claim.
  std::pair<std::int64_t, std::string> Send(std::int64_t from, std::int64_t to, std::int64_t gift_id) {
    const gifts::Gift* gift = Find(gift_id);
    if (!gift) return {gifts::SendGiftRet_Failed, "no such gift"};
    if (to == from || !ledger_.Find(to)) return {gifts::SendGiftRet_Failed, "no such receiver"};
    Move m = ledger_.AddGold(from, -static_cast<std::int64_t>(gift->Price), "gift " + gift->Name);
    if (m.code != 1) return {gifts::SendGiftRet_Failed, m.message.empty() ? "not enough gold" : m.message};
    std::lock_guard lk(mu_);
    Add(to, from, *gift);
    return {gifts::SendGiftRet_OK, ""};
  }

  std::vector<gifts::UserGift> Unclaimed(std::int64_t user_id) {
    std::lock_guard lk(mu_);
    return Open(user_id).unclaimed;
  }

  // The items of the claimed gift as JSON; the empty text for a gift the player does not hold.
  std::string Claim(std::int64_t user_id, std::int64_t rid) {
    std::lock_guard lk(mu_);
    Shelf& shelf = Open(user_id);
    for (auto it = shelf.unclaimed.begin(); it != shelf.unclaimed.end(); ++it) {
      if (it->Rid != rid) continue;
      gifts::UserGift claimed = *it;
      claimed.ClaimTime = common::GetTimeStamp();
      shelf.unclaimed.erase(it);
      shelf.received.push_back(claimed);
      return claimed.Items;
    }
    return "";
  }

  std::string ReceivedText(std::int64_t user_id) {
    std::lock_guard lk(mu_);
    return codec::json::Marshal(Open(user_id).received);
  }

 private:
  struct Shelf {
    std::vector<gifts::UserGift> unclaimed;
    std::vector<gifts::UserGift> received;
  };

  const gifts::Gift* Find(std::int64_t gift_id) const {
    for (const auto& g : list_)
      if (g.GiftId == gift_id) return &g;
    return nullptr;
  }

  Shelf& Open(std::int64_t user_id) {
    auto [it, fresh] = shelves_.try_emplace(user_id);
    if (fresh && user_id != kDemoSender) Add(user_id, kDemoSender, list_.front());
    return it->second;
  }

  void Add(std::int64_t to, std::int64_t from, const gifts::Gift& gift) {
    gifts::UserGift g;
    g.Rid = next_rid_++;
    g.Sender = from;
    g.Receiver = to;
    g.GiftId = gift.GiftId;
    g.SendTime = common::GetTimeStamp();
    g.Items = codec::json::Marshal(gift.Items);
    shelves_[to].unclaimed.push_back(std::move(g));
  }

  Ledger& ledger_;
  const std::vector<gifts::Gift> list_;
  std::mutex mu_;
  std::map<std::int64_t, Shelf> shelves_;
  std::int64_t next_rid_ = 1;
};

}  // namespace

void ServeGifts(Backends& b) {
  auto& h = b.harness;
  const std::string svc = gifts::kService;
  h.Register(svc);
  auto book = std::make_shared<GiftBook>(b.ledger);
  using Req = gifts::Request;
  using Rep = gifts::Response;
  On<Req, Rep>(h, svc, "GetGiftListString", [book](const Req&, Rep& p) {
    p.Data = book->ListText();
    return Error();
  });
  On<Req, Rep>(h, svc, "SendGift", [book](const Req& q, Rep& p) {
    std::tie(p.IntValue, p.Data) = book->Send(q.UserId, q.ToUserId, q.GiftId);
    return Error();
  });
  On<Req, Rep>(h, svc, "GetUnclaimedGifts", [book](const Req& q, Rep& p) {
    p.UserGifts = book->Unclaimed(q.UserId);
    return Error();
  });
  // A claimed gift pays its items (gold as gold).
  On<Req, Rep>(h, svc, "ClaimUserGift", [book, &ledger = b.ledger](const Req& q, Rep& p) {
    p.Data = book->Claim(q.UserId, q.RID);
    std::vector<gifts::ItemPack> items;
    if (!p.Data.empty() && !codec::json::Unmarshal(p.Data, items)) Grant(ledger, q.UserId, items, "gift claimed");
    return Error();
  });
  // Charged gifts are not sold here: there is nothing to cancel.
  On<Req, rpc::NoArgs>(h, svc, "CancelChargeGift", [](const Req&, rpc::NoArgs&) { return Error(); });
  On<Req, Rep>(h, svc, "GetReceivedGiftRecord", [book](const Req& q, Rep& p) {
    p.Data = book->ReceivedText(q.UserId);
    return Error();
  });
}

}  // namespace tidedeck::devplatform
