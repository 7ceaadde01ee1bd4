#pragma once
// The slot user manager: for every player of the slot games, the counters from which the
// player's return level (which reel table the next spin is drawn from) is derived, the newbie
// state, and the lifetime spin counts in Redis (count_manager.h). One per process:
//
//   usermanager::Run({.is_chip_room = [sink] { return sink->IsChipRoom(); }});   // start-up
//   co_await usermanager::AddUser(uid);                   // login
//   usermanager::RemoveUser(uid);                         // exit: starts the save task only
//   auto level = co_await usermanager::GetUserReturnLevel(uid, 87, bet);
//
// Housekeeping runs at once and then every 300 s: it reloads "slotconf/whitelist.json" and
// "slotconf/newbieinfo.json" and drops the records of players who left more than 1800 s ago.
// The operations before Run: level 0, no newbie, nothing recorded.
//
// Locks: the manager's lock (user list, game limits), the exit times' own lock, each player's
// lock and the count manager's lock are each held only for short sections, never across a
// co_await and never two at once.

#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "slots/slotcommon/clock.h"
#include "slots/slotcommon/exit_marks.h"
#include "slots/slotcommon/settings.h"
#include "slots/slotcommon/usermanager/count_manager.h"

namespace tidedeck::utils {
class StopSignal;
}

namespace tidedeck::slotcommon::usermanager {

// Return levels; the reel-table files use the same numbers.
inline constexpr std::int64_t SlotReturnLevel_Low = 0;        // winning (rate rule), or no record
inline constexpr std::int64_t SlotReturnLevel_High = 1;       // losing (rate rule)
inline constexpr std::int64_t SlotReturnLevel_Newbie = 2;     // newbie rule
inline constexpr std::int64_t SlotReturnLevel_Free = 3;       // too many paid spins in a row
inline constexpr std::int64_t SlotReturnLevel_WhiteList = 4;  // on the whitelist

inline constexpr std::int64_t check_inteval = 300;    // seconds between housekeeping runs
inline constexpr std::int64_t remove_interval = 1800;  // seconds a departed player's record is kept
inline constexpr std::int64_t newbie_lowest_amount = 10000000;
// The games whose entries every player record starts with and whose older count keys are taken in.
inline constexpr std::array<std::int64_t, 7> slot_ids{50, 51, 52, 55, 56, 58, 87};

struct newbie_info {
  std::int64_t LowestAmount = 0;
  std::int64_t SetCount = 0;
};
BOOST_DESCRIBE_STRUCT(newbie_info, (), (LowestAmount, SetCount))

// One player in one game. The counters live in memory only.
struct usergame {
  std::int64_t gameId = 0;
  std::int64_t betAmount = 0;  // stakes of paid spins
  std::int64_t winAmount = 0;  // wins of all spins
  std::int64_t betCount = 0;   // spins, free ones included
  std::int64_t freeCount = 0;
  std::int64_t currentLevel = 0;   // last set by the rate rule
  std::int64_t totalBetCount = 0;  // lifetime spins, from the spin counts
  std::int64_t noneFreeContinueCount = 0;
  // totalBetCount came from readable spin counts; until then it holds this session's spins
  // only, as for a player without stored counts.
  bool countKnown = false;
};

struct Options {
  // The hall kind of the spin-count keys, asked each time a key is formed. Required.
  std::function<bool()> is_chip_room;
  // Redis; null: the process's pool.
  std::shared_ptr<redis::Pool> pool;
  // Exit times and their age; null: the system clock.
  std::shared_ptr<const Clock> clock;
  std::string whitelist_path = "slotconf/whitelist.json";
  std::string newbie_path = "slotconf/newbieinfo.json";
  std::chrono::nanoseconds check_period = std::chrono::seconds(check_inteval);
};

// Made with std::make_shared (its tasks hold it while they run).
class slotusermgr : public std::enable_shared_from_this<slotusermgr> {
 public:
  explicit slotusermgr(Options options);
  // Stops the housekeeping.
  ~slotusermgr();
  slotusermgr(const slotusermgr&) = delete;
  slotusermgr& operator=(const slotusermgr&) = delete;

  // Starts the housekeeping: a round at once, then one every check_period.
  void Start();

  // A player logged in (user id 0 is ignored): a pending removal is cancelled, the spin counts
  // are loaded and the record made, or the kept one reused with its counters.
  boost::asio::awaitable<void> AddUser(std::int64_t userId);
  // A player left the hall: the exit time is noted and a task saves and drops the spin counts.
  // Starts nothing on the caller's stack (the hall calls it under its session-map lock).
  void RemoveUser(std::int64_t userId);
  // The return level of a spin of betAmount (the first rule that applies: whitelist, no entry,
  // the game's limit of paid spins in a row, newbie, the rate rule every tenth spin).
  boost::asio::awaitable<std::int64_t> GetUserReturnLevel(std::int64_t userId, std::int64_t gameId,
                                                          std::int64_t betAmount);
  // Records one settled spin.
  boost::asio::awaitable<void> AddResult(std::int64_t userId, std::int64_t gameId, std::int64_t betAmount,
                                         std::int64_t winAmount, bool isFree);
  // Whether the player still counts as a newbie in the game.
  boost::asio::awaitable<bool> IsNewbie(std::int64_t userId, std::int64_t gameId);
  // Sets the game's limit of consecutive paid spins (0: no limit).
  void SetMaxNoneFreeCount(std::int64_t gameId, std::int64_t count);

  // One housekeeping round (the timer's work).
  void checkRemoveUser();

  // A copy of a player's entry for a game (status, tests).
  std::optional<usergame> Game(std::int64_t userId, std::int64_t gameId) const;
  std::shared_ptr<const newbie_info> NewbieInfo() const { return newbieInfo.Get(); }
  std::shared_ptr<const std::vector<std::int64_t>> Whitelist() const { return whitelist.Get(); }
  count_manager& Counts() { return userTotalCountMgr; }

 private:
  struct slotuser {
    std::int64_t userId = 0;
    std::map<std::int64_t, usergame> games;
    mutable std::shared_mutex lock;
  };

  boost::asio::awaitable<std::shared_ptr<slotuser>> getUser(std::int64_t userId);
  std::shared_ptr<slotuser> findUser(std::int64_t userId) const;
  // The player's record, made from the loaded counts when there is none yet.
  std::shared_ptr<slotuser> keepUser(std::int64_t userId);
  // Fills in a game's lifetime count that could not be read when the entry was made.
  boost::asio::awaitable<void> refreshCount(const std::shared_ptr<slotuser>& user, std::int64_t gameId);
  usergame newGame(std::int64_t userId, std::int64_t gameId) const;
  bool inWhitelist(std::int64_t userId) const;
  void loadWhitelist();
  void loadNewbieInfo();

  const Options options_;
  const std::shared_ptr<const Clock> clock_;

  mutable std::shared_mutex lock;
  std::map<std::int64_t, std::shared_ptr<slotuser>> userlist;
  std::map<std::int64_t, std::int64_t> maxNoneFreeCount;
  ExitMarks removingUsers;  // with its own lock

  SettingsFile<std::vector<std::int64_t>> whitelist;
  SettingsFile<newbie_info> newbieInfo;
  count_manager userTotalCountMgr;
  std::shared_ptr<utils::StopSignal> stop_;
};

// Makes the process's manager, logs "slotusermgr running" and starts its housekeeping.
std::shared_ptr<slotusermgr> Run(Options options);
// The process's manager; null before Run.
std::shared_ptr<slotusermgr> Get();

// The operations on the process's manager.
boost::asio::awaitable<void> AddUser(std::int64_t userId);
void RemoveUser(std::int64_t userId);
boost::asio::awaitable<std::int64_t> GetUserReturnLevel(std::int64_t userId, std::int64_t gameId,
                                                        std::int64_t betAmount);
boost::asio::awaitable<void> AddResult(std::int64_t userId, std::int64_t gameId, std::int64_t betAmount,
                                       std::int64_t winAmount, bool isFree);
boost::asio::awaitable<bool> IsNewbie(std::int64_t userId, std::int64_t gameId);
void SetMaxNoneFreeCount(std::int64_t gameId, std::int64_t count);

// The same on users, or on the process's manager when users is null (a game's options may
// name a manager of their own).
boost::asio::awaitable<std::int64_t> GetUserReturnLevel(std::shared_ptr<slotusermgr> users, std::int64_t userId,
                                                        std::int64_t gameId, std::int64_t betAmount);
void SetMaxNoneFreeCount(const std::shared_ptr<slotusermgr>& users, std::int64_t gameId, std::int64_t count);

}  // namespace tidedeck::slotcommon::usermanager
