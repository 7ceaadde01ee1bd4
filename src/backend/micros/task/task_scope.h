#pragma once
// Where a task counts or where an action happened.

#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.h"

namespace tidedeck::micros::task {

struct TaskScope {
  std::optional<std::vector<std::string>> GameNames;  // a task: the games it counts in
  std::string GameName;                               // an action: the game it happened in
  std::string RankCrdate;                             // an action: a local time text
};
BOOST_DESCRIBE_STRUCT(TaskScope, (), (GameNames, GameName, RankCrdate))
// RPC bodies carry all three fields; JSON leaves out the empty ones.
inline codec::Tags CodecTags(const TaskScope*) { return codec::Tags().OmitEmptyAll(); }

// True when scope.GameName is one of names (byte for byte).
inline bool ListsGame(const std::optional<std::vector<std::string>>& names, const TaskScope& scope) {
  if (!names) return false;
  for (const auto& n : *names)
    if (n == scope.GameName) return true;
  return false;
}

}  // namespace tidedeck::micros::task
