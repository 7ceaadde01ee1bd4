// Calls per second of the RPC client against the fake service host on loopback, for small
// requests at several numbers of concurrent callers. Every level is bounded in calls and time.
//
//   bench_rpc [--seconds 3] [--max-calls 3000000] [--threads 4] [--levels 1,64,1024]
//
// `bench_rpc money ...` calls the local platform's money service instead (money.cpp).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "backend/rpc/client.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "testkit/fake_rpc_host.h"

namespace asio = boost::asio;
using namespace tidedeck;
using Clock = std::chrono::steady_clock;

namespace {

struct Level {
  int callers;
  std::uint64_t calls = 0, errors = 0;
  double seconds = 0;
  std::vector<double> latencies_us;  // a sample
};

// Each caller has one call in flight and starts the next when the reply is back, so the number of
// callers sets the concurrency. budget, errors, sample and mu are references into the spawner's
// frame and must outlive the coroutine. The deadline is tested between calls, so a call already
// under way is still awaited.
asio::awaitable<void> Caller(rpc::Client& client, std::atomic<std::uint64_t>& budget, Clock::time_point deadline,
                             std::atomic<std::uint64_t>& errors, std::vector<double>& sample, std::mutex& mu) {
  // A small MessagePack request: {"UserId": 1234, "Name": "bench"}.
  const std::string body("\x82\xa6UserId\xcd\x04\xd2\xa4Name\xa5" "bench", 21);
  // Kept local so that callers on different workers don't contend for mu while the calls are being
  // timed.
  std::vector<double> mine;
  std::uint64_t n = 0;
  while (Clock::now() < deadline && budget.fetch_sub(1, std::memory_order_relaxed) > 0) {
    auto t0 = Clock::now();
    auto r = co_await client.CallBytes("Echo", body, false);
    if (r.error) errors.fetch_add(1, std::memory_order_relaxed);
    // Times one call in 64, starting with the caller's first: 130 calls leave three samples (calls
    // 0, 64 and 128). Failed calls are sampled too.
    if ((n++ & 63) == 0) mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  // Nothing is awaited from here on, so the coroutine can't suspend while it holds the lock.
  std::lock_guard lk(mu);
  sample.insert(sample.end(), mine.begin(), mine.end());
}

// p is a fraction (0..1), unlike the 0..100 of bench::Percentile. Sorts v in place and takes index
// p * size, capped at the last element: with 200 samples, 0.50 reads index 100, and 1.0 gives 200,
// capped to 199, the maximum.
double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

// Defined in money.cpp, so it's declared outside the unnamed namespace; inside, it would name a
// different function and fail to link.
int MoneyMain(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], "money")) return MoneyMain(argc, argv);
  double seconds = 3;
  std::uint64_t max_calls = 3'000'000;
  std::size_t threads = 4;
  std::vector<int> levels = {1, 64, 1024};
  // Arguments are read in pairs: an unknown option is skipped with its value, and a last option
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--max-calls")) max_calls = std::strtoull(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--threads")) threads = std::strtoul(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--levels")) {
      levels.clear();
      // strtok cuts the argument in place and skips empty items: "1,,64" gives 1 and 64.
      for (char* p = std::strtok(argv[i + 1], ","); p; p = std::strtok(nullptr, ",")) levels.push_back(std::atoi(p));
    }
  }
  log::Export(log::Logger::New("error", "error", "").first);

  testkit::FakeRpcHost host;
  host.Handle("bench", "Echo", [](const rpc::Message& req) -> asio::awaitable<rpc::ServerResult> {
    co_return rpc::ServerResult{Error{}, req.payload, false};
  });
  host.SetRecording(false);
  runtime::Runtime rt(threads);
  // The service name has to match the one the Echo handler is registered under.
  rpc::Client client("bench", rpc::NewFixedDiscovery({{host.Address(), ""}}));

  std::printf("rpc client vs fake host on loopback: %zu client workers, %.1f s or %llu calls per level\n", threads,
              seconds, static_cast<unsigned long long>(max_calls));
  // The column widths repeat those of the row printed for each level.
  std::printf("%8s %12s %12s %10s %10s %10s %8s\n", "callers", "calls", "calls/s", "p50 us", "p99 us", "max us",
              "errors");
  for (int callers : levels) {
    // Warm-up: connection open, buffers grown.
    {
      std::atomic<std::uint64_t> budget{static_cast<std::uint64_t>(callers) * 4};
      std::atomic<std::uint64_t> errors{0};
      std::vector<double> sample;
      std::mutex mu;
      std::vector<std::future<void>> done;
      auto deadline = Clock::now() + std::chrono::seconds(5);
      for (int i = 0; i < callers; ++i)
        done.push_back(asio::co_spawn(rt.At(i), Caller(client, budget, deadline, errors, sample, mu), asio::use_future));
      // Wait for every caller before the block ends, since they refer to its locals. The warm-up's
      // samples and errors are dropped with them.
      for (auto& f : done) f.get();
    }
    // Exactly max_calls remain in the budget; the loop also stops at the deadline.
    std::atomic<std::uint64_t> budget{max_calls};
    std::atomic<std::uint64_t> errors{0};
    std::vector<double> sample;
    std::mutex mu;
    std::vector<std::future<void>> done;
    auto start = Clock::now();
    // The cast keeps fractions of a second: --seconds 0.5 gives 500 ms.
    auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The host's counter runs on across warm-ups and levels, so a level's calls are the difference
    // from this reading.
    std::uint64_t before = host.CallCount();
    for (int i = 0; i < callers; ++i)
      done.push_back(asio::co_spawn(rt.At(i), Caller(client, budget, deadline, errors, sample, mu), asio::use_future));
    for (auto& f : done) f.get();
    // Taken after the last caller ends, so the rate also covers the time of calls that finish past
    // the deadline.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::uint64_t calls = host.CallCount() - before;
    std::printf("%8d %12llu %12.0f %10.1f %10.1f %10.1f %8llu\n", callers, static_cast<unsigned long long>(calls),
                static_cast<double>(calls) / elapsed, Percentile(sample, 0.50), Percentile(sample, 0.99),
                Percentile(sample, 1.0), static_cast<unsigned long long>(errors.load()));
  }
  // The client is closed while the runtime's workers are still running.
  client.Close();
  rt.Stop();
  return 0;
}
