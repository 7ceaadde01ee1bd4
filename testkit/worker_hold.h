#pragma once
// Holds an io_context's thread in a task of its own, so that what peers send meanwhile waits
// in the sockets and reaches the reader all at once when the hold ends.
//
//   {
//     testkit::WorkerHold hold(rt.At(0));  // returns once the thread is held
//     peer.Send(last_bytes);
//     peer.Close();
//   }  // released: the reader finds the bytes and the end of stream in one event

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace tidedeck::testkit {

class WorkerHold {
 public:
  // settle: how long the release waits first, for what the peers sent to arrive.
  explicit WorkerHold(boost::asio::io_context& ctx, std::chrono::milliseconds settle = std::chrono::milliseconds(50))
      : state_(std::make_shared<State>()), settle_(settle) {
    std::promise<void> held;
    auto started = held.get_future();
    boost::asio::post(ctx, [state = state_, held = std::move(held)]() mutable {
      held.set_value();
      std::unique_lock lk(state->mu);
      state->cv.wait(lk, [&] { return state->released; });
    });
    started.wait();
  }
  ~WorkerHold() { Release(); }
  WorkerHold(const WorkerHold&) = delete;
  WorkerHold& operator=(const WorkerHold&) = delete;

  void Release() {
    {
      std::lock_guard lk(state_->mu);
      if (state_->released) return;
    }
    std::this_thread::sleep_for(settle_);
    {
      std::lock_guard lk(state_->mu);
      state_->released = true;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
  };
  std::shared_ptr<State> state_;
  const std::chrono::milliseconds settle_;
};

}  // namespace tidedeck::testkit
