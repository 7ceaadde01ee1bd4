// The reward requests on the local platform: the awards, the battle pass, the chip, prize and
// sign-in wheels, gift and growth packs, the cards, the new-player gifts, a ranking of the demo
// accounts by gold, rank awards, reviews, a subsidy paid from the ledger, settlement videos and
// a VIP table on "userservices". The texts that the hall passes on unread are small JSON texts
// of our own; writes that change nothing here answer success. What pays gold (the prize and
// sign-in wheels, the awards, the subsidy, the VIP daily award) pays it into the ledger, as
// often as its answers say.

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backend/coreservice/records.h"
#include "backend/micros/userservices/userservices.h"
#include "base/codec/json.h"
#include "base/codec/record.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace core = coreservice;
namespace us = micros::userservices;
using core::Response;
using micros::item_inventory::ItemPack;


// One line of the ranking.
struct RankEntry {
  std::int64_t Rank = 0;
  std::int64_t UserId = 0;
  std::string NickName;
  std::int64_t Score = 0;
};
BOOST_DESCRIBE_STRUCT(RankEntry, (), (Rank, UserId, NickName, Score))

// The subsidy as a player sees it.
struct SubsidyInfo {
  std::int64_t Gold = 0;
  std::int64_t Times = 0;     // gifts taken
  std::int64_t MaxTimes = 0;
  std::int64_t LowerAmount = 0;
  std::string Msg;
};
BOOST_DESCRIBE_STRUCT(SubsidyInfo, (), (Gold, Times, MaxTimes, LowerAmount, Msg))

// The demo accounts by gold, richest first; num above 0 keeps that many.
std::string Ranking(const Ledger& ledger, std::int64_t num) {
  std::vector<RankEntry> list;
  for (const Account& demo : DemoAccounts("")) {
    if (auto a = ledger.Find(demo.UserID)) list.push_back({0, a->UserID, a->NickName, a->Gold});
  }
  std::stable_sort(list.begin(), list.end(), [](const RankEntry& x, const RankEntry& y) { return x.Score > y.Score; });
  if (num > 0 && static_cast<std::size_t>(num) < list.size()) list.resize(static_cast<std::size_t>(num));
  for (std::size_t i = 0; i < list.size(); ++i) list[i].Rank = static_cast<std::int64_t>(i) + 1;
  return codec::json::Marshal(list);
}

// The subsidy: a player whose gold is below the lower amount gets that amount, up to the most
// gifts a day; the cool-down between gifts is not kept here.
class SubsidyBook {
 public:
  explicit SubsidyBook(Ledger& ledger) : ledger_(ledger) {}

  SubsidyInfo Info(const core::Subsidy_req& q) {
    std::lock_guard lk(mu_);
    return InfoOf(q, "");
  }

  std::pair<bool, SubsidyInfo> Gift(const core::Subsidy_req& q) {
    std::lock_guard lk(mu_);
    auto a = ledger_.Find(q.UserId);
    if (!a) return {false, InfoOf(q, "user not found")};
    if (a->Gold >= q.LowerAmount) return {false, InfoOf(q, "gold not below the subsidy amount")};
    std::int64_t& taken = TakenToday(q.UserId);
    if (taken >= q.MaxTimes) return {false, InfoOf(q, "no subsidy left today")};
    if (ledger_.AddGold(q.UserId, q.LowerAmount, "subsidy").code != 1) return {false, InfoOf(q, "not paid")};
    ++taken;
    return {true, InfoOf(q, "")};
  }

 private:
  std::int64_t& TakenToday(std::int64_t user_id) {
    auto& [day, taken] = days_[user_id];
    if (day != LocalDay()) day = LocalDay(), taken = 0;
    return taken;
  }
  SubsidyInfo InfoOf(const core::Subsidy_req& q, std::string msg) {
    SubsidyInfo info;
    if (auto a = ledger_.Find(q.UserId)) info.Gold = a->Gold;
    info.Times = TakenToday(q.UserId);
    info.MaxTimes = q.MaxTimes;
    info.LowerAmount = q.LowerAmount;
    info.Msg = std::move(msg);
    return info;
  }

  Ledger& ledger_;
  std::mutex mu_;
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> days_;  // user id → (day, gifts)
};

// Claims that renew every day: a player's claim of a kind is taken once per local day.
class DailyClaims {
 public:
  // True (and the claim taken) when the player has not claimed this kind today.
  bool Take(std::int64_t user_id, const std::string& kind) {
    std::lock_guard lk(mu_);
    auto [it, fresh] = day_of_.try_emplace({user_id, kind}, LocalDay());
    if (!fresh && it->second == LocalDay()) return false;
    it->second = LocalDay();
    return true;
  }
  bool Taken(std::int64_t user_id, const std::string& kind) {
    std::lock_guard lk(mu_);
    auto it = day_of_.find({user_id, kind});
    return it != day_of_.end() && it->second == LocalDay();
  }

 private:
  std::mutex mu_;
  std::map<std::pair<std::int64_t, std::string>, std::int64_t> day_of_;
};

// A wheel's or an award's outcome as the core service's demo texts give it.
struct WheelWin {
  std::int64_t Index = 0;
  std::int64_t Gold = 0;
  std::string Msg;
};
BOOST_DESCRIBE_STRUCT(WheelWin, (), (Index, Gold, Msg))
inline codec::Tags CodecTags(const WheelWin*) { return codec::Tags().Json(&WheelWin::Msg, "Msg,omitempty"); }

// The VIP table: levels 0 to 3, a daily package of 1000 gold per level above 0.
std::vector<us::VipInfo> VipTable() {
  std::vector<us::VipInfo> list;
  const std::int64_t points[] = {0, 100, 1000, 5000};
  for (std::int64_t level = 0; level < 4; ++level) {
    us::VipInfo info;
    info.Level = level;
    info.Point = points[level];
    if (level > 0) info.DailyPackage = std::vector<ItemPack>{{kGold, 1000 * level, 0}};
    list.push_back(std::move(info));
  }
  return list;
}

// The VIP programme on "userservices" (the player's own VIP is served with the login's).
void ServeVip(testkit::ServiceHarness& h, Ledger& ledger) {
  const std::string svc = us::kService;
  On<us::Request_vip, us::Reponse_vip>(h, svc, "GetVipList", [](const auto&, us::Reponse_vip& p) {
    p.VipList = VipTable();
    p.Success = true;
    return Error();
  });
  On<us::Request_vip, us::Reponse_vip>(h, svc, "GetPurchasePackageList", [](const auto&, us::Reponse_vip& p) {
    us::PurchasePackage pack;
    pack.PackageId = 1;
    pack.Name = "VIP starter";
    pack.ProductId = "vip.starter";
    pack.Price = 4.99;
    pack.Items = std::vector<ItemPack>{{kGold, 50000, 0}};
    pack.BuyAble = true;
    p.PurchasePackages = std::vector<us::PurchasePackage>{pack};
    p.Success = true;
    return Error();
  });
  // The daily award: the package of the player's level, once a day, for VIP levels above 0.
  struct Claims {
    std::mutex mu;
    std::map<std::int64_t, std::int64_t> day_of;
  };
  auto claims = std::make_shared<Claims>();
  // A VipAward_ code: what a claim now would give.
  auto check = [claims, &ledger](std::int64_t user_id) {
    auto a = ledger.Find(user_id);
    if (!a || a->VipLevel <= 0) return us::VipAward_Nonmember;
    if (a->VipLevel >= static_cast<std::int64_t>(VipTable().size())) return us::VipAward_ConfigNotExist;
    std::lock_guard lk(claims->mu);
    auto it = claims->day_of.find(user_id);
    return it != claims->day_of.end() && it->second == LocalDay() ? us::VipAward_ReceivedAward : us::VipAward_Success;
  };
  On<us::Request_vip, us::Reponse_vip>(h, svc, "CheckDailyAward", [check](const us::Request_vip& q, us::Reponse_vip& p) {
    p.Code = check(q.UserId);
    p.Success = p.Code == us::VipAward_Success;
    return Error();
  });
  // A claim that gives nothing is refused with an error, as the service refuses a second claim
  // of the day: the hall answers "fail" then.
  On<us::Request_vip, us::Reponse_vip>(
      h, svc, "GiftDailyAward", [check, claims, &ledger](const us::Request_vip& q, us::Reponse_vip& p) {
        const std::int64_t code = check(q.UserId);
        if (code == us::VipAward_Nonmember) return Error("not a VIP member");
        if (code == us::VipAward_ReceivedAward) return Error("the daily award was received today");
        if (code != us::VipAward_Success) return Error("no daily award for this level");
        {
          std::lock_guard lk(claims->mu);
          auto [it, fresh] = claims->day_of.try_emplace(q.UserId, LocalDay());
          if (!fresh && it->second == LocalDay()) return Error("the daily award was received today");
          it->second = LocalDay();
        }
        const auto level = ledger.Find(q.UserId)->VipLevel;
        const auto package = VipTable()[static_cast<std::size_t>(level)].DailyPackage;
        if (package) Grant(ledger, q.UserId, *package, "VIP daily award");
        p.Code = us::VipAward_Success;
        p.Success = true;
        return Error();
      });
}

}  // namespace

void ServeRewards(Backends& b) {
  auto& core = b.core;
  Ledger& ledger = b.ledger;

  auto daily = std::make_shared<DailyClaims>();
  // An award (a task answer, an agent share) pays 500 gold once a day per kind.
  core.Answer("SendAward", [daily, &ledger](const testkit::FakeCore::Call& c) {
    const auto q = c.Decode<core::Award_req>();
    if (!ledger.Find(q.UserId) || !daily->Take(q.UserId, "award " + std::to_string(q.ActiveId)))
      return Response{.RetCode = 2, .Data = R"({"Items":null,"Msg":"already awarded today"})"};
    const std::vector<ItemPack> items{{kGold, 500, 0}};
    Grant(ledger, q.UserId, items, "award");
    return Ok(R"({"Items":[{"ItemId":1,"Count":500}]})");
  });
  core.Answer("GetBattlePassPacks",
              Ok(R"([{"PackId":1,"Name":"Season pass","Terms":[{"Index":1,"Need":100,"Gold":1000},{"Index":2,"Need":300,"Gold":5000}]}])"));
  core.Answer("GetUserBattlePass", Ok(R"({"PackId":1,"Points":120,"Awarded":[]})"));

  core.Answer("GetChipWheelConfig", Ok(R"({"Bets":[100,500,1000],"Sectors":[0,1,2,5]})"));
  // A turn of the chip wheel pays the bet back by the next sector in turn.
  auto turns = std::make_shared<std::atomic<std::int64_t>>(0);
  core.Answer("ChipWheel", [turns](const testkit::FakeCore::Call& c) {
    static const std::int64_t kSectors[] = {0, 1, 2, 5};
    const auto q = c.Decode<core::SlotScore_req>();
    return Response{.RetCode = q.Param * kSectors[(*turns)++ % 4]};
  });
  core.Answer("GetChipWheelHistory", Ok("[]"));

  core.Answer("GetGiftPacks", Ok(R"([{"GiftPackId":1,"Name":"Starter pack","Price":0.99,"Gold":20000}])"));
  core.Answer("GetBuyableGiftPacks", Ok(R"([{"GiftPackId":1,"Name":"Starter pack","Price":0.99,"Gold":20000}])"));
  core.Answer("GetGrowthGiftPacks",
              Ok(R"([{"GiftPackId":2,"Name":"Growth pack","Terms":[{"Index":1,"Level":5,"Gold":5000},{"Index":2,"Level":10,"Gold":20000}]}])"));
  core.Answer("GetUserGrowthTerms", Ok(R"({"GiftPackId":2,"Bought":false,"Awarded":[]})"));
  core.Answer("MonthlyCardSysInfo", Ok(R"({"Price":4.99,"Days":30,"DailyGold":10000})"));
  core.Answer("MonthlyCardUserInfo", Ok(R"({"HasCard":false,"DaysLeft":0})"));
  core.Answer("GetNewUserGiftInfo", Ok(R"({"Received":false,"Gold":10000})"));
  core.Answer("GetNewYearGiftInfo", Ok(R"({"Received":false,"Gold":8888})"));

  core.Answer("GetWheelPrizes", Ok(R"([{"Index":0,"Gold":1000},{"Index":1,"Gold":5000},{"Index":2,"Gold":20000}])"));
  // The prize wheel: one turn a day, landing on the 5000 sector and paying it.
  core.Answer("GetWheelTimes", [daily](const testkit::FakeCore::Call& c) {
    return Ok(daily->Taken(c.Decode<core::Request_base>().UserId, "prize wheel") ? "0" : "1");
  });
  core.Answer("DoWheel", [daily, &ledger](const testkit::FakeCore::Call& c) {
    const auto q = c.Decode<core::PrizeWheel_req>();
    if (!ledger.Find(q.UserId) || !daily->Take(q.UserId, "prize wheel"))
      return Response{.RetCode = 2, .Data = codec::json::Marshal(WheelWin{-1, 0, "no turn left today"})};
    const std::vector<ItemPack> items{{kGold, 5000, 0}};
    Grant(ledger, q.UserId, items, "prize wheel");
    return Ok(codec::json::Marshal(WheelWin{1, 5000, ""}));
  });
  core.Answer("GetPrizeRecord", Ok("[]"));

  core.Answer("GetRankList", [&ledger](const testkit::FakeCore::Call& c) {
    return Ok(Ranking(ledger, c.Decode<core::RankList_req>().Num));
  });
  core.Answer("RankHistoryList", Ok("[]"));
  core.Answer("GetRankAwardList", Ok(R"([{"From":1,"To":1,"Gold":100000},{"From":2,"To":10,"Gold":20000}])"));

  core.Answer("ReviewGetInfo", Ok(R"({"Reviewed":false,"Gold":2000})"));
  // The sign-in wheel: one turn a day, landing on the 2000 sector and paying it.
  core.Answer("GetSigninWheelInfo", [daily](const testkit::FakeCore::Call& c) {
    const bool today = daily->Taken(c.Decode<core::Request_base>().UserId, "sign-in wheel");
    return Ok(std::string(R"({"Today":)") + (today ? "true" : "false") + R"(,"Sectors":[500,1000,2000,5000]})");
  });
  core.Answer("DoSigninWheel", [daily, &ledger](const testkit::FakeCore::Call& c) {
    const auto q = c.Decode<core::Request_base>();
    if (!ledger.Find(q.UserId) || !daily->Take(q.UserId, "sign-in wheel"))
      return Response{.RetCode = 2, .Data = codec::json::Marshal(WheelWin{-1, 0, "already turned today"})};
    const std::vector<ItemPack> items{{kGold, 2000, 0}};
    Grant(ledger, q.UserId, items, "sign-in wheel");
    return Ok(codec::json::Marshal(WheelWin{2, 2000, ""}));
  });
  core.Answer("GetSigninWheelHistory", Ok("[]"));

  auto subsidy = std::make_shared<SubsidyBook>(ledger);
  core.Answer("SubsidyGetInfo", [subsidy](const testkit::FakeCore::Call& c) {
    return Ok(codec::json::Marshal(subsidy->Info(c.Decode<core::Subsidy_req>())));
  });
  core.Answer("SubsidyGift", [subsidy](const testkit::FakeCore::Call& c) {
    auto [granted, info] = subsidy->Gift(c.Decode<core::Subsidy_req>());
    return Response{.RetCode = granted ? 1 : 2, .Data = codec::json::Marshal(info)};
  });

  core.Answer("GetUserWinScore", Response{.RetCode = 0});
  core.Answer("GetGameSettleVideoList",
              Ok(R"([{"SettleId":2,"GameID":58,"LoseAmount":30000,"MaxTimes":3,"SettleTimes":1,"MaxAmount":9000,"SettleAmount":3000,"Crdate":"2024-06-02 20:00:00"},)"
                 R"({"SettleId":1,"GameID":87,"LoseAmount":10000,"MaxTimes":3,"SettleTimes":0,"MaxAmount":3000,"SettleAmount":0,"Crdate":"2024-06-01 20:00:00"}])"));

  ServeVip(b.harness, ledger);
}

}  // namespace tidedeck::devplatform
