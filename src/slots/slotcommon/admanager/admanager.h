#pragma once
// Advertisement spins: how many advertisements a player may watch in a game, how many free
// spins one view grants, and the count of views, kept by two stored procedures of the account
// database. In a chip room nothing is counted or granted.
//
//   admanager::Run(sink->IsChipRoom());                       // start-up, once
//   auto cfg = co_await admanager::GetSlotConfig(58);          // {totalAdCount, freeSpinCount}
//   auto use = co_await admanager::UseAd(userId, 58);          // {freeSpinCount granted, usedAdCount}
//
// A game's figures are cached from their first use until the process ends; only a query for
// user id 0 refreshes them. The procedures are called without the cache's lock. A failed call,
// a missing row or a short or mistyped row gives zeros (the last two with the recover line and
// the stack at error level). The reel games' client messages 10 and 11 sit on these in
// ad_flow.h.

#include <boost/asio/awaitable.hpp>

#include <cstdint>

namespace tidedeck::slotcommon::admanager {

struct SlotConfig {
  std::int64_t totalAdCount = 0;   // advertisements a player may watch in the game
  std::int64_t freeSpinCount = 0;  // free spins granted per advertisement
};

struct SlotUserInfo {
  std::int64_t usedAdCount = 0;  // advertisements the player has used
  std::int64_t winAmount = 0;    // the player's win amount in the game
};

struct UseAdResult {
  std::int64_t freeSpinCount = 0;  // free spins granted by this view (0: not counted)
  std::int64_t usedAdCount = 0;    // the player's used advertisements after the call
};

// Creates the process's manager ("slotadmgr running isChipRoom[%v]"). Before it runs, every
// query answers zeros without calling the database.
void Run(bool isChipRoom);

// The game's figures: zeros in a chip room; the cached ones when present; else those of
// WS_SlotUser_GetInfo for user id 0, cached when a row came.
boost::asio::awaitable<SlotConfig> GetSlotConfig(std::int64_t gameId);
// The player's figures through WS_SlotUser_GetInfo, in any hall. With user id 0 it also
// refreshes the game's cached figures.
boost::asio::awaitable<SlotUserInfo> GetSlotUserInfo(std::int64_t userId, std::int64_t gameId);
// Counts one view through WS_SlotUser_UseAd: zeros in a chip room; 0 and the returned count when
// the view was not counted; else the game's free spins per advertisement and the count.
boost::asio::awaitable<UseAdResult> UseAd(std::int64_t userId, std::int64_t gameId);

}  // namespace tidedeck::slotcommon::admanager
