#pragma once
// Runs a coroutine on one of the process's worker io_contexts and waits for its result; a
// pause inside a coroutine.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "base/runtime/runtime.h"
#include "base/utils/task.h"

namespace tidedeck::testkit {

template <class T>
T Await(boost::asio::awaitable<T> task) {
  return utils::BlockOn(runtime::Default().Next().get_executor(), std::move(task));
}

// Waits d on the coroutine's own executor.
inline boost::asio::awaitable<void> Sleep(std::chrono::steady_clock::duration d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace tidedeck::testkit
