#pragma once
// Worker threads, one io_context each. A connection and all of its coroutines stay on
// the io_context it was given, so they never race each other; work for another
// connection is posted to that connection's executor.

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace tidedeck::runtime {

class Runtime {
 public:
  // threads 0 means DefaultThreads().
  explicit Runtime(std::size_t threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The io_contexts in turn, for new connections and tasks.
  boost::asio::io_context& Next();
  boost::asio::io_context& At(std::size_t i) { return *contexts_[i % contexts_.size()]; }
  std::size_t Size() const { return contexts_.size(); }

  // Stops every io_context and joins the threads (idempotent).
  void Stop();

 private:
  // An io_context whose services can be shut down before it is destroyed.
  struct Context : boost::asio::io_context {
    using boost::asio::io_context::io_context;
    using boost::asio::io_context::shutdown;
  };
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<Context>> contexts_;
  std::vector<Guard> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

// The process-wide runtime, started on first use.
Runtime& Default();

// The number of workers Runtime(0) and Default() start: two per core of the affinity, at least 2.
std::size_t DefaultThreads();

}  // namespace tidedeck::runtime
