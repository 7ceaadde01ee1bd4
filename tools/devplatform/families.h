#pragma once
// The local platform's answers for the hall's request families: one function per family, each
// in a file of its own (tools/devplatform/family_<name>.cpp), listed in families.cpp. A family
// installs its micro-service methods on the harness's host, its core commands on the fake core
// and its stored procedures on the fake database engine, with a few demo entries for the reads.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "testkit/fake_core.h"
#include "testkit/fake_dbengine.h"
#include "testkit/service_harness.h"
#include "tools/devplatform/ledger.h"
#include "tools/devplatform/notifier.h"

namespace tidedeck::devplatform {

struct Backends {
  testkit::ServiceHarness& harness;
  testkit::FakeCore& core;
  testkit::FakeDbEngine& db;
  Ledger& ledger;
  Notifier& notifier;
  // The hall's Redis ("host:port"), for what the platform's own servers keep there; "" without.
  std::string redis_address;
  // The file the SMS gateway stand-in appends each message to (the player's phone); empty: none.
  std::string sms_inbox;
};

// The gold item's id in item lists (micros::item_inventory::Item_Gold).
inline constexpr std::int64_t kGold = 1;

// A core-service answer of success (code 1) carrying data.
inline coreservice::Response Ok(std::string data) { return coreservice::Response{.RetCode = 1, .Data = std::move(data)}; }

// Pays an item list as the item service grants it: gold items (id 1) into the account's gold,
// which tells the player (notification id 1), every other item into the bag. False for an
// unknown account; items with a count below 1 are skipped.
bool Grant(Ledger& ledger, std::int64_t user_id, const std::vector<micros::item_inventory::ItemPack>& items,
           const std::string& desc);

// Installs every family's answers, once at start-up.
void ServeFamilies(Backends& b);

// The local calendar day (a day number that changes at local midnight), for the demo entries
// that renew daily.
std::int64_t LocalDay();

// The families (family_<name>.cpp).
void ServeMail(Backends& b);    // family_mail.cpp: the mailboxes on "userservices"
void ServeAgents(Backends& b);  // family_agents.cpp: agents and teachers on the core
void ServeSpread(Backends& b);  // family_spread.cpp: the spread programme on the core
void ServeGifts(Backends& b);   // family_gifts.cpp: "giftservice"
void ServePrivateRooms(Backends& b);  // "privateroom" and "ladderservice"
// Gold transfers, bank cards, withdrawal limits, bet and game history.
void ServeWallet(Backends& b);
// The shop, recharge cards, the exchange shop, the item service and decorations.
void ServeShop(Backends& b);
void ServeMatches(Backends& b);       // "matches"
void ServeProfile(Backends& b);       // profile and account, with the SMS gateway stand-in

// The slot games' shared back ends: jackpot pools ("GetJackpotAmount", "ModifyJackpot", each
// pool starting at 2000000), the water pool (control "none"), the advertisement procedures.
void ServeSlots(Backends& b);
// The prize slot's example settings under "tikloslot_config" (family_tikloslot.cpp).
void ServeTikloslot(Backends& b);

void ServeLobby(Backends& b);    // family_lobby.cpp
void ServeFriends(Backends& b);  // family_friends.cpp
void ServeChat(Backends& b);     // family_chat.cpp
void ServeTasks(Backends& b);       // family_tasks.cpp: "task", the share reward, coupon tasks, vitality
void ServeActivities(Backends& b);  // family_activities.cpp: "activityservice", "highly_profitable", "guess"
// family_rewards.cpp: wheels, packs, cards, ranks, subsidy, settlement videos; the VIP table
void ServeRewards(Backends& b);

}  // namespace tidedeck::devplatform
