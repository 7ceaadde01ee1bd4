#pragma once
// The reel games' advertisement messages, the same in every game: MsgID 10 tells the client
// its advertisement figures, MsgID 11 uses one view and grants its free spins into the store the
// game names. A game keeps its AdBets sorted (SortAdBets after each settings load), names its
// records after these (using LumoraSlot_FreeAdConfig = admanager::FreeAdConfig;) and sends
// the records in its own {"MsgID","Data"} envelope:
//
//   auto cfg = co_await admanager::FreeAdConfigOf(userId, 58, settings->AdBets);
//   send(userId, admanager::Msg_FreeAdConfig, codec::json::Marshal(cfg));
//
//   admanager::GrantFreeSpins grant = admanager::IntoCommonLayer(common_);
//   auto used = co_await admanager::UseAdAndGrant(userId, 58, settings->AdBets, std::move(grant));
//   send(userId, admanager::Msg_UseAd, codec::json::Marshal(used));

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/codec/record.h"

namespace tidedeck::slotcommon {
class Slotcommon;
}

namespace tidedeck::slotcommon::admanager {

inline constexpr std::int64_t Msg_FreeAdConfig = 10;
inline constexpr std::int64_t Msg_UseAd = 11;

// The bet at which an advertisement's free spins are played, by the advertisements left.
struct FreeAdBet {
  std::int64_t AdCount = 0;
  std::int64_t BetAmount = 0;
};
BOOST_DESCRIBE_STRUCT(FreeAdBet, (), (AdCount, BetAmount))

// A game's AdBets as its settings hold them (null when the file has none).
using AdBetList = std::optional<std::vector<FreeAdBet>>;

// MsgID 10.
struct FreeAdConfig {
  std::int64_t TotalAdCount = 0;
  std::int64_t AdCount = 0;  // advertisements used
  std::int64_t FreeSpinCount = 0;
  std::int64_t Bet = 0;
  AdBetList AdBets;
};
BOOST_DESCRIBE_STRUCT(FreeAdConfig, (), (TotalAdCount, AdCount, FreeSpinCount, Bet, AdBets))

// The answer to MsgID 11.
struct UsedAd {
  std::int64_t FreeSpinCount = 0;
  std::int64_t Bet = 0;
  std::int64_t AdCount = 0;  // advertisements used after this view
  std::int64_t NextAdBetAmount = 0;
};
BOOST_DESCRIBE_STRUCT(UsedAd, (), (FreeSpinCount, Bet, AdCount, NextAdBetAmount))

// Sorts by AdCount, highest first.
void SortAdBets(AdBetList& bets);

// The bet for n advertisements left: the first entry of the sorted list whose AdCount is n or
// less; the last entry when none is; 0 for an empty list.
std::int64_t getAdBet(const AdBetList& sorted, std::int64_t n);

// MsgID 10 for the player: used views from GetSlotUserInfo, the game's figures from
// GetSlotConfig, "Bet" for the views left, and the sorted list.
boost::asio::awaitable<FreeAdConfig> FreeAdConfigOf(std::int64_t userId, std::int64_t gameId, AdBetList sorted);

// Receives the free spins of a counted view: count spins at bet, won by an advertisement.
using GrantFreeSpins = std::function<void(std::int64_t userId, std::int64_t count, std::int64_t bet)>;

// The common layer's store: AddFreeSpin(userId, count, bet, true).
GrantFreeSpins IntoCommonLayer(std::shared_ptr<Slotcommon> common);

// MsgID 11: counts one view (UseAd). When it grants spins, with n = total advertisements minus
// the used count, "Bet" is the bet for n - 1 and "NextAdBetAmount" the bet for n, and the spins
// go to grant at "Bet". A refused view answers 0, 0, the used count, 0 and grants nothing.
boost::asio::awaitable<UsedAd> UseAdAndGrant(std::int64_t userId, std::int64_t gameId, AdBetList sorted,
                                             GrantFreeSpins grant);

}  // namespace tidedeck::slotcommon::admanager
