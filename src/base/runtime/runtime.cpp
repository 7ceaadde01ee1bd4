#include "base/runtime/runtime.h"

#include <sched.h>

#include <algorithm>

#include "base/log/log.h"
#include "base/utils/fault.h"
#include "base/utils/stack.h"

namespace tidedeck::runtime {

namespace {

// The CPUs this process may run on (its affinity mask, as Go's runtime.NumCPU counts them);
// the machine's count when the mask cannot be read.
std::size_t UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return std::thread::hardware_concurrency();
}

}  // namespace

Runtime::Runtime(std::size_t threads) {
  if (threads == 0) threads = DefaultThreads();
  for (std::size_t i = 0; i < threads; ++i) {
    contexts_.push_back(std::make_unique<Context>(1));
    guards_.emplace_back(boost::asio::make_work_guard(*contexts_.back()));
  }
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([ctx = contexts_[i].get()] {
      for (;;) {
        try {
          ctx->run();
          return;
        } catch (...) {
          // A handler that throws must not take the worker down with it.
          log::Error("worker fault: %v\n%v", utils::FaultText(), utils::Stack());
        }
      }
    });
  }
}

Runtime::~Runtime() {
  Stop();
  // Work still pending on one context may hold objects of another: an accept waiting on one
  // holds the socket it fills, made on the next. Shutting a context down destroys its pending
  // work, and with it those objects, which need their own context's services; so every context
  // is shut down while all of them still exist, and only then are they destroyed.
  for (auto& c : contexts_) c->shutdown();
}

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

// Two workers per core. A connection never leaves its worker, so with one worker per core a
// worker whose core is slower, or whose sessions are busier, cannot borrow time from a core
// that has gone idle; with two, the kernel spreads the busy workers over every core. Measured
// under one request in flight per session, this answered 10-25% more requests per second for
// the same CPU per request; four per core made the tail latency worse at 5000 sessions.
std::size_t DefaultThreads() { return std::max<std::size_t>(2, 2 * UsableCpus()); }

Runtime& Default() {
  // Never destroyed: worker threads may still run while static objects go away at exit.
  static Runtime* rt = new Runtime();
  return *rt;
}

}  // namespace tidedeck::runtime
