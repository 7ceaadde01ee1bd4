#pragma once
// Tasks are coroutines started with Go(): detached, and every exception they raise is
// caught and logged, so no task can end the process.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <string>
#include <utility>

#include "base/log/log.h"

namespace tidedeck::utils {

// Logs a task that ended by an exception.
void LogTaskFault(const std::string& name, std::exception_ptr e);

template <class Executor>
void Go(const Executor& ex, boost::asio::awaitable<void> task, std::string name = "task") {
  boost::asio::co_spawn(ex, std::move(task), [name = std::move(name)](std::exception_ptr e) {
    if (e) LogTaskFault(name, e);
  });
}

// Runs a coroutine on ex and waits for its result from a thread outside that executor
// (tests, start-up code). Exceptions propagate to the caller.
template <class T, class Executor>
T BlockOn(const Executor& ex, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(ex, std::move(task), boost::asio::use_future).get();
}

}  // namespace tidedeck::utils
