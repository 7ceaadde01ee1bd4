// What every in-hall slot game of the local platform needs: the core service's jackpot pools,
// the water pool (no control, feeds taken without effect) and the two advertisement procedures.

#include <map>
#include <mutex>
#include <utility>

#include "backend/coreservice/records.h"
#include "backend/micros/waterpool/waterpool.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace db = testkit::db;
namespace waterpool = micros::waterpool;

// Every pool starts with this many, so the first jackpot shows something.
constexpr std::int64_t kPoolStart = 2'000'000;
// The advertisement figures of every game: views per player, free spins per view.
constexpr std::int64_t kAdsPerPlayer = 5;
constexpr std::int64_t kSpinsPerAd = 3;

// The jackpot pools by game id and hall kind, and the advertisement views by player and game.
class SlotState {
 public:
  std::int64_t Pool(std::int64_t gameId, bool chips, std::int64_t change) {
    std::lock_guard lk(mu_);
    auto [it, fresh] = pools_.try_emplace({gameId, chips}, kPoolStart);
    it->second += change;
    return it->second;
  }
  std::int64_t UsedAds(std::int64_t userId, std::int64_t gameId) {
    std::lock_guard lk(mu_);
    return ads_[{userId, gameId}];
  }
  // Counts one view; false when the player has none left.
  std::pair<bool, std::int64_t> UseAd(std::int64_t userId, std::int64_t gameId) {
    std::lock_guard lk(mu_);
    std::int64_t& used = ads_[{userId, gameId}];
    if (used >= kAdsPerPlayer) return {false, used};
    return {true, ++used};
  }

 private:
  std::mutex mu_;
  std::map<std::pair<std::int64_t, bool>, std::int64_t> pools_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> ads_;
};

}  // namespace

void ServeSlots(Backends& b) {
  auto state = std::make_shared<SlotState>();

  b.core.Answer("GetJackpotAmount", [state](const testkit::FakeCore::Call& c) {
    auto q = c.Decode<coreservice::JackPot_req>();
    return coreservice::Response{.RetCode = state->Pool(q.GameId, q.IsChipRoom, 0)};
  });
  b.core.Answer("ModifyJackpot", [state](const testkit::FakeCore::Call& c) {
    auto q = c.Decode<coreservice::JackPotModify_req>();
    return coreservice::Response{.RetCode = state->Pool(q.GameId, q.IsChipRoom, q.Amount)};
  });

  b.harness.Register(waterpool::kService);
  On<waterpool::Request, waterpool::Response>(b.harness, waterpool::kService, "GetControlType",
                                                [](const auto&, auto& p) {
                                                  p.RetCode = waterpool::PoolControl_Normal;
                                                  return Error();
                                                });
  for (const char* method : {"AddBet", "ReducePool"})
    On<waterpool::Request, waterpool::Response>(b.harness, waterpool::kService, method,
                                                  [](const auto&, auto&) { return Error(); });

  // Columns: win amount, used views, views per player, free spins per view.
  b.db.Serve("WS_SlotUser_GetInfo", [state](const std::string& sql) {
    const auto p = testkit::FakeDbEngine::Params(sql);
    const std::int64_t used = state->UsedAds(IntParam(p, "@UserID"), IntParam(p, "@GameId"));
    return db::Rows({{db::Int(0), db::Int(used), db::Int(kAdsPerPlayer), db::Int(kSpinsPerAd)}});
  });
  // Columns: result code (1: counted), used views after the call.
  b.db.Serve("WS_SlotUser_UseAd", [state](const std::string& sql) {
    const auto p = testkit::FakeDbEngine::Params(sql);
    auto [counted, used] = state->UseAd(IntParam(p, "@UserID"), IntParam(p, "@GameID"));
    return db::Rows({{db::Int(counted ? 1 : 0), db::Int(used)}});
  });
}

}  // namespace tidedeck::devplatform
