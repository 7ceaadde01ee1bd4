/*
 * Installs the answers of the request families and holds two helpers for them: a day number for
 * daily renewals, and the payment of item lists into the ledger.
 */
#include "tools/devplatform/families.h"

#include <ctime>

#include "backend/micros/item_inventory/item_inventory.h"

namespace tidedeck::devplatform {

std::int64_t LocalDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Year and zero-based day of the year in one number: 1 January 2025 gives 2025000 and 31
  // December 2025364. Numbers jump between years, so compare them for equality and don't subtract.
  return (local.tm_year + 1900) * 1000 + local.tm_yday;
}

bool Grant(Ledger& ledger, std::int64_t user_id, const std::vector<micros::item_inventory::ItemPack>& items,
           const std::string& desc) {
  // Checked before the loop, so an unknown account is refused with nothing paid.
  if (!ledger.Find(user_id)) return false;
  for (const auto& item : items) {
    if (item.Count < 1) continue;
    if (item.ItemId == micros::item_inventory::Item_Gold)
      ledger.AddGold(user_id, item.Count, desc);
    else
      ledger.AddItems(user_id, item.ItemId, item.Count);
  }
  return true;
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
