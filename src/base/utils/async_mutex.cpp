#include "base/utils/async_mutex.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>

namespace tidedeck::utils {

namespace asio = boost::asio;

struct AsyncMutex::State {
  std::mutex mu;
  bool locked = false;
  struct Waiter {
    asio::any_io_executor ex;
    asio::any_completion_handler<void()> handler;
  };
  std::deque<Waiter> waiters;

  // The start of a Lock: at once when the mutex is free, else queued behind the waiters. A named
  // type rather than a lambda, as Lock's coroutine frame holds it (HACKING.md, "Unity build").
  struct Enqueue {
    State* state;
    template <class Handler>
    void operator()(Handler handler) const {
      std::unique_lock lk(state->mu);
      asio::any_io_executor ex = asio::get_associated_executor(handler);
      if (!state->locked) {
        state->locked = true;
        lk.unlock();
        asio::post(ex, std::move(handler));
        return;
      }
      state->waiters.push_back({std::move(ex), asio::any_completion_handler<void()>(std::move(handler))});
    }
  };
};

AsyncMutex::AsyncMutex() : state_(std::make_unique<State>()) {}
AsyncMutex::~AsyncMutex() = default;

asio::awaitable<AsyncMutex::Guard> AsyncMutex::Lock() {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(State::Enqueue{state_.get()},
                                                                         asio::use_awaitable);
  co_return Guard(this);
}

void AsyncMutex::Unlock() {
  std::unique_lock lk(state_->mu);
  if (state_->waiters.empty()) {
    state_->locked = false;
    return;
  }
  // Ownership passes straight to the next waiter.
  auto next = std::move(state_->waiters.front());
  state_->waiters.pop_front();
  lk.unlock();
  asio::post(next.ex, std::move(next.handler));
}

}  // namespace tidedeck::utils
