#pragma once
// Runs a coroutine on one of the process's worker io_contexts and waits for its result.

#include <boost/asio/awaitable.hpp>

#include "base/runtime/runtime.h"
#include "base/utils/task.h"

namespace tidedeck::testkit {

template <class T>
T Await(boost::asio::awaitable<T> task) {
  return utils::BlockOn(runtime::Default().Next().get_executor(), std::move(task));
}

}  // namespace tidedeck::testkit
