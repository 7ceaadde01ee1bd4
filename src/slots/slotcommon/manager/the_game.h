#pragma once
// The one instance of a slot game in the process: its Run sets it, the calls of its manager
// entry (which are not members) read it. Null before Run.
//
//   TheGame<GameLogic>& Instance() { static TheGame<GameLogic> g; return g; }
//   std::shared_ptr<GameLogic> Run(...) { return Instance().Start(std::move(sink), std::move(options)); }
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
  // Makes the game of args, sets it and runs it.
  template <class... Args>
  std::shared_ptr<Game> Start(Args&&... args) {
    auto game = std::make_shared<Game>(std::forward<Args>(args)...);
    Set(game);
    game->run();
    return game;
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
