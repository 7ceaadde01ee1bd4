#pragma once
// A task that runs one round every period until its stop signal is stopped:
//
//   auto stop = std::make_shared<utils::StopSignal>(executor);
//   utils::Every(stop, 300s, [] { return reloadSettings(); }, {.name = "slot reload", .first_at_once = true});
//   ...
//   stop->Stop();   // no round starts after this
//
// Between rounds only a timer is held (no coroutine frame). By default the wait for the next
// round starts when a round ends; with arm_before_round it starts as the round starts, so a
// slow round does not push the next one back. A round that throws is logged with the task's
// name and the next round still comes. Every round runs on the signal's executor; a round may
// stop its own signal to end the task.
//
// A round is a coroutine, or, for work that mostly awaits nothing (a session's ping tick), a
// plain function that calls `done` once when it has finished:
//
//   utils::Every(stop, 5s, [self](utils::Done done) { self->Tick(); done(); }, {.name = "ping"});

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/utils/stop_signal.h"

namespace tidedeck::utils {

struct PeriodicOptions {
  std::string name = "periodic task";  // the task's name in its fault lines
  bool first_at_once = false;          // the first round runs at once, not after one period
  bool arm_before_round = false;       // the next wait starts as a round starts (rounds may overlap)
  // Read before every wait, on the signal's executor; when set it replaces the fixed period.
  std::function<std::chrono::nanoseconds()> period_of_round;
  // Runs once, on the signal's executor, when the task has ended: the signal is stopped and
  // no round runs any more.
  std::function<void()> ended;
};

using Round = std::function<boost::asio::awaitable<void>()>;
// Tells the task that a completion round has finished; call it exactly once per round.
using Done = std::function<void()>;
using CompletionRound = std::function<void(Done done)>;

// Starts the rounds. The signal's one callback wait (StopSignal::After) belongs to this task:
// give each periodic task a signal of its own.
void Every(std::shared_ptr<StopSignal> stop, std::chrono::nanoseconds period, Round round,
           PeriodicOptions options = {});
void Every(std::shared_ptr<StopSignal> stop, std::chrono::nanoseconds period, CompletionRound round,
           PeriodicOptions options = {});

}  // namespace tidedeck::utils
