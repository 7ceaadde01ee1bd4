/*
 * Keeps the accounts, cash logs, item bags and settings in maps behind one mutex, which is not
 * recursive, so a method that holds it must not call another that takes it. A change is checked in
 * full before the first balance or count is written, so a refusal leaves them as they were. Gold
 * changes that the player is told of run in two halves: Add, TransferLocked, BuyLocked or
 * SellLocked does the work under the lock, then the public method calls Told once the lock is
 * released. The callback may therefore read the ledger without a deadlock.
 */
#include "tools/devplatform/ledger.h"

#include <algorithm>

#include "base/common/time.h"

namespace tidedeck::devplatform {

std::vector<Account> DemoAccounts(const std::string& password) {
  Account alice;
  alice.UserID = 10001;
  alice.Password = password;
  alice.NickName = "Alice";
  alice.FaceID = 1;
  alice.Sex = 2;
  alice.Gold = 1000000;
  alice.Bank = 500000;
  alice.Chip = 20000;
  alice.VipLevel = 1;

  Account bob;
  bob.UserID = 10002;
  bob.Password = password;
  bob.NickName = "Bob";
  bob.FaceID = 2;
  bob.Sex = 1;
  bob.Gold = 250000;

  // No password is set here, so CheckPassword refuses this account; LoginDevice finds it by its
  // device.
  Account guest;
  guest.UserID = 10003;
  guest.IMei = "demo-device-1";
  guest.NickName = "Guest10003";
  guest.Gold = 50000;
  guest.IsGuest = 1;
  return {alice, bob, guest};
}

Ledger::Ledger(const std::string& demo_password) {
  for (Account& a : DemoAccounts(demo_password)) accounts_[a.UserID] = std::move(a);
}

std::optional<Account> Ledger::Find(std::int64_t user_id) const {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

std::optional<Account> Ledger::FindByDevice(const std::string& imei) const {
  // The password accounts have an empty IMei, so without this check an empty search would return
  // the first of them, 10001.
  if (imei.empty()) return std::nullopt;
  std::lock_guard lk(mu_);
  for (const auto& [id, a] : accounts_)
    if (a.IMei == imei) return a;
  return std::nullopt;
}

// The search is repeated here rather than left to FindByDevice, which would lock the mutex a
// second time. Search and insert share one lock, so two logins at once from the same device cannot
// create two accounts. An empty imei matches nothing and gets a new account on each call.
std::pair<Account, bool> Ledger::LoginDevice(const std::string& imei, const std::string& nick_name) {
  std::lock_guard lk(mu_);
  if (!imei.empty())
    for (const auto& [id, a] : accounts_)
      if (a.IMei == imei) return {a, false};
  Account a;
  a.UserID = next_user_++;
  a.IMei = imei;
  // With no nick name given, the first new account, 20001, becomes "Guest20001".
  a.NickName = nick_name.empty() ? "Guest" + std::to_string(a.UserID) : nick_name;
  a.Gold = kNewAccountGold;
  a.IsGuest = 1;
  accounts_[a.UserID] = a;
  return {a, true};
}

std::optional<Account> Ledger::CheckPassword(std::int64_t user_id, const std::string& password) const {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  // An empty stored password means the account has no password login, so an empty password sent
  // for a device account is refused too.
  if (it == accounts_.end() || it->second.Password.empty() || it->second.Password != password) return std::nullopt;
  return it->second;
}

bool Ledger::SetNickName(std::int64_t user_id, const std::string& nick_name) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  // An empty name is refused and the old one stays, whereas SetUserWords accepts empty text.
  if (it == accounts_.end() || nick_name.empty()) return false;
  it->second.NickName = nick_name;
  return true;
}

bool Ledger::SetUserWords(std::int64_t user_id, const std::string& words) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return false;
  it->second.UserWords = words;
  return true;
}

// Overwrites all three fields, so a caller that changes one must pass the present values of the
// others.
bool Ledger::SetFace(std::int64_t user_id, std::int64_t sex, std::int64_t face_id, const std::string& face_url) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return false;
  it->second.Sex = sex;
  it->second.FaceID = face_id;
  it->second.FaceUrl = face_url;
  return true;
}

// Sets the balance outright instead of adding to it, and writes no cash log entry, so the newest
// entry's Balance can differ from Gold afterwards.
bool Ledger::SetGold(std::int64_t user_id, std::int64_t gold) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end() || gold < 0) return false;
  it->second.Gold = gold;
  return true;
}

bool Ledger::Enter(std::int64_t user_id, std::int64_t game_id, std::int64_t online) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return false;
  auto& presence = it->second.Presence;
  // Read before the increment below, which always leaves the map non-empty. Entering game 1 and
  // then game 50 returns true, then false; after both exits the map is empty and the next entry
  // returns true again.
  const bool was_online = !presence.empty();
  if (online == 1) {
    ++presence[game_id];
    return !was_online;
  }
  // The entry is erased at zero because an empty map is what marks a player as offline. An exit
  // without a matching entry changes nothing, so a count never drops below zero.
  if (auto game = presence.find(game_id); game != presence.end() && --game->second == 0) presence.erase(game);
  return false;
}

// The caller must hold mu_. The amount is signed as the player's gold sees it, and the balance is
// the gold after the change.
void Ledger::LogCash(std::int64_t user_id, std::string desc, std::int64_t amount, std::int64_t balance) {
  cash_[user_id].push_back(CashEntry{std::move(desc), amount, balance, common::GetNowTimeStr()});
}

// Shared by AddGold and AddChip. For chips, the gold and bank fields of the result carry Chip and
// ChipBank. An amount of 0 on a known account succeeds and just reports the balances.
Move Ledger::Add(std::int64_t user_id, std::int64_t amount, bool chip, const std::string& desc) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return Move{0, "user not found", 0, 0};
  Account& a = it->second;
  std::int64_t& balance = chip ? a.Chip : a.Gold;
  const std::int64_t bank = chip ? a.ChipBank : a.Bank;
  // With 50000 gold, an amount of -60000 would give -10000, so it is refused and 50000 is
  // reported; -50000 passes and leaves 0.
  if (balance + amount < 0) return Move{0, chip ? "not enough chips" : "not enough gold", balance, bank};
  balance += amount;
  // Chip changes and zero amounts leave no trace in the cash log.
  if (!chip && amount != 0) LogCash(user_id, desc, amount, balance);
  return Move{1, "", balance, bank};
}

void Ledger::OnGoldTold(std::function<void(std::int64_t)> fn) { told_ = std::move(fn); }

void Ledger::Told(const Move& m, std::int64_t user_id, bool changed) const {
  if (m.code == 1 && changed && told_) told_(user_id);
}

Move Ledger::AddGold(std::int64_t user_id, std::int64_t amount, const std::string& desc, Tell tell) {
  Move m = Add(user_id, amount, false, desc);
  if (tell == Tell::kPlayer) Told(m, user_id, amount != 0);
  return m;
}

Move Ledger::AddChip(std::int64_t user_id, std::int64_t amount) { return Add(user_id, amount, true, ""); }

// The sign gives the direction. From gold 1000000 and bank 500000, an amount of 200000 leaves
// 800000 and 700000 and logs "bank in" with -200000, since the log follows the gold in hand.
Move Ledger::BankMove(std::int64_t user_id, std::int64_t amount) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return Move{0, "user not found", 0, 0};
  Account& a = it->second;
  if (amount == 0) return Move{0, "invalid amount", a.Gold, a.Bank};
  if (amount > 0 && a.Gold < amount) return Move{0, "not enough gold", a.Gold, a.Bank};
  if (amount < 0 && a.Bank < -amount) return Move{0, "not enough gold in the bank", a.Gold, a.Bank};
  a.Gold -= amount;
  a.Bank += amount;
  LogCash(user_id, amount > 0 ? "bank in" : "bank out", -amount, a.Gold);
  return Move{1, "", a.Gold, a.Bank};
}

Move Ledger::Transfer(std::int64_t from, std::int64_t to, std::int64_t amount) {
  Move m = TransferLocked(from, to, amount);
  // Both sides are told from the same result, whose balances are the sender's; the callback gets
  // only the user id.
  Told(m, from, true);
  Told(m, to, true);
  return m;
}

// Debit and credit happen under one lock, so no reader sees the gold missing from both sides.
// Sending 1000 from 10001 to 10002 on fresh demo accounts leaves 999000 and 251000, with log
// entries of -1000 and 1000. A transfer to oneself is refused with the same message as an unknown
// account.
Move Ledger::TransferLocked(std::int64_t from, std::int64_t to, std::int64_t amount) {
  std::lock_guard lk(mu_);
  auto src = accounts_.find(from);
  auto dst = accounts_.find(to);
  if (src == accounts_.end() || dst == accounts_.end() || from == to) return Move{0, "user not found", 0, 0};
  if (amount <= 0) return Move{0, "invalid amount", src->second.Gold, src->second.Bank};
  if (src->second.Gold < amount) return Move{0, "not enough gold", src->second.Gold, src->second.Bank};
  src->second.Gold -= amount;
  dst->second.Gold += amount;
  LogCash(from, "transfer to " + std::to_string(to), -amount, src->second.Gold);
  LogCash(to, "transfer from " + std::to_string(from), amount, dst->second.Gold);
  return Move{1, "", src->second.Gold, src->second.Bank};
}

std::pair<std::int64_t, std::vector<CashEntry>> Ledger::CashLog(std::int64_t user_id, std::int64_t page_index,
                                                               std::int64_t page_size) const {
  std::lock_guard lk(mu_);
  auto it = cash_.find(user_id);
  if (it == cash_.end()) return {0, {}};
  const auto& all = it->second;
  const auto count = static_cast<std::int64_t>(all.size());
  // A page index below 1 means the first page, and a size below 1 means 50 entries.
  if (page_index < 1) page_index = 1;
  if (page_size < 1) page_size = 50;
  std::vector<CashEntry> page;
  // Newest first; the page bounds are checked before they are multiplied out.
  if (page_index - 1 < count / page_size + 1) {
    // With 120 entries and a size of 50, page 3 skips 100 and reads indexes 19 down to 0, giving
    // 20 entries; page 4 fails the check above and stays empty. Past that check the skip is at
    // most count, so the product cannot overflow.
    const std::int64_t skip = (page_index - 1) * page_size;
    for (std::int64_t i = count - 1 - skip; i >= 0 && static_cast<std::int64_t>(page.size()) < page_size; --i)
      page.push_back(all[static_cast<std::size_t>(i)]);
  }
  return {count, std::move(page)};
}

std::map<std::int64_t, std::int64_t> Ledger::Bag(std::int64_t user_id) const {
  std::lock_guard lk(mu_);
  auto it = bags_.find(user_id);
  return it == bags_.end() ? std::map<std::int64_t, std::int64_t>{} : it->second;
}

bool Ledger::AddItems(std::int64_t user_id, std::int64_t item_id, std::int64_t count) {
  std::lock_guard lk(mu_);
  if (count < 1 || !accounts_.count(user_id)) return false;
  bags_[user_id][item_id] += count;
  return true;
}

bool Ledger::TakeItems(std::int64_t user_id, std::int64_t item_id, std::int64_t count) {
  std::lock_guard lk(mu_);
  auto bag = bags_.find(user_id);
  if (count < 1 || bag == bags_.end()) return false;
  auto held = bag->second.find(item_id);
  if (held == bag->second.end() || held->second < count) return false;
  // Erased at zero, so an item id present in a bag means at least one is held; SetDecoration
  // relies on this when it only tests for the id.
  if ((held->second -= count) == 0) bag->second.erase(held);
  return true;
}

bool Ledger::GiveItems(std::int64_t from, std::int64_t to, std::int64_t item_id, std::int64_t count) {
  std::lock_guard lk(mu_);
  // Only the receiver is looked up among the accounts; the sender has to own a bag with enough of
  // the item, which the checks below settle.
  if (from == to || count < 1 || !accounts_.count(to)) return false;
  auto bag = bags_.find(from);
  if (bag == bags_.end()) return false;
  auto held = bag->second.find(item_id);
  if (held == bag->second.end() || held->second < count) return false;
  if ((held->second -= count) == 0) bag->second.erase(held);
  bags_[to][item_id] += count;
  return true;
}

// The price covers the whole purchase, not one item: 10 items at a price of 3000 cost 3000.
// SellItems, by contrast, multiplies gold_each by the count.
Move Ledger::BuyItems(std::int64_t user_id, std::int64_t price, std::int64_t item_id, std::int64_t count,
                      const std::string& desc) {
  Move m = BuyLocked(user_id, price, item_id, count, desc);
  Told(m, user_id, price != 0);
  return m;
}

Move Ledger::BuyLocked(std::int64_t user_id, std::int64_t price, std::int64_t item_id, std::int64_t count,
                       const std::string& desc) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return Move{0, "user not found", 0, 0};
  Account& a = it->second;
  // A price of 0 is allowed: the items are added, with no log entry and no word to the player.
  if (count < 1 || price < 0) return Move{0, "invalid count", a.Gold, a.Bank};
  if (a.Gold < price) return Move{0, "not enough gold", a.Gold, a.Bank};
  a.Gold -= price;
  bags_[user_id][item_id] += count;
  if (price != 0) LogCash(user_id, desc, -price, a.Gold);
  return Move{1, "", a.Gold, a.Bank};
}

Move Ledger::SellItems(std::int64_t user_id, std::int64_t item_id, std::int64_t count, std::int64_t gold_each) {
  Move m = SellLocked(user_id, item_id, count, gold_each);
  Told(m, user_id, gold_each != 0);
  return m;
}

Move Ledger::SellLocked(std::int64_t user_id, std::int64_t item_id, std::int64_t count, std::int64_t gold_each) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return Move{0, "user not found", 0, 0};
  Account& a = it->second;
  auto& bag = bags_[user_id];
  auto held = bag.find(item_id);
  // Looking up the bag above may have created an empty one, which ends here as "not enough items".
  if (count < 1 || held == bag.end() || held->second < count) return Move{0, "not enough items", a.Gold, a.Bank};
  if ((held->second -= count) == 0) bag.erase(held);
  // Selling 3 items at 200 each adds 600 gold and makes one log entry of 600.
  a.Gold += gold_each * count;
  if (gold_each != 0) LogCash(user_id, "item sold", gold_each * count, a.Gold);
  return Move{1, "", a.Gold, a.Bank};
}

// Item 0 takes off whatever is worn for the type. Any other item must be in the bag at this
// moment; it stays there and replaces the one worn before.
bool Ledger::SetDecoration(std::int64_t user_id, std::int64_t type, std::int64_t item_id) {
  std::lock_guard lk(mu_);
  auto it = accounts_.find(user_id);
  if (it == accounts_.end()) return false;
  if (item_id == 0) {
    it->second.Decorations.erase(type);
  } else {
    auto bag = bags_.find(user_id);
    if (bag == bags_.end() || !bag->second.count(item_id)) return false;
    it->second.Decorations[type] = item_id;
  }
  return true;
}

std::string Ledger::GetConfig(const std::string& name) const {
  std::lock_guard lk(mu_);
  auto it = config_.find(name);
  return it == config_.end() ? std::string() : it->second;
}

void Ledger::SetConfig(const std::string& name, const std::string& value) {
  std::lock_guard lk(mu_);
  config_[name] = value;
}

}  // namespace tidedeck::devplatform
