#pragma once
// The players' lifetime spin counts per game, kept in Redis under "userslotcount:<id>:gold"
// (or ":chip" in a chip room) as short-key JSON: {"c":[{"id":87,"c":1520},{"id":58,"c":40}],"v":true}.
// A player's counts are loaded at login or first use, counted in memory, and saved when the
// player leaves the hall. A record not yet marked valid takes in the older per-game keys
// "userslot:<kind>:totalBetCount:<id>:<game>" once: the counts are saved first, and the old keys
// are deleted only after that save.
//
// A Redis read that fails is not an empty record: the counts stay "unread" (counting goes on
// in memory and is folded into the stored counts once a later read succeeds), nothing is
// migrated, and an unread record is never saved over the stored one.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/codec/record.h"

namespace tidedeck::redis {
class Pool;
class Session;
}

namespace tidedeck::slotcommon::usermanager {

struct game_count {
  std::int64_t GameId = 0;
  std::int64_t Count = 0;
};
BOOST_DESCRIBE_STRUCT(game_count, (), (GameId, Count))
inline codec::Tags CodecTags(const game_count*) {
  return codec::Tags().Json(&game_count::GameId, "id,omitempty").Json(&game_count::Count, "c,omitempty");
}

// The stored form; one entry per game in the order the games were first counted.
struct user_spin_count {
  std::vector<game_count> Counts;
  bool IsValid = false;  // something has been counted into it
};
BOOST_DESCRIBE_STRUCT(user_spin_count, (), (Counts, IsValid))
inline codec::Tags CodecTags(const user_spin_count*) {
  return codec::Tags().Json(&user_spin_count::Counts, "c,omitempty").Json(&user_spin_count::IsValid, "v,omitempty");
}

class count_manager {
 public:
  // isChipRoom picks "chip" or "gold" each time a key is formed; pool null: the process's pool.
  count_manager(std::function<bool()> isChipRoom, std::shared_ptr<redis::Pool> pool);

  // Loads the player's counts unless they are in memory; true when they are (user id 0: false).
  // The reads of a load (and a migration's writes) go over one connection of the pool.
  boost::asio::awaitable<bool> onUserEnter(std::int64_t userId);
  // Adds count to the game's entry (appended when new), loading the player first.
  boost::asio::awaitable<void> addTotalCountMulti(std::int64_t userId, std::int64_t gameId, std::int64_t count);
  // The game's count, loading the player first; 0 without an entry; none while the stored
  // counts cannot be read.
  boost::asio::awaitable<std::optional<std::int64_t>> getTotalCount(std::int64_t userId, std::int64_t gameId);
  // The same from memory only: none when the player's counts are not (or not readably) loaded.
  std::optional<std::int64_t> peekTotalCount(std::int64_t userId, std::int64_t gameId) const;
  // Saves a changed record that has entries, then drops it from memory.
  boost::asio::awaitable<void> onUserExit(std::int64_t userId);

  // "userslotcount:%d:%s" of the current hall kind.
  std::string key(std::int64_t userId) const;
  std::string legacyKey(std::int64_t userId, std::int64_t gameId) const;

 private:
  struct Record {
    user_spin_count stored;
    bool read = false;     // the stored value was read (or found missing)
    bool isDirty = false;  // changed since it was loaded
    std::uint64_t changes = 0;
  };
  static void add(Record& r, std::int64_t gameId, std::int64_t count);
  boost::asio::awaitable<void> loadOldFormatAndDelete(std::int64_t userId, redis::Session& redis);
  const char* kind() const;

  const std::function<bool()> isChipRoom_;
  const std::shared_ptr<redis::Pool> pool_;
  mutable std::shared_mutex lock;
  std::map<std::int64_t, Record> users;
};

}  // namespace tidedeck::slotcommon::usermanager
