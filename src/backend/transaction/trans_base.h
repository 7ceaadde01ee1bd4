#pragma once
// The head of every transaction record, and the start of the database path.
//
// A transaction record holds Trans_base, its input (In or IN) and its output (Out or OUT). The
// caller fills the input, runs DoAction, then reads State and the output:
//
//   auto t = transaction::NewChangeFace();
//   t->IN.UserID = user_id;
//   t->IN.FaceID = 3;
//   co_await t->DoAction();
//   if (t->State) ... t->Out.RetCode ...
//
// State is true only when the database answered with a row and every column the transaction
// reads was read; after a fault (a missing column, or one of another wire type) it is false and
// the output keeps the fields read before the fault. No transaction throws.

#include <functional>

namespace tidedeck::transaction {

struct Trans_base {
  std::function<void(bool)> RetFunc;  // optional completion callback, given State
  bool State = false;

  void OnRet() const {
    if (RetFunc) RetFunc(State);
  }
};

// Where a DoAction that takes one puts its record when it is done (also after a fault).
using CompletionQueue = std::function<void(Trans_base*)>;

// Creates the process-wide database operator (database::CenterDB) unless it exists. Called at
// start-up before any transaction runs; the transactions also call it, so none finds it missing.
void Run();

}  // namespace tidedeck::transaction
