/*
 * Stands in for the money and message side of a slot game, keeping players, switches and logs in
 * memory. WriteMoney decides the outcome from the switches and the player's gold, moves the gold
 * and logs the write in one step under the mutex. The setters can therefore be used while a game
 * runs, and the readers return copies.
 */
#include "testkit/fake_slot_sink.h"

#include <utility>

#include "base/user/user_info.h"
#include "testkit/wait.h"

namespace tidedeck::testkit {

// The record is filled before it is published under the lock. Adding a known id replaces its
// record, while holders of the old pointer keep the old one.
std::shared_ptr<user::UserInfo> FakeSlotSink::AddUser(std::int64_t userId, std::int64_t gold) {
  auto info = std::make_shared<user::UserInfo>(static_cast<std::int32_t>(userId));
  info->SetUserId(userId);
  info->SetUserGold(gold);
  std::lock_guard lk(mu_);
  users_[userId] = info;
  return info;
}

void FakeSlotSink::DropUser(std::int64_t userId) {
  std::lock_guard lk(mu_);
  users_.erase(userId);
}

void FakeSlotSink::SetChipRoom(bool chip) {
  std::lock_guard lk(mu_);
  chip_ = chip;
}

void FakeSlotSink::RefuseWhen(std::function<bool(const MoneyWrite&)> refuse) {
  std::lock_guard lk(mu_);
  refuse_ = std::move(refuse);
}

void FakeSlotSink::LoseAnswerWhen(std::function<bool(const MoneyWrite&)> lose) {
  std::lock_guard lk(mu_);
  lose_ = std::move(lose);
}

// Sets the counter rather than adding to it, so 0 cancels refusals still outstanding.
void FakeSlotSink::RefuseNext(int n) {
  std::lock_guard lk(mu_);
  refuseNext_ = n;
}

std::vector<FakeSlotSink::MoneyWrite> FakeSlotSink::Writes() const {
  std::lock_guard lk(mu_);
  return writes_;
}

std::vector<FakeSlotSink::GameCmd> FakeSlotSink::Cmds() const {
  std::lock_guard lk(mu_);
  return cmds_;
}

bool FakeSlotSink::WaitForWrites(std::size_t n, std::chrono::milliseconds timeout) const {
  // Writes takes mu_ itself, so the lock must not be held here.
  return Eventually([&] { return Writes().size() >= n; }, timeout);
}

bool FakeSlotSink::WaitForCmds(std::size_t n, std::chrono::milliseconds timeout) const {
  return Eventually([&] { return Cmds().size() >= n; }, timeout);
}

std::shared_ptr<user::UserInfo> FakeSlotSink::GetUserInfo(std::int64_t userId) {
  std::lock_guard lk(mu_);
  auto it = users_.find(userId);
  return it == users_.end() ? nullptr : it->second;
}

bool FakeSlotSink::IsChipRoom() {
  std::lock_guard lk(mu_);
  return chip_;
}

void FakeSlotSink::SendGameCmd(std::int64_t userId, std::string msg, std::string data) {
  std::lock_guard lk(mu_);
  cmds_.push_back({userId, std::move(msg), std::move(data)});
}

// Nothing happens until the awaitable is awaited. There is no suspension while mu_ is held, but
// the predicates run under it, so they must not call back into the sink.
boost::asio::awaitable<slotcommon::MoneyWritten> FakeSlotSink::WriteMoney(std::int64_t userId, std::int64_t gameId,
                                                                          std::int64_t amount, std::int64_t tax,
                                                                          std::int64_t status, std::int64_t scoreType,
                                                                          std::string srcName) {
  MoneyWrite w{userId, gameId, amount, tax, status, scoreType, std::move(srcName), true};
  std::lock_guard lk(mu_);
  auto it = users_.find(userId);
  bool unknown = false;
  // The first matching case wins: counted refusals, then refuse_, then lose_, then the gold check.
  // With 5000 gold, an amount of -6000 is refused since 5000 < 6000, while -50 passes and leaves
  // 4950. A player not in users_ skips the gold check, and the write succeeds without moving gold.
  if (refuseNext_ > 0) {
    --refuseNext_;
    w.ok = false;
  } else if (refuse_ && refuse_(w)) {
    w.ok = false;
  } else if (lose_ && lose_(w)) {
    w.ok = false;
    unknown = true;
  } else if (it != users_.end() && amount < 0 && it->second->GetUserGold() < -amount) {
    w.ok = false;
  }
  if (w.ok && it != users_.end() && !chip_) it->second->SetUserGold(it->second->GetUserGold() + amount);
  // Logged after the gold has moved, so a test that sees the write also sees its effect. A lost
  // answer is logged with ok false, just like a refusal.
  writes_.push_back(w);
  if (w.ok) co_return slotcommon::MoneyWritten::Written();
  co_return unknown ? slotcommon::MoneyWritten::Unknown() : slotcommon::MoneyWritten::Refused();
}

}  // namespace tidedeck::testkit
