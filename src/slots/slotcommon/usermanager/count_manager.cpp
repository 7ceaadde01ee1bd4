/*
 * Holds players' counts in a map under one lock and exchanges whole records with Redis as JSON. A
 * load puts a record into the map, spins are added to it there, and an exit writes it back and
 * erases it. The lock is released before a Redis call and the player is looked up again
 * afterwards, because another task may have loaded, changed or erased the record during the wait.
 */
#include "slots/slotcommon/usermanager/count_manager.h"

#include <charconv>
#include <mutex>
#include <utility>

#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/redis/redis.h"
#include "slots/slotcommon/usermanager/usermanager.h"

namespace tidedeck::slotcommon::usermanager {

namespace asio = boost::asio;

namespace {

// A legacy count: the decimal value, 0 when it is not a number.
std::int64_t ParseCount(const std::string& text) {
  std::int64_t v = 0;
  // The whole text must be a number: "1520" gives 1520, while "12x", an empty text or a value
  // beyond 64 bits gives 0.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

}  // namespace

count_manager::count_manager(std::function<bool()> isChipRoom, std::shared_ptr<redis::Pool> pool)
    : isChipRoom_(std::move(isChipRoom)), pool_(std::move(pool)) {}

// Without an isChipRoom_ function the kind is gold.
const char* count_manager::kind() const { return isChipRoom_ && isChipRoom_() ? "chip" : "gold"; }

std::string count_manager::key(std::int64_t userId) const {
  return gofmt::Sprintf("userslotcount:%d:%s", userId, kind());
}

std::string count_manager::legacyKey(std::int64_t userId, std::int64_t gameId) const {
  return gofmt::Sprintf("userslot:%s:totalBetCount:%d:%d", kind(), userId, gameId);
}

// Needs the lock held when r is in users. The changes counter lets onUserExit notice spins that
// arrive during its save, so a change to the counts must come through here.
void count_manager::add(Record& r, std::int64_t gameId, std::int64_t count) {
  r.isDirty = true;
  r.stored.IsValid = true;
  ++r.changes;
  for (auto& c : r.stored.Counts) {
    if (c.GameId == gameId) {
      c.Count += count;
      return;
    }
  }
  r.stored.Counts.push_back({gameId, count});
}

asio::awaitable<bool> count_manager::onUserEnter(std::int64_t userId) {
  if (userId == 0) co_return false;
  {
    std::shared_lock lk(lock);
    auto it = users.find(userId);
    if (it != users.end() && it->second.read) co_return true;
  }
  redis::Session redis(pool_.get());
  auto [text, err] = co_await redis.String_GetChecked(key(userId));
  if (err) {
    // Counting goes on in an unread record; it is folded in once a read succeeds.
    log::Error("count_manager.onUserEnter[%d] read failed %v", userId, err);
    std::unique_lock lk(lock);
    // try_emplace leaves an existing unread record and its spins alone; otherwise it puts in an
    // empty one, so addTotalCountMulti has somewhere to count.
    users.try_emplace(userId);
    co_return false;
  }
  Record loaded;
  loaded.read = true;
  if (!text.empty()) {
    if (Error bad = codec::json::Unmarshal(text, loaded.stored))
      log::Release("count_manager.onUserEnter[%d] Unmarshal failed %v", userId, bad);
  }
  log::Debug("count_manager.onUserEnter %d,%s", userId, text);
  bool migrate = false;
  {
    std::unique_lock lk(lock);
    auto it = users.find(userId);
    if (it != users.end() && it->second.read) co_return true;  // loaded by another task meanwhile
    // With 1520 stored for game 87 and 3 spins waiting, the loaded record gets 1523 and is dirty,
    // so the exit saves it.
    if (it != users.end()) {
      // Spins counted while the stored value could not be read.
      for (const auto& c : it->second.stored.Counts) add(loaded, c.GameId, c.Count);
      it->second = std::move(loaded);
      migrate = !it->second.stored.IsValid;
    } else {
      // A missing key leaves IsValid false, so the older keys are looked up.
      migrate = !loaded.stored.IsValid;
      users.emplace(userId, std::move(loaded));
    }
  }
  if (migrate) co_await loadOldFormatAndDelete(userId, redis);
  co_return true;
}

asio::awaitable<void> count_manager::loadOldFormatAndDelete(std::int64_t userId, redis::Session& redis) {
  log::Debug("loadOldFormatAndDelete %d", userId);
  std::vector<std::pair<std::int64_t, std::int64_t>> found;  // game id, count
  // The keys of every game in one round trip.
  std::vector<std::string> keys;
  for (std::int64_t gameId : slot_ids) keys.push_back(legacyKey(userId, gameId));
  auto values = co_await redis.String_GetManyChecked(std::move(keys));
  // Replies are matched to games by position, so the keys must be pushed in slot_ids order.
  for (std::size_t i = 0; i < values.size() && i < std::size(slot_ids); ++i) {
    const std::int64_t gameId = slot_ids[i];
    auto& [text, err] = values[i];
    if (err) {
      log::Error("loadOldFormatAndDelete[%d] game %d read failed %v", userId, gameId, err);
      continue;
    }
    // A value of 0 is left out, so its key is neither counted nor deleted.
    if (std::int64_t v = ParseCount(text); v != 0) found.emplace_back(gameId, v);
  }
  if (found.empty()) co_return;
  std::string text;
  {
    std::unique_lock lk(lock);
    auto it = users.find(userId);
    // The player may have left during the reads; nothing is moved then, and the old keys remain
    // for a later load.
    if (it == users.end() || !it->second.read) co_return;
    // The old counts are added, not assigned, since spins may have been counted during the reads:
    // 2 in memory and 1520 in the old key make 1522.
    for (auto [gameId, count] : found) add(it->second, gameId, count);
    text = codec::json::Marshal(it->second.stored);
  }
  // The old keys go only once the counts they held are stored in the new record.
  const bool saved = co_await redis.String_Set(key(userId), text);
  // The moved counts are in memory and marked dirty, so onUserExit tries to write them again.
  if (!saved) {
    log::Error("loadOldFormatAndDelete[%d] save failed, the old keys stay", userId);
    co_return;
  }
  for (auto [gameId, count] : found) co_await redis.Key_Del(legacyKey(userId, gameId));
}

asio::awaitable<void> count_manager::addTotalCountMulti(std::int64_t userId, std::int64_t gameId,
                                                        std::int64_t count) {
  if (userId == 0) co_return;
  co_await onUserEnter(userId);
  std::unique_lock lk(lock);
  auto it = users.find(userId);
  if (it == users.end()) co_return;
  add(it->second, gameId, count);
}

std::optional<std::int64_t> count_manager::peekTotalCount(std::int64_t userId, std::int64_t gameId) const {
  std::shared_lock lk(lock);
  auto it = users.find(userId);
  // None and 0 differ: on 0 newGame marks the count as known, on none it leaves the count for
  // refreshCount to fill in.
  if (it == users.end() || !it->second.read) return std::nullopt;
  for (const auto& c : it->second.stored.Counts)
    if (c.GameId == gameId) return c.Count;
  return 0;
}

asio::awaitable<std::optional<std::int64_t>> count_manager::getTotalCount(std::int64_t userId, std::int64_t gameId) {
  if (userId == 0) co_return std::optional<std::int64_t>(0);
  co_await onUserEnter(userId);
  co_return peekTotalCount(userId, gameId);
}

asio::awaitable<void> count_manager::onUserExit(std::int64_t userId) {
  std::string text;
  std::uint64_t changes = 0;
  {
    std::unique_lock lk(lock);
    auto it = users.find(userId);
    if (it == users.end()) co_return;
    const Record& r = it->second;
    if (!r.read) {
      // Saving it would overwrite counts that could not be read.
      std::int64_t pending = 0;
      for (const auto& c : r.stored.Counts) pending += c.Count;
      log::Error("count_manager.onUserExit[%d] stored counts were never read, %d spins not saved", userId, pending);
      users.erase(it);
      co_return;
    }
    if (!r.isDirty || r.stored.Counts.empty()) {
      users.erase(it);
      co_return;
    }
    text = codec::json::Marshal(r.stored);
    // If a spin during the save takes changes from 5 to 6, the record no longer matches the saved
    // text and must not be erased.
    changes = r.changes;
  }
  co_await redis::String_Set(key(userId), text, pool_.get());
  std::unique_lock lk(lock);
  auto it = users.find(userId);
  // A record counted into again meanwhile (the player is back) stays for its next exit.
  if (it != users.end() && it->second.changes == changes) users.erase(it);
}

}  // namespace tidedeck::slotcommon::usermanager
