#pragma once
// A settings record published as an immutable snapshot. Writers build a whole new record and
// swap it in as one step; a reader takes one snapshot per use and keeps reading that same
// record, old or new, never a mixture of two.
//
// The pointer is guarded by a mutex held only to copy or replace it. (std::atomic of a
// shared_ptr in libstdc++ 12 unlocks its load with relaxed order, which ThreadSanitizer reports
// as a race with the next store.)

#include <memory>
#include <mutex>
#include <utility>

namespace tidedeck::utils {

template <class T>
class Snapshot {
 public:
  Snapshot() : current_(std::make_shared<const T>()) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // The current record; never null.
  std::shared_ptr<const T> Get() const {
    std::lock_guard lk(mu_);
    return current_;
  }
  void Set(T value) {
    std::shared_ptr<const T> next = std::make_shared<const T>(std::move(value));
    {
      std::lock_guard lk(mu_);
      current_.swap(next);
    }
    // The old record is released here, outside the lock (a reader may still hold it).
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const T> current_;
};

}  // namespace tidedeck::utils
