/*
 * Keeps event registrations by name in one process-wide map. Writers lock g_mu exclusively and the
 * count shares it; names left without registrations are erased, so the count covers names in use.
 */
#include "base/event/event.h"

#include <shared_mutex>

#include "base/log/log.h"

namespace tidedeck::event {
namespace {
std::shared_mutex g_mu;
std::map<std::string, std::vector<EventChan_base>> g_events;
}  // namespace

void AddEvent(const std::string& name, EventChan_base reg) {
  std::unique_lock lk(g_mu);
  g_events[name].push_back(std::move(reg));
}

void RemoveAllEvent(const void* obj) {
  // Null is also the default obj, so matching it would remove every registration without a target.
  if (obj == nullptr) {
    log::Release("RemoveAllEvent no obj");
    return;
  }
  std::unique_lock lk(g_mu);
  for (auto it = g_events.begin(); it != g_events.end();) {
    auto& list = it->second;
    std::erase_if(list, [obj](const EventChan_base& e) { return e.obj == obj; });
    if (list.empty())
      it = g_events.erase(it);
    else
      ++it;
  }
}

std::size_t EventNameCount() {
  std::shared_lock lk(g_mu);
  return g_events.size();
}

}  // namespace tidedeck::event
