#pragma once
// The one instance of a slot game in the process: its Run sets it, the calls of its manager
// entry (which are not members) read it. Null before Run.
//
//   TheGame<GameLogic>& Instance() { static TheGame<GameLogic> g; return g; }
//   std::shared_ptr<GameLogic> Game() { return Instance().Get(); }

#include <memory>
#include <mutex>
#include <utility>

namespace tidedeck::slotcommon::manager {

template <class Game>
class TheGame {
 public:
  void Set(std::shared_ptr<Game> game) {
    std::lock_guard lk(mu_);
    game_ = std::move(game);
  }
  std::shared_ptr<Game> Get() const {
    std::lock_guard lk(mu_);
    return game_;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<Game> game_;
};

}  // namespace tidedeck::slotcommon::manager
