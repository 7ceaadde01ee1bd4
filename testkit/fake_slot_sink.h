#pragma once
// A SlotSink for the slot games' tests: it serves the records of the players added to it,
// records every WriteMoney and SendGameCmd, and refuses writes when told.
//
//   auto sink = std::make_shared<testkit::FakeSlotSink>();
//   sink->AddUser(7, 5000);                           // a player with a session and 5000 gold
//   sink->RefuseWhen([](auto& w) { return w.status == 2; });   // refuse settlements
//   ... the game ...
//   ASSERT_TRUE(sink->WaitForWrites(2));
//   EXPECT_EQ(sink->Writes()[1].amount, 2950);
//
// A successful write moves the player's gold (chips in a chip room are not modelled): a
// charge larger than the gold of a known player is refused, as the hall's database does.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "slots/slotcommon/slot_sink.h"

namespace tidedeck::testkit {

class FakeSlotSink final : public slotcommon::SlotSink {
 public:
  struct MoneyWrite {
    std::int64_t userId = 0;
    std::int64_t gameId = 0;
    std::int64_t amount = 0;
    std::int64_t tax = 0;
    std::int64_t status = 0;
    std::int64_t scoreType = 0;
    std::string srcName;
    bool ok = false;  // what the fake answered
  };
  struct GameCmd {
    std::int64_t userId = 0;
    std::string msg;
    std::string data;
  };

  // A player with a session.
  std::shared_ptr<user::UserInfo> AddUser(std::int64_t userId, std::int64_t gold);
  // The player leaves the hall: GetUserInfo gives null from now on.
  void DropUser(std::int64_t userId);
  void SetChipRoom(bool chip);
  // Writes for which refuse gives true are refused (null: none).
  void RefuseWhen(std::function<bool(const MoneyWrite&)> refuse);
  // Writes for which lose gives true are not applied and answer that their outcome is unknown
  // (the call went out and no answer came).
  void LoseAnswerWhen(std::function<bool(const MoneyWrite&)> lose);
  // The next n writes are refused.
  void RefuseNext(int n);

  std::vector<MoneyWrite> Writes() const;
  std::vector<GameCmd> Cmds() const;
  // Polls until at least n writes (commands) were made; false at the deadline.
  bool WaitForWrites(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool WaitForCmds(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // slotcommon::SlotSink.
  std::shared_ptr<user::UserInfo> GetUserInfo(std::int64_t userId) override;
  bool IsChipRoom() override;
  void SendGameCmd(std::int64_t userId, std::string msg, std::string data) override;
  boost::asio::awaitable<slotcommon::MoneyWritten> WriteMoney(std::int64_t userId, std::int64_t gameId,
                                                              std::int64_t amount, std::int64_t tax,
                                                              std::int64_t status, std::int64_t scoreType,
                                                              std::string srcName) override;

 private:
  mutable std::mutex mu_;
  std::map<std::int64_t, std::shared_ptr<user::UserInfo>> users_;
  bool chip_ = false;
  std::function<bool(const MoneyWrite&)> refuse_;
  std::function<bool(const MoneyWrite&)> lose_;
  int refuseNext_ = 0;
  std::vector<MoneyWrite> writes_;
  std::vector<GameCmd> cmds_;
};

}  // namespace tidedeck::testkit
