#include "base/utils/periodic.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>

#include <exception>
#include <utility>

#include "base/utils/task.h"

namespace tidedeck::utils {

namespace {

struct Periodic : std::enable_shared_from_this<Periodic> {
  Periodic(std::shared_ptr<StopSignal> s, std::chrono::nanoseconds p, Round r, PeriodicOptions o)
      : stop(std::move(s)), period(p), round(std::move(r)), options(std::move(o)) {}

  const std::shared_ptr<StopSignal> stop;
  const std::chrono::nanoseconds period;
  const Round round;
  const PeriodicOptions options;

  void Wait() {
    StopSignal::After(stop, period, [self = shared_from_this()](bool due) {
      if (due) self->RunRound();
    });
  }

  void RunRound() {
    if (stop->Stopped()) return;
    boost::asio::awaitable<void> task;
    try {
      task = round();
    } catch (...) {
      LogTaskFault(options.name, std::current_exception());
      Wait();
      return;
    }
    boost::asio::co_spawn(stop->Executor(), std::move(task), [self = shared_from_this()](std::exception_ptr e) {
      if (e) LogTaskFault(self->options.name, e);
      self->Wait();
    });
  }
};

}  // namespace

void Every(std::shared_ptr<StopSignal> stop, std::chrono::nanoseconds period, Round round, PeriodicOptions options) {
  auto p = std::make_shared<Periodic>(std::move(stop), period, std::move(round), std::move(options));
  if (p->options.first_at_once) {
    auto ex = p->stop->Executor();
    boost::asio::dispatch(ex, [p = std::move(p)] { p->RunRound(); });
  } else {
    p->Wait();
  }
}

}  // namespace tidedeck::utils
