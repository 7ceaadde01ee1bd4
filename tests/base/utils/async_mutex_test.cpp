#include "base/utils/async_mutex.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <vector>

#include "base/runtime/runtime.h"

namespace tidedeck::utils {
namespace {

namespace asio = boost::asio;

// Tasks on four workers that yield while holding the lock never overlap.
TEST(AsyncMutexTest, HoldersNeverOverlapAcrossWorkers) {
  runtime::Runtime rt(4);
  AsyncMutex mu;
  int inside = 0, max_inside = 0, total = 0;
  auto task = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 50; ++i) {
      auto guard = co_await mu.Lock();
      int seen = ++inside;
      max_inside = std::max(max_inside, seen);
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // yield while holding it
      ++total;
      --inside;
    }
  };
  std::vector<std::future<void>> done;
  for (int i = 0; i < 16; ++i) done.push_back(asio::co_spawn(rt.At(i), task(), asio::use_future));
  for (auto& f : done) f.get();
  EXPECT_EQ(total, 16 * 50);
  EXPECT_EQ(max_inside, 1);
}

TEST(AsyncMutexTest, GuardReleasesEarlyAndOnMove) {
  runtime::Runtime rt(1);
  AsyncMutex mu;
  auto run = [&]() -> asio::awaitable<int> {
    auto a = co_await mu.Lock();
    AsyncMutex::Guard moved = std::move(a);
    moved.Unlock();
    auto b = co_await mu.Lock();  // would wait for ever if the lock were still held
    co_return 1;
  };
  EXPECT_EQ(asio::co_spawn(rt.At(0), run(), asio::use_future).get(), 1);
}

}  // namespace
}  // namespace tidedeck::utils
