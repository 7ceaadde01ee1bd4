#pragma once
// A settings record published as an immutable snapshot. Writers build a whole new record and
// swap it in with one atomic store; a reader takes one snapshot per use and keeps reading that
// same record, old or new, never a mixture of two.

#include <atomic>
#include <memory>
#include <utility>

namespace tidedeck::config {

template <class T>
class Snapshot {
 public:
  Snapshot() : current_(std::make_shared<const T>()) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // The current record; never null.
  std::shared_ptr<const T> Get() const { return current_.load(std::memory_order_acquire); }
  void Set(T value) { current_.store(std::make_shared<const T>(std::move(value)), std::memory_order_release); }

 private:
  std::atomic<std::shared_ptr<const T>> current_;
};

}  // namespace tidedeck::config
