#pragma once
// A task that runs one round every period until its stop signal is stopped:
//
//   auto stop = std::make_shared<utils::StopSignal>(executor);
//   utils::Every(stop, 300s, [] { return reloadSettings(); }, {.name = "slot reload", .first_at_once = true});
//   ...
//   stop->Stop();   // no round starts after this
//
// Between rounds only a timer is held (no coroutine frame); the wait for the next round starts
// when a round ends. A round that throws is logged with the task's name and the next round
// still comes. Every round runs on the signal's executor.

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
};

using Round = std::function<boost::asio::awaitable<void>()>;

// Starts the rounds. The signal's one callback wait (StopSignal::After) belongs to this task:
// give each periodic task a signal of its own.
void Every(std::shared_ptr<StopSignal> stop, std::chrono::nanoseconds period, Round round,
           PeriodicOptions options = {});

}  // namespace tidedeck::utils
