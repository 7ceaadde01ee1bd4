// Cost of one pooled command against a local redis-server, and of the failures: server
// down (refused dial), wrong password, full pool. Each failure writes its release lines to
// a log file, as in production.
//
//   build/bench/redis/redis_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "base/log/log.h"
#include "base/redis/redis.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "testkit/log_capture.h"
#include "testkit/redis_server.h"

namespace {

using namespace tidedeck;

template <class T>
T Await(boost::asio::awaitable<T> a) {
  return utils::BlockOn(runtime::Default().Next().get_executor(), std::move(a));
}

// Commands per iteration, run one after another in one coroutine on a worker, as a
// session's handler would; items_per_second is commands per second of wall time.
constexpr int kBatch = 100;

template <class Op>
void RunBatches(benchmark::State& state, Op op) {
  for (auto _ : state) {
    Await([](Op op) -> boost::asio::awaitable<void> {
      for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(co_await op());
    }(op));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

redis::Options Opts(const testkit::RedisServer& server) {
  redis::Options o;
  o.address = server.Address();
  o.password = server.Password();
  return o;
}

void BM_Get(benchmark::State& state) {
  testkit::RedisServer server;
  redis::Pool pool(Opts(server));
  Await(redis::String_Set("k", "value", &pool));
  RunBatches(state, [&pool] { return redis::String_Get("k", &pool); });
}
BENCHMARK(BM_Get)->UseRealTime();

void BM_SetServerDown(benchmark::State& state) {
  testkit::RedisServer server;
  redis::Pool pool(Opts(server));
  server.Stop();
  RunBatches(state, [&pool] { return redis::String_Set("k", "v", &pool); });
  if (pool.OpenCount() != 0) state.SkipWithError("connections leaked");
}
BENCHMARK(BM_SetServerDown)->UseRealTime();

void BM_SetWrongPassword(benchmark::State& state) {
  testkit::RedisServer server("bench-pw");
  redis::Options o = Opts(server);
  o.password = "not-it";
  redis::Pool pool(o);
  RunBatches(state, [&pool] { return redis::String_Set("k", "v", &pool); });
  if (pool.OpenCount() != 0) state.SkipWithError("connections leaked");
}
BENCHMARK(BM_SetWrongPassword)->UseRealTime();

void BM_SetPoolExhausted(benchmark::State& state) {
  testkit::RedisServer server;
  redis::Options o = Opts(server);
  o.max_active = 1;
  o.subscribe_retry = std::chrono::hours(1);
  redis::Pool pool(o);
  utils::Go(runtime::Default().Next().get_executor(),
            redis::Subscribe([](std::string) -> boost::asio::awaitable<void> { co_return; }, &pool));
  while (server.Info("connected_clients") < 2) {
  }
  RunBatches(state, [&pool] { return redis::String_Set("k", "v", &pool); });
}
BENCHMARK(BM_SetPoolExhausted)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Release lines go to a file, not the terminal.
  char dir[] = "/tmp/tidedeck-bench-log-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  log::Export(log::Logger::New("fatal", "release", dir).first);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
