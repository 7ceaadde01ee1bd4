#pragma once
// The local platform's whole state: player accounts with their gold, bank and chip balances,
// a cash log per player, and the platform settings. Every member takes the ledger's one lock,
// so the fake services may call it from any worker.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tidedeck::devplatform {

struct Account {
  std::int64_t UserID = 0;
  std::string Password;  // what the password login must send
  std::string IMei;      // the device of a device login; empty: none
  std::string NickName;
  std::int64_t FaceID = 0;
  std::string FaceUrl;
  std::int64_t Sex = 0;
  std::int64_t Gold = 0;
  std::int64_t Bank = 0;
  std::int64_t Chip = 0;
  std::int64_t ChipBank = 0;
  std::int64_t VipLevel = 0;
  std::int64_t IsGuest = 0;
  std::string Currency = "SAR";
  std::string UserWords;
  std::map<std::int64_t, std::int64_t> Presence;  // entries without an exit yet, by game id
  std::map<std::int64_t, std::int64_t> Decorations;  // the item worn, by decoration type
};

struct CashEntry {
  std::string Desc;
  std::int64_t Amount = 0;
  std::int64_t Balance = 0;
  std::string Date;  // "2006-01-02 15:04:05", local time
};

// Who tells the player of a gold change made by AddGold. The platform's services tell of the
// changes they make themselves (notification id 1, as the money service does for transfers);
// the hall raises the notification of its own game writes itself.
enum class Tell { kPlayer, kHallTells };

// Outcome of a balance change: code 1 is success, the balances are those after the change (or
// the unchanged ones after a refusal).
struct Move {
  std::int64_t code = 0;
  std::string message;
  std::int64_t gold = 0;
  std::int64_t bank = 0;
};

class Ledger {
 public:
  // The demo accounts (see DemoAccounts) with the password given.
  explicit Ledger(const std::string& demo_password);

  std::optional<Account> Find(std::int64_t user_id) const;
  std::optional<Account> FindByDevice(const std::string& imei) const;
  // A device login: the account of the device, or a new guest account for it (second: new).
  std::pair<Account, bool> LoginDevice(const std::string& imei, const std::string& nick_name);
  // The account when the password matches.
  std::optional<Account> CheckPassword(std::int64_t user_id, const std::string& password) const;

  bool SetNickName(std::int64_t user_id, const std::string& nick_name);
  bool SetFace(std::int64_t user_id, std::int64_t sex, std::int64_t face_id, const std::string& face_url);
  bool SetUserWords(std::int64_t user_id, const std::string& words);
  bool SetGold(std::int64_t user_id, std::int64_t gold);
  // A game status write: online 1 is an entry into the game, 0 an exit from it. True when the
  // entry brings a player who was in no game online (the hall's login; a slot game entered from
  // the hall is not one, nor is a second login before the first one's exit is written).
  bool Enter(std::int64_t user_id, std::int64_t game_id, std::int64_t online);

  // Called with the user id, outside the ledger's lock, after each change of an account's gold
  // that the platform tells the player of: AddGold with Tell::kPlayer, both sides of a
  // transfer, purchases and sales. Bank moves (whose replies carry both balances) and SetGold
  // (the partner amount of a device login) are not told. Set once at start-up.
  void OnGoldTold(std::function<void(std::int64_t user_id)> fn);

  // Gold (or chips) changed by amount; refused (code 0) when the balance would go below 0 or
  // the account is unknown.
  Move AddGold(std::int64_t user_id, std::int64_t amount, const std::string& desc, Tell tell = Tell::kPlayer);
  Move AddChip(std::int64_t user_id, std::int64_t amount);
  // Gold into the bank (amount > 0) or out of it (amount < 0).
  Move BankMove(std::int64_t user_id, std::int64_t amount);
  Move Transfer(std::int64_t from, std::int64_t to, std::int64_t amount);

  // The page (1-based) of the player's cash log, newest first, and the entry count.
  std::pair<std::int64_t, std::vector<CashEntry>> CashLog(std::int64_t user_id, std::int64_t page_index,
                                                         std::int64_t page_size) const;

  // The item bag: counts by item id. Each change is refused (false, nothing changed) for an
  // unknown account, a count below 1 or too few items.
  std::map<std::int64_t, std::int64_t> Bag(std::int64_t user_id) const;
  bool AddItems(std::int64_t user_id, std::int64_t item_id, std::int64_t count);
  bool TakeItems(std::int64_t user_id, std::int64_t item_id, std::int64_t count);
  bool GiveItems(std::int64_t from, std::int64_t to, std::int64_t item_id, std::int64_t count);
  // Items bought or sold for gold in one step: the gold and the bag change together or not at
  // all (code 0: unknown account, not enough gold or items, a count below 1).
  Move BuyItems(std::int64_t user_id, std::int64_t price, std::int64_t item_id, std::int64_t count,
                const std::string& desc);
  Move SellItems(std::int64_t user_id, std::int64_t item_id, std::int64_t count, std::int64_t gold_each);
  bool SetDecoration(std::int64_t user_id, std::int64_t type, std::int64_t item_id);

  // Platform settings ("platformconfig"): empty text when unset.
  std::string GetConfig(const std::string& name) const;
  void SetConfig(const std::string& name, const std::string& value);

  // The first user id given to a new device account.
  static constexpr std::int64_t kFirstNewUser = 20001;
  // Gold of a new device account.
  static constexpr std::int64_t kNewAccountGold = 100000;

 private:
  Move Add(std::int64_t user_id, std::int64_t amount, bool chip, const std::string& desc);
  void LogCash(std::int64_t user_id, std::string desc, std::int64_t amount, std::int64_t balance);
  Move TransferLocked(std::int64_t from, std::int64_t to, std::int64_t amount);
  Move BuyLocked(std::int64_t user_id, std::int64_t price, std::int64_t item_id, std::int64_t count,
                 const std::string& desc);
  Move SellLocked(std::int64_t user_id, std::int64_t item_id, std::int64_t count, std::int64_t gold_each);
  // Tells of a gold change that took place (code 1 and a change of balance).
  void Told(const Move& m, std::int64_t user_id, bool changed) const;

  mutable std::mutex mu_;
  std::map<std::int64_t, Account> accounts_;
  // A deque per player: a long log grows by small blocks, never by one copy of the whole log
  // made while every other money call waits for the lock.
  std::map<std::int64_t, std::deque<CashEntry>> cash_;
  std::map<std::int64_t, std::map<std::int64_t, std::int64_t>> bags_;
  std::map<std::string, std::string> config_;
  std::int64_t next_user_ = kFirstNewUser;
  std::function<void(std::int64_t)> told_;  // set before the services serve, read without the lock
};

// The demo accounts: 10001 and 10002 for the password login, 10003 with device "demo-device-1".
std::vector<Account> DemoAccounts(const std::string& password);

}  // namespace tidedeck::devplatform
