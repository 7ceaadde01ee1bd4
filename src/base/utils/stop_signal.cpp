#include "base/utils/stop_signal.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

namespace tidedeck::utils {

namespace asio = boost::asio;

struct StopSignal::Waiter {
  explicit Waiter(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
};

asio::awaitable<bool> StopSignal::Sleep(std::chrono::nanoseconds d) {
  auto ex = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>(ex);
  {
    std::lock_guard lk(mu_);
    if (stopped_) co_return false;
    waiters_.push_back(waiter);
  }
  waiter->timer.expires_after(d);
  boost::system::error_code ec;
  co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  std::lock_guard lk(mu_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
  co_return !stopped_;
}

StopSignal::StopSignal(asio::any_io_executor ex) : ex_(std::move(ex)) {}
StopSignal::~StopSignal() = default;

void StopSignal::After(std::shared_ptr<StopSignal> signal, std::chrono::nanoseconds d,
                       std::function<void(bool)> done) {
  // The timer is only touched on the signal's executor.
  auto ex = signal->ex_;
  asio::dispatch(ex, [signal = std::move(signal), d, done = std::move(done)]() mutable {
    asio::steady_timer* timer = nullptr;
    {
      std::lock_guard lk(signal->mu_);
      if (!signal->stopped_) {
        if (!signal->after_) signal->after_ = std::make_unique<Waiter>(signal->ex_);
        timer = &signal->after_->timer;
      }
    }
    if (timer == nullptr) {
      done(false);  // outside the lock: done may ask the signal again
      return;
    }
    timer->expires_after(d);
    timer->async_wait([signal = std::move(signal), done = std::move(done)](boost::system::error_code) mutable {
      const bool stopped = signal->Stopped();
      done(!stopped);
    });
  });
}

void StopSignal::Stop() {
  std::vector<std::shared_ptr<Waiter>> waiters;
  Waiter* after;
  {
    std::lock_guard lk(mu_);
    stopped_ = true;
    waiters.swap(waiters_);
    after = after_.get();
  }
  // A timer is cancelled on its own executor; a waiter that has not reached its wait yet
  // sees the flag when it resumes.
  for (auto& w : waiters) asio::post(w->timer.get_executor(), [w] { w->timer.cancel(); });
  // After's timer lives as long as the signal, which the cancel holds.
  auto keep = weak_from_this().lock();
  if (after && keep) asio::post(ex_, [after, keep = std::move(keep)] { after->timer.cancel(); });
}

bool StopSignal::Stopped() const {
  std::lock_guard lk(mu_);
  return stopped_;
}

}  // namespace tidedeck::utils
