#pragma once
// The hold-and-respin slot's own store of free spins: one record per player under the game's
// reader/writer lock (reads hold it for reading, every change for writing), and the exit times
// of players who left, under a lock of their own that is taken alone or under the game's
// (never the other way round), so that an entry and a late store never leave a mark on a
// player in the game. Nothing here sends, calls out or waits, and no lock is held once an
// operation returns.
//
//   store.Enter(userId, game.Current());               // MsgID 8: a record, no pending removal
//   if (store.getFreeSpinTime(userId) > 0) auto played = store.useFreeSpin(userId, level, rng);

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "slots/games/moxetslot/freespin.h"
#include "slots/slotcommon/exit_marks.h"

namespace tidedeck::games::moxetslot {

// Seconds a departed player's pending spins are kept.
inline constexpr std::int64_t kRemoveDelay = 300;

class FreeSpinStore {
 public:
  struct Played {
    FreeSpinResult result;
    bool fromAd = false;
    // What the spin's scatters did to the run; kept only once the spin was paid (keepScatters).
    std::int64_t curScatter = 0;  // the run's scatters after it
    std::int64_t added = 0;       // spins its re-triggers won
  };

  // The player entered the game: the record is made when missing and a pending removal is
  // cancelled.
  void Enter(std::int64_t userId, const std::shared_ptr<const Machine>& current);
  bool Has(std::int64_t userId) const;
  // The record's scatter id; none without a record.
  std::optional<std::int64_t> ScatterOf(std::int64_t userId) const;
  // The spins still to play, 0 without a record; never takes one.
  std::int64_t getFreeSpinTime(std::int64_t userId) const;
  // A copy of the record (status, tests).
  std::optional<FreeSpinInfo> Get(std::int64_t userId) const;

  // Plays one free spin of the player's record; none without a record or spins left. The spin
  // is taken at once; what its scatters collect and win waits for keepScatters.
  std::optional<Played> useFreeSpin(std::int64_t userId, std::int64_t returnLevel, slotcommon::Rng& rng);
  // The three below store at now (Unix seconds). A record they have to make belongs to a player
  // who is not in the game (one dropped while a spin was settled: the player left): it is made
  // again and marked for removal like a departed player's, unless the exit's mark is still there.
  //
  // The free spin was paid: its scatters and the spins they won go into the run.
  void keepScatters(std::int64_t userId, const Played& played, const std::shared_ptr<const Machine>& current,
                    std::int64_t now);
  // An advertisement grant of count spins at bet: a run starts at the bet's level in current (-1
  // when it is no bet level), replacing pending spins.
  void addFreeSpin(std::int64_t userId, std::int64_t count, std::int64_t bet, bool fromAd,
                   const std::shared_ptr<const Machine>& current, std::int64_t now);
  // A paid spin's free-spin wins at bet, once it was paid.
  void applyTriggers(std::int64_t userId, std::int64_t bet, std::int64_t level,
                     const std::vector<FreeTrigger>& triggers, const std::shared_ptr<const Machine>& current,
                     std::int64_t now);

  // The player left the game at now (Unix seconds): a record without spins left is dropped at
  // once, one with spins is kept kRemoveDelay seconds. The player is marked either way, so spins
  // that a spin still being settled stores after the exit go with the clean-up too.
  void userExit(std::int64_t userId, std::int64_t now);
  // Drops the records of players who left more than kRemoveDelay seconds before now.
  void checkRemoveUser(std::int64_t now);

 private:
  // The player's record, made (and marked) when missing; lock is held.
  FreeSpinInfo& RecordOf(std::int64_t userId, const std::shared_ptr<const Machine>& current, std::int64_t now);

  mutable std::shared_mutex lock;
  std::map<std::int64_t, FreeSpinInfo> records;
  slotcommon::ExitMarks removing;  // with its own lock, taken alone or under lock
};

}  // namespace tidedeck::games::moxetslot
