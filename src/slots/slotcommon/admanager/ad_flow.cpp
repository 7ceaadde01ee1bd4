/*
 * Builds the answers to the two advertisement messages from the player's used views and the game's
 * figures. Both turn the advertisements left into a bet through getAdBet, which stops at the first
 * entry that fits and so depends on SortAdBets having run on the list. Spins from a counted view
 * go out through a callable, so the flow does not depend on where a game stores them.
 */
#include "slots/slotcommon/admanager/ad_flow.h"

#include <algorithm>
#include <utility>

#include "slots/slotcommon/admanager/admanager.h"
#include "slots/slotcommon/slotcommon.h"

namespace tidedeck::slotcommon::admanager {

namespace asio = boost::asio;

void SortAdBets(AdBetList& bets) {
  if (!bets) return;
  std::stable_sort(bets->begin(), bets->end(),
                   [](const FreeAdBet& a, const FreeAdBet& b) { return a.AdCount > b.AdCount; });
}

std::int64_t getAdBet(const AdBetList& sorted, std::int64_t n) {
  if (!sorted || sorted->empty()) return 0;
  // With entries {5, 100} and {2, 50}, n = 3 skips the first and gives 50; n = 1 fits neither and
  // falls back to the last, also 50.
  for (const FreeAdBet& bet : *sorted)
    if (bet.AdCount <= n) return bet.BetAmount;
  return sorted->back().BetAmount;
}

asio::awaitable<FreeAdConfig> FreeAdConfigOf(std::int64_t userId, std::int64_t gameId, AdBetList sorted) {
  const SlotUserInfo user = co_await GetSlotUserInfo(userId, gameId);
  const SlotConfig config = co_await GetSlotConfig(gameId);
  FreeAdConfig msg;
  msg.TotalAdCount = config.totalAdCount;
  msg.AdCount = user.usedAdCount;
  msg.FreeSpinCount = config.freeSpinCount;
  msg.Bet = getAdBet(sorted, config.totalAdCount - user.usedAdCount);
  msg.AdBets = std::move(sorted);
  co_return msg;
}

GrantFreeSpins IntoCommonLayer(std::shared_ptr<Slotcommon> common) {
  // The callable shares ownership of the common layer, which therefore lives at least as long as
  // it does.
  return [common = std::move(common)](std::int64_t userId, std::int64_t count, std::int64_t bet) {
    common->AddFreeSpin(userId, count, bet, true);
  };
}

asio::awaitable<UsedAd> UseAdAndGrant(std::int64_t userId, std::int64_t gameId, AdBetList sorted,
                                      GrantFreeSpins grant) {
  const UseAdResult used = co_await UseAd(userId, gameId);
  UsedAd msg;
  msg.AdCount = used.usedAdCount;
  if (used.freeSpinCount <= 0) co_return msg;
  const SlotConfig config = co_await GetSlotConfig(gameId);
  const std::int64_t left = config.totalAdCount - used.usedAdCount;
  msg.FreeSpinCount = used.freeSpinCount;
  msg.Bet = getAdBet(sorted, left - 1);
  msg.NextAdBetAmount = getAdBet(sorted, left);
  if (grant) grant(userId, used.freeSpinCount, msg.Bet);
  co_return msg;
}

}  // namespace tidedeck::slotcommon::admanager
