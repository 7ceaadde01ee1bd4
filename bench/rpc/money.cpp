// The direct reference of the request benchmark: the money service's "BankIn"/"BankOut" called
// through the service stubs and the process-wide client pool, found in Consul as the hall finds
// it, with --inflight callers each making --pairs pairs one call at a time.
//
//   bench_rpc money --users FILE [--inflight 1000] [--pairs 10] [--amount 100] [--seconds 120]
//                   [--base-path /services] [--consul localhost:8500] [--peer-pid PID]
//
// --users holds one user id a line (caller i moves the gold of user i, round robin). The
// workers are runtime::Default()'s, one per core of the affinity, as in the hall. Every caller
// first makes one untimed pair (the client is made and connected, buffers grown). A reply whose
// RetCode is not 1 counts as refused, a failed call as an error. Prints key=value lines; this
// process's CPU time and that of --peer-pid (the platform) are read around the measured calls.
// Loopback only: the Consul address and the services it names must be on this machine.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../load_common.h"
#include "backend/micros/money/money.h"
#include "backend/rpc/clientpool.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"

namespace asio = boost::asio;
using namespace tidedeck;
using Clock = std::chrono::steady_clock;

namespace {

struct MoneyOptions {
  std::string users_file;
  int inflight = 1000;
  int pairs = 10;
  std::int64_t amount = 100;
  int seconds = 120;
  std::string base_path = "/services";
  std::string consul;  // empty: the pool's default, as in the hall
  int peer_pid = 0;
};

struct Tally {
  std::atomic<long> calls{0}, errors{0}, refused{0};
  std::atomic<int> done{0};
  std::mutex mu;
  std::vector<std::uint32_t> latency_us;
};

// pairs pairs for one user, one call in flight; stops at the deadline.
asio::awaitable<void> MoneyCaller(std::int64_t user_id, int pairs, std::int64_t amount, Clock::time_point deadline,
                             Tally& tally, bool sample) {
  std::vector<std::uint32_t> mine;
  for (int i = 0; i < 2 * pairs && Clock::now() < deadline; ++i) {
    Error call_error;
    auto start = Clock::now();
    micros::money::BankResult r;
    if (i % 2 == 0)
      r = co_await micros::money::BankIn(user_id, amount, 0, "", "", &call_error);
    else
      r = co_await micros::money::BankOut(user_id, amount, 0, "", "", &call_error);
    if (sample)
      mine.push_back(static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
    if (call_error) {
      tally.errors++;
    } else {
      tally.calls++;
      if (std::get<0>(r) != 1) tally.refused++;
    }
  }
  if (sample) {
    std::lock_guard lk(tally.mu);
    tally.latency_us.insert(tally.latency_us.end(), mine.begin(), mine.end());
  }
  tally.done++;
}

// Runs opts.inflight callers to the end or the deadline (plus a grace); true when all ended.
bool RunCallers(const MoneyOptions& o, const std::vector<std::int64_t>& users, int pairs, Tally& tally, bool sample) {
  auto& rt = runtime::Default();
  const auto deadline = Clock::now() + std::chrono::seconds(o.seconds);
  for (int i = 0; i < o.inflight; ++i) {
    const std::int64_t user = users[static_cast<std::size_t>(i) % users.size()];
    asio::co_spawn(rt.At(static_cast<std::size_t>(i)), MoneyCaller(user, pairs, o.amount, deadline, tally, sample),
                   asio::detached);
  }
  return bench::WaitUntil([&] { return tally.done >= o.inflight; }, deadline + std::chrono::seconds(5));
}

}  // namespace

int MoneyMain(int argc, char** argv) {
  MoneyOptions o;
  for (int i = 2; i + 1 < argc; i += 2) {
    const char* k = argv[i];
    const char* v = argv[i + 1];
    if (!std::strcmp(k, "--users")) o.users_file = v;
    else if (!std::strcmp(k, "--inflight")) o.inflight = std::max(1, std::atoi(v));
    else if (!std::strcmp(k, "--pairs")) o.pairs = std::max(1, std::atoi(v));
    else if (!std::strcmp(k, "--amount")) o.amount = std::max(1, std::atoi(v));
    else if (!std::strcmp(k, "--seconds")) o.seconds = std::max(1, std::atoi(v));
    else if (!std::strcmp(k, "--base-path")) o.base_path = v;
    else if (!std::strcmp(k, "--consul")) o.consul = v;
    else if (!std::strcmp(k, "--peer-pid")) o.peer_pid = std::atoi(v);
  }
  std::vector<std::int64_t> users;
  std::ifstream in(o.users_file);
  for (std::int64_t id = 0; in >> id;)
    if (id > 0) users.push_back(id);
  if (users.empty()) {
    std::fprintf(stderr, "bench_rpc money: no user ids in %s\n", o.users_file.c_str());
    return 2;
  }
  log::Export(log::Logger::New("error", "error", "").first);
  rpc::PoolOptions pool;
  pool.serviceBasePath = o.base_path;
  rpc::SetDefaultPoolOptions(std::move(pool));
  if (!o.consul.empty()) rpc::SetConsulAddr(o.consul);

  Tally warm;
  const bool warmed = RunCallers(o, users, 1, warm, false);
  std::printf("workers=%zu\nwarm_errors=%ld\n", runtime::Default().Size(), warm.errors.load());

  Tally tally;
  const double cpu0 = bench::CpuSeconds(::getpid()), peer0 = bench::CpuSeconds(o.peer_pid);
  const auto t0 = Clock::now();
  const bool finished = warmed && RunCallers(o, users, o.pairs, tally, true);
  const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = bench::CpuSeconds(::getpid()) - cpu0, peer = bench::CpuSeconds(o.peer_pid) - peer0;

  std::vector<std::uint32_t> lat;
  {
    std::lock_guard lk(tally.mu);
    lat = tally.latency_us;
  }
  const long calls = tally.calls.load();
  std::printf("inflight=%d\ncalls=%ld\nfinished=%d\nerrors=%ld\nrefused=%ld\nsec=%.3f\n", o.inflight, calls,
              finished ? 1 : 0, tally.errors.load(), tally.refused.load(), sec);
  std::printf("throughput_s=%.0f\np50_us=%.0f\np99_us=%.0f\nmax_us=%.0f\n", sec > 0 ? calls / sec : 0.0,
              bench::Percentile(lat, 50), bench::Percentile(lat, 99), bench::Percentile(lat, 100));
  std::printf("cpu_s=%.3f\npeer_cpu_s=%.3f\n", cpu, peer);
  if (calls > 0) std::printf("cpu_s_per_k=%.4f\npeer_cpu_s_per_k=%.4f\n", cpu * 1000 / calls, peer * 1000 / calls);
  std::fflush(stdout);
  // Callers still running past the deadline hold the workers: leave without tearing them down.
  std::_Exit(finished && tally.errors == 0 && tally.refused == 0 ? 0 : 1);
}
