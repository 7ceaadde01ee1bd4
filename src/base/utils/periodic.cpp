/*
 * Runs a round, waits one period on the stop signal and starts again, until the signal is stopped.
 * The state is one shared Periodic, kept alive by the pending wait and by the round's done
 * callback. Coroutine rounds are wrapped as completion rounds, so one loop serves both kinds. The
 * start and the end of a round are dispatched to the signal's executor, where the counters are
 * kept.
 */
#include "base/utils/periodic.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>

#include <exception>
#include <utility>

#include "base/utils/task.h"

namespace tidedeck::utils {

namespace {

// The task's state; touched on the signal's executor only.
struct Periodic : std::enable_shared_from_this<Periodic> {
  Periodic(std::shared_ptr<StopSignal> s, std::chrono::nanoseconds p, CompletionRound r, PeriodicOptions o)
      : stop(std::move(s)), period(p), round(std::move(r)), options(std::move(o)) {}

  const std::shared_ptr<StopSignal> stop;
  const std::chrono::nanoseconds period;
  const CompletionRound round;
  PeriodicOptions options;
  int running = 0;       // rounds in progress
  bool waiting = false;  // a wait for the next round is pending
  bool ended = false;

  std::chrono::nanoseconds NextPeriod() const {
    if (!options.period_of_round) return period;
    // A callback that throws costs only its own value: the fixed period is used and the next wait
    // is still armed.
    try {
      return options.period_of_round();
    } catch (...) {
      LogTaskFault(options.name, std::current_exception());
      return period;
    }
  }

  void Wait() {
    waiting = true;
    StopSignal::After(stop, NextPeriod(), [self = shared_from_this()](bool due) {
      self->waiting = false;
      if (due)
        self->RunRound();
      else
        self->EndIfDone();
    });
  }

  void RunRound() {
    // Covers the first round too: a signal stopped before the start runs no round but still
    // reaches the end check.
    if (stop->Stopped()) {
      EndIfDone();
      return;
    }
    ++running;
    if (options.arm_before_round) Wait();
    // The round's done, once, on the executor; also when the round throws before it called it.
    struct Once {
      std::shared_ptr<Periodic> task;
      bool called = false;
    };
    auto once = std::make_shared<Once>(Once{shared_from_this()});
    Done done = [once] {
      // A round may call done and then throw, which calls it again below; the flag makes running
      // drop once per round.
      if (std::exchange(once->called, true)) return;
      // Moved out so that a copy of done kept by the round no longer holds the task.
      auto task = std::move(once->task);
      auto ex = task->stop->Executor();
      boost::asio::dispatch(ex, [task = std::move(task)] { task->RoundDone(); });
    };
    try {
      round(done);
    } catch (...) {
      LogTaskFault(options.name, std::current_exception());
      done();
    }
  }

  void RoundDone() {
    --running;
    if (!options.arm_before_round && !stop->Stopped()) {
      Wait();
      return;
    }
    EndIfDone();
  }

  // Reached from each path that may be the last; the flag keeps the end callback to one run.
  void EndIfDone() {
    if (ended || running > 0 || waiting || !stop->Stopped()) return;
    ended = true;
    if (auto on_end = std::move(options.ended)) on_end();
  }
};

void Start(std::shared_ptr<Periodic> p) {
  auto ex = p->stop->Executor();
  boost::asio::dispatch(ex, [p = std::move(p)] {
    if (p->options.first_at_once)
      p->RunRound();
    else
      p->Wait();
  });
}

}  // namespace

void Every(std::shared_ptr<StopSignal> stop, std::chrono::nanoseconds period, CompletionRound round,
           PeriodicOptions options) {
  Start(std::make_shared<Periodic>(std::move(stop), period, std::move(round), std::move(options)));
}

void Every(std::shared_ptr<StopSignal> stop, std::chrono::nanoseconds period, Round round, PeriodicOptions options) {
  // Taken before stop is moved away in the last call.
  auto ex = stop->Executor();
  CompletionRound step = [round = std::move(round), ex, name = options.name](Done done) {
    // Calls done after a fault as well, since otherwise running would never drop and the task
    // would stall.
    boost::asio::co_spawn(ex, round(), [done = std::move(done), name](std::exception_ptr e) {
      if (e) LogTaskFault(name, e);
      done();
    });
  };
  Every(std::move(stop), period, std::move(step), std::move(options));
}

}  // namespace tidedeck::utils
