#pragma once
// Helpers shared by the load generators under bench/: the server's RSS, percentiles, a
// bounded wait and the generators' worker threads.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/stream_traits.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// VmRSS of a process in KiB; 0 for pid 0 or when unreadable.
inline long RssKiB(int pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The p-th percentile (0..100) of v (reordered); 0 for an empty list.
inline double Percentile(std::vector<std::uint32_t>& v, double p) {
  if (v.empty()) return 0;
  std::size_t i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

// Polls cond every 2 ms until it holds (true) or the deadline passed (false).
inline bool WaitUntil(const std::function<bool()>& cond, std::chrono::steady_clock::time_point deadline) {
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One thread per worker, each running the worker's io_context. W has `ctx` (an io_context)
// and `conns` (WebSocket streams, only touched on ctx's thread).
template <class W>
class WorkerThreads {
 public:
  explicit WorkerThreads(int n) {
    for (int i = 0; i < n; ++i) workers.push_back(std::make_unique<W>());
    for (auto& w : workers) {
      guards_.push_back(boost::asio::make_work_guard(w->ctx));
      threads_.emplace_back([ctx = &w->ctx] { ctx->run(); });
    }
  }
  ~WorkerThreads() { CloseAndJoin(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Closes every connection on its own thread, then stops and joins the threads (once).
  void CloseAndJoin() {
    if (threads_.empty()) return;
    for (auto& w : workers) {
      boost::asio::post(w->ctx, [&w = *w] {
        for (auto& c : w.conns) {
          boost::system::error_code ec;
          boost::beast::get_lowest_layer(*c).socket().close(ec);
        }
      });
    }
    guards_.clear();
    for (auto& w : workers) w->ctx.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  std::vector<std::unique_ptr<W>> workers;

 private:
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
};

}  // namespace bench
