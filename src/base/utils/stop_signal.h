#pragma once
// A stop signal for the waits of one run of work (a session's login work and ticker, a
// periodic task): Stop ends every wait at once, and every later wait ends as soon as it starts.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tidedeck::utils {

// Ends the waits of one run of work at once.
class StopSignal : public std::enable_shared_from_this<StopSignal> {
 public:
  explicit StopSignal(boost::asio::any_io_executor ex);
  ~StopSignal();
  // Sleeps for d; false when stopped before or during the sleep.
  boost::asio::awaitable<bool> Sleep(std::chrono::nanoseconds d);
  // The same with a callback: done(false) when stopped before or during the wait. done runs
  // on the signal's executor. One such wait at a time (the ticker's): it has a timer of its own.
  static void After(std::shared_ptr<StopSignal> signal, std::chrono::nanoseconds d, std::function<void(bool)> done);
  void Stop();
  bool Stopped() const;
  const boost::asio::any_io_executor& Executor() const { return ex_; }

 private:
  struct Waiter;
  const boost::asio::any_io_executor ex_;
  mutable std::mutex mu_;
  bool stopped_ = false;
  std::vector<std::shared_ptr<Waiter>> waiters_;
  std::unique_ptr<Waiter> after_;  // After's, made at its first use
};

}  // namespace tidedeck::utils
