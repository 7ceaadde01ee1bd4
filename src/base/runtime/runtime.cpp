#include "base/runtime/runtime.h"

#include "base/log/log.h"
#include "base/utils/stack.h"

namespace tidedeck::runtime {

Runtime::Runtime(std::size_t threads) {
  if (threads == 0) threads = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < threads; ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.emplace_back(boost::asio::make_work_guard(*contexts_.back()));
  }
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([ctx = contexts_[i].get()] {
      for (;;) {
        try {
          ctx->run();
          return;
        } catch (const std::exception& e) {
          // A handler that throws must not take the worker down with it.
          log::Error("worker fault: %v\n%v", e.what(), utils::Stack());
        } catch (...) {
          log::Error("worker fault: unknown exception");
        }
      }
    });
  }
}

Runtime::~Runtime() { Stop(); }

boost::asio::io_context& Runtime::Next() {
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

void Runtime::Stop() {
  guards_.clear();
  for (auto& c : contexts_) c->stop();
  for (auto& t : threads_)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  threads_.clear();
}

Runtime& Default() {
  // Never destroyed: worker threads may still run while static objects go away at exit.
  static Runtime* rt = new Runtime();
  return *rt;
}

}  // namespace tidedeck::runtime
