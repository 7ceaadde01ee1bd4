#include "tools/devplatform/families.h"

#include <ctime>

namespace tidedeck::devplatform {

std::int64_t LocalDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 1000 + local.tm_yday;
}

void ServeFamilies(Backends& b) {
  // One line per family, in the order of the hall's family list.
  ServeWallet(b);
  ServeShop(b);
  ServeLobby(b);
  ServeFriends(b);
  ServeChat(b);
  ServeMail(b);
  ServeAgents(b);
  ServeSpread(b);
  ServeGifts(b);
  ServePrivateRooms(b);
  ServeTasks(b);
  ServeActivities(b);
  ServeMatches(b);
  ServeRewards(b);
  ServeProfile(b);
  // The slot games.
  ServeSlots(b);
  ServeTikloslot(b);
}

}  // namespace tidedeck::devplatform
