/*
 * Defers a coroutine's start with post, which queues it even when the caller is already on that
 * worker.
 */
#include "slots/slotcommon/tasks.h"

#include <boost/asio/post.hpp>

#include <utility>

#include "base/runtime/runtime.h"
#include "base/utils/task.h"

namespace tidedeck::slotcommon {

void StartTask(boost::asio::awaitable<void> task, std::string name) {
  auto ex = runtime::Default().Next().get_executor();
  // The lambda is mutable so that the move-only awaitable can be moved out.
  boost::asio::post(ex, [ex, task = std::move(task), name = std::move(name)]() mutable {
    utils::Go(ex, std::move(task), std::move(name));
  });
}

}  // namespace tidedeck::slotcommon
