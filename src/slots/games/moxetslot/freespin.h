#pragma once
// A player's free spins of the hold-and-respin slot (FreeSpinInfo) and the free spin itself:
// four frames at once, one to three whole columns of each turned into one changing symbol,
// scatters collected over the run winning further spins.
//
// A record keeps the loaded version of the game in force when it was made: a later settings
// load does not reach it. Its operations are plain and draw from the Rng they are given; the
// store (store.h) holds the game's lock around them.
//
//   FreeSpinInfo info(userId, game.Current());
//   info.startRun(bet, betLevel, inner, outer);            // a paid spin won inner x outer spins
//   std::optional<FreeSpinResult> spin = info.useFreeSpin(returnLevel, rng);

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/codec/record.h"
#include "slots/games/moxetslot/settings.h"
#include "slots/games/moxetslot/spin.h"
#include "slots/slotcommon/random.h"

namespace tidedeck::games::moxetslot {

// Scatters a run collects for a re-trigger.
inline constexpr std::int64_t kMaxScatter = 100;
// The changing symbol without FreeSlotChanged entries (or without a positive sum of chances).
inline constexpr std::int64_t kDefaultChangeSlot = 3;
inline constexpr int kFrames = 4;

// One frame of a free spin.
struct FreeSlots {
  std::vector<std::int64_t> Slots;
  std::vector<std::int64_t> ChangedRows;  // the changed columns, in the order chosen
  std::optional<std::vector<Result>> Lines;
  std::int64_t WinAmount = 0;
};
BOOST_DESCRIBE_STRUCT(FreeSlots, (), (Slots, ChangedRows, Lines, WinAmount))

// MsgID 20. The counts are the record's after this spin was taken, before its scatters.
struct FreeSpinResult {
  std::int64_t BetAmount = 0;
  std::vector<FreeSlots> Slots;
  std::int64_t TotalFreeCount = 0;
  std::int64_t LeftFreeCount = 0;
  std::int64_t MaxScatter = 0;
  std::int64_t CurScatter = 0;
  std::int64_t ReFreeInner = 0;  // the spin's last re-trigger, 0 without one
  std::int64_t ReFreeOuter = 0;
};
BOOST_DESCRIBE_STRUCT(FreeSpinResult, (),
                      (BetAmount, Slots, TotalFreeCount, LeftFreeCount, MaxScatter, CurScatter, ReFreeInner,
                       ReFreeOuter))

// The spin's win: the sum of its frames' WinAmount.
std::int64_t FreeWin(const FreeSpinResult& result);
// The settlement's description: the JSON text of the four frames.
std::string FreeResultDesc(const FreeSpinResult& result);

class FreeSpinInfo {
 public:
  FreeSpinInfo(std::int64_t userId, std::shared_ptr<const Machine> machine);

  // An advertisement grant: a run of count spins at bet and its level (-1 for a bet that is no
  // bet level), replacing the spins still pending.
  void addFreeSpin(std::int64_t count, std::int64_t bet, std::int64_t level, bool fromAd);
  // A paid spin won inner x outer spins at bet (of bet level level): a new run replacing what
  // was there.
  void startRun(std::int64_t bet, std::int64_t level, std::int64_t inner, std::int64_t outer);
  // Water-pool control took a won run back: count spins off the total and the remaining spins,
  // neither below 0.
  void takeBack(std::int64_t count);
  // A paid spin's free-spin wins in order: each starts a run, and one taken back is taken back
  // at once.
  void applyTriggers(std::int64_t bet, std::int64_t level, const std::vector<FreeTrigger>& triggers);

  // Plays one free spin at the free table's set for the return level; none when no spin is left.
  std::optional<FreeSpinResult> useFreeSpin(std::int64_t returnLevel, slotcommon::Rng& rng);
  // The changing symbol of one spin.
  std::int64_t getChangeSlot(slotcommon::Rng& rng) const;

  // A record made before any settings had loaded takes the version now in force when a run
  // starts, so it does not stay without tables for good.
  void adopt(const std::shared_ptr<const Machine>& current);

  std::int64_t userId() const { return userId_; }
  std::int64_t scatterId() const { return scatterId_; }
  const std::shared_ptr<const Machine>& machine() const { return machine_; }

  std::int64_t BetAmount = 0;
  std::int64_t TotalCount = 0;
  std::int64_t LeftCount = 0;
  std::int64_t MaxScatter = kMaxScatter;
  std::int64_t CurScatter = 0;
  std::int64_t level = 0;  // the bet level of the free draw
  bool fromAd = false;

 private:
  // One scatter of the run; at MaxScatter a re-trigger, whose numbers go into result.
  void addScatter(slotcommon::Rng& rng, FreeSpinResult& result);

  std::int64_t userId_;
  std::shared_ptr<const Machine> machine_;
  std::int64_t scatterId_;
};

}  // namespace tidedeck::games::moxetslot
