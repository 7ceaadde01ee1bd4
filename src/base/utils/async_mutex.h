#pragma once
// A mutex for coroutines: a task that must hold a lock across co_await (a slow set-up
// that others must not repeat meanwhile) waits for it without blocking its thread.
// Waiters from any io_context are served in arrival order, each resumed on its own
// executor.
//
//   auto guard = co_await mutex.Lock();
//   ... co_await work ...
//   // unlocked when guard goes out of scope

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace tidedeck::utils {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(o.m_) { o.m_ = nullptr; }
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        Unlock();
        m_ = o.m_;
        o.m_ = nullptr;
      }
      return *this;
    }
    ~Guard() { Unlock(); }
    void Unlock() {
      if (m_) m_->Unlock();
      m_ = nullptr;
    }

   private:
    AsyncMutex* m_ = nullptr;
  };

  AsyncMutex();
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  boost::asio::awaitable<Guard> Lock();
  void Unlock();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tidedeck::utils
