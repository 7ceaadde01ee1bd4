#pragma once
// Runs one outbound call to its end from the test's thread.

#include <boost/asio/awaitable.hpp>

#include <utility>

#include "base/runtime/runtime.h"
#include "base/utils/task.h"

namespace tidedeck::outbound {

template <class T>
T Await(boost::asio::awaitable<T> task) {
  return utils::BlockOn(runtime::Default().Next().get_executor(), std::move(task));
}

}  // namespace tidedeck::outbound
