#pragma once
// Helpers shared by the load generators under bench/: the server's RSS and CPU time,
// percentiles, a bounded wait and the generators' worker threads.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/stream_traits.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace bench {

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM" the peak); 0 for pid 0 or when unreadable.
inline long StatusKiB(int pid, const std::string& field) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  return 0;
}

// VmRSS of a process in KiB; 0 for pid 0 or when unreadable.
inline long RssKiB(int pid) { return StatusKiB(pid, "VmRSS"); }

// The CPU time a process has used so far (user and system, every thread), in seconds; 0 for
// pid 0 or when unreadable.
inline double CpuSeconds(int pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces: the fields counted from the last ')' (state is field 3).
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Where a process's resident memory sits (KiB), from /proc/PID/smaps: glibc's main heap
// ("[heap]"), the heaps of its thread arenas (anonymous mappings starting on a 64 MiB
// boundary, the arenas' heap alignment), other anonymous memory (large allocations of their
// own mapping, thread stacks) and file-backed pages.
struct Resident {
  long heap = 0, arenas = 0, arena_heaps = 0, anon = 0, file = 0;
};

inline Resident ResidentBreakdown(int pid) {
  Resident r;
  if (pid <= 0) return r;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  enum { kHeap, kArena, kAnon, kFile } kind = kAnon;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    if (line[space - 1] != ':') {  // a mapping: start-end perms offset dev inode [path]
      const unsigned long long start = std::strtoull(line.c_str(), nullptr, 16);
      std::string path;
      std::size_t at = 0;
      for (int field = 0; field < 5 && at != std::string::npos; ++field) at = line.find_first_not_of(' ', line.find(' ', at));
      if (at != std::string::npos) path = line.substr(at);
      if (path == "[heap]") kind = kHeap;
      else if (!path.empty() && path[0] == '/') kind = kFile;
      else if (path.empty() && start % (64ull << 20) == 0) kind = kArena;
      else kind = kAnon;
      if (kind == kArena) ++r.arena_heaps;
      continue;
    }
    if (line.rfind("Rss:", 0) != 0) continue;
    const long kib = std::atol(line.c_str() + 4);
    switch (kind) {
      case kHeap: r.heap += kib; break;
      case kArena: r.arenas += kib; break;
      case kAnon: r.anon += kib; break;
      case kFile: r.file += kib; break;
    }
  }
  return r;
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

  // Closes every connection on its own thread, then stops and joins the threads (once). The
  // closes have run before the stop (a stopped io_context runs no more of its queue), so the
  // server sees every connection end while this process lives on.
  void CloseAndJoin() {
    if (threads_.empty()) return;
    auto closed = std::make_shared<std::atomic<std::size_t>>(0);
    for (auto& w : workers) {
      boost::asio::post(w->ctx, [&w = *w, closed] {
        for (auto& c : w.conns) {
          boost::system::error_code ec;
          boost::beast::get_lowest_layer(*c).socket().close(ec);
        }
        ++*closed;
      });
    }
    WaitUntil([&] { return *closed == workers.size(); }, std::chrono::steady_clock::now() + std::chrono::seconds(30));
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
