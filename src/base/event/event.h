#pragma once
// Named lists of event targets. Nothing in the hall registers events; sessions only
// remove whatever might name their queue when they end.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tidedeck::event {

// The contract of an event value.
class IEventChan {
 public:
  virtual ~IEventChan() = default;
  virtual void OnEvent() = 0;
};

// One registration; obj identifies the target queue (by identity).
struct EventChan_base {
  std::function<void(const std::string&)> EventFunc;
  std::string Arg;
  const void* obj = nullptr;
};

// Adds a registration under a name. Nothing registers yet; a session's end removes its own
// registrations (RemoveAllEvent).
void AddEvent(const std::string& name, EventChan_base reg);
// Removes every registration whose target is obj.
void RemoveAllEvent(const void* obj);
// The number of names that have registrations (for tests and diagnostics).
std::size_t EventNameCount();

}  // namespace tidedeck::event
