#pragma once
// The exit times of players whose records are kept for a while after they left (a game's free
// spins, the slot user manager's counters), under a reader/writer lock of their own.

#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace tidedeck::slotcommon {

class ExitMarks {
 public:
  void Mark(std::int64_t userId, std::int64_t unixSeconds) {
    std::unique_lock lk(mu_);
    left_[userId] = unixSeconds;
  }
  // Marks the player unless a mark is there (which keeps its time).
  void MarkUnlessMarked(std::int64_t userId, std::int64_t unixSeconds) {
    std::unique_lock lk(mu_);
    left_.try_emplace(userId, unixSeconds);
  }
  void Clear(std::int64_t userId) {
    std::unique_lock lk(mu_);
    left_.erase(userId);
  }
  // Removes and gives the players who left before the time. Those are collected under the
  // read lock first, so a round with nothing due never blocks the marking; a player marked
  // again or cleared in between is left alone.
  std::vector<std::int64_t> TakeLeftBefore(std::int64_t unixSeconds) {
    std::vector<std::int64_t> due;
    {
      std::shared_lock lk(mu_);
      for (const auto& [id, left] : left_)
        if (left < unixSeconds) due.push_back(id);
    }
    if (due.empty()) return due;
    std::vector<std::int64_t> taken;
    std::unique_lock lk(mu_);
    for (auto id : due) {
      auto it = left_.find(id);
      if (it == left_.end() || it->second >= unixSeconds) continue;
      left_.erase(it);
      taken.push_back(id);
    }
    return taken;
  }

 private:
  mutable std::shared_mutex mu_;
  std::map<std::int64_t, std::int64_t> left_;  // user id -> exit time
};

}  // namespace tidedeck::slotcommon
