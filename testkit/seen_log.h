#pragma once
// What a fake saw, in order, as text lines; safe to record from any thread.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tidedeck::testkit {

class SeenLog {
 public:
  void Record(std::string line) {
    std::lock_guard lk(mu_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lk(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tidedeck::testkit
