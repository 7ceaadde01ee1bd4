#pragma once
// The ways slot as the players meet it: a started game against the fake hall sink, the fake
// core service holding pool 58, the test's user manager and Redis, and settings and fixed grids
// in a temporary slotconf.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "backend/coreservice/records.h"
#include "base/codec/json.h"
#include "slots/games/lumoraslot/lumoraslot.h"
#include "slots/games/lumoraslot/ways_fixture.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/slot_fixture.h"
#include "testkit/await.h"

namespace tidedeck::games::lumoraslot::test {

class WaysGameTest : public slotcommon::SlotFixture {
 protected:
  // The core's pool 58.
  struct CorePool {
    std::mutex mu;
    std::int64_t amount = 0;
    coreservice::Response Change(std::int64_t change) {
      std::lock_guard lk(mu);
      amount += change;
      return coreservice::Response{.RetCode = amount};
    }
    std::int64_t Amount() {
      std::lock_guard lk(mu);
      return amount;
    }
  };

  void SetUp() override {
    SlotFixture::SetUp();
    std::filesystem::create_directory(dir_.Path() / "slotconf");
    corePool_->amount = 5678;
    // The answers outlive the test (the fake core serves the whole program): they hold the pool.
    core_.Answer("GetJackpotAmount", [pool = corePool_](const testkit::FakeCore::Call& c) {
      EXPECT_EQ(c.Decode<coreservice::JackPot_req>().GameId, GAMEID);
      return pool->Change(0);
    });
    core_.Answer("ModifyJackpot", [pool = corePool_](const testkit::FakeCore::Call& c) {
      auto q = c.Decode<coreservice::JackPotModify_req>();
      EXPECT_EQ(q.GameId, GAMEID);
      return pool->Change(q.Amount);
    });
    WriteSettings(TestSettings());
    WriteGrid("CCCCC", 'C', 5);
  }

  void WriteSettings(const GameSettings& s) { WriteConf("lumoraslot", codec::json::Marshal(s)); }
  // Both reel tables.
  void WriteGrid(std::string_view reels, char top, std::int64_t fan) {
    WriteConf(kNormalTables, TableJson(Fixed(reels, top, fan)));
    WriteConf(kFreeTables, TableJson(Fixed(reels, top, fan)));
  }
  void WriteConf(std::string_view name, const std::string& text) {
    std::ofstream(dir_.Path() / "slotconf" / (std::string(name) + ".json"), std::ios::trunc) << text;
  }

  // A started game on this test's files, sink, user manager and pool.
  std::shared_ptr<GameLogic> Start() {
    GameOptions o;
    o.root = dir_.String();
    o.reload_period = std::chrono::hours(1);
    o.simulation_delay = std::chrono::milliseconds(1);
    o.common.clock = clock_;
    o.common.check_period = std::chrono::milliseconds(20);
    o.common.users = users_;
    o.pool = pool_;
    auto game = std::make_shared<GameLogic>(sink_, std::move(o));
    game->run();
    return game;
  }

  void Send(GameLogic& game, std::int64_t uid, std::int64_t msgId, const std::string& data = "") {
    testkit::Await(game.onMessage(uid, "lumoraslot", codec::json::Marshal(LumoraSlot_Message{msgId, data})));
  }
  void Spin(GameLogic& game, std::int64_t uid, std::int64_t amount) {
    Send(game, uid, Msg_Bet, codec::json::Marshal(LumoraSlot_Bet{amount, ""}));
  }

  // The messages sent to a player (-1: to everyone), from the n-th on.
  std::vector<LumoraSlot_Message> Sent(std::int64_t uid, std::size_t from = 0) const {
    std::vector<LumoraSlot_Message> out;
    for (const auto& c : sink_->Cmds()) {
      if (c.userId != uid) continue;
      EXPECT_EQ(c.msg, "lumoraslot");
      LumoraSlot_Message m;
      EXPECT_FALSE(codec::json::Unmarshal(c.data, m)) << c.data;
      out.push_back(m);
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(from, out.size())));
    return out;
  }
  std::vector<std::int64_t> SentIds(std::int64_t uid, std::size_t from = 0) const {
    std::vector<std::int64_t> ids;
    for (const auto& m : Sent(uid, from)) ids.push_back(m.MsgID);
    return ids;
  }
  // The last message of the id sent to the player, decoded.
  template <class T>
  T Last(std::int64_t uid, std::int64_t msgId) const {
    T v{};
    for (const auto& m : Sent(uid)) {
      if (m.MsgID != msgId) continue;
      v = T{};
      EXPECT_FALSE(codec::json::Unmarshal(m.Data, v)) << m.Data;
    }
    return v;
  }
  std::vector<testkit::FakeSlotSink::MoneyWrite> WritesOf(std::int64_t uid) const {
    std::vector<testkit::FakeSlotSink::MoneyWrite> out;
    for (const auto& w : sink_->Writes())
      if (w.userId == uid) out.push_back(w);
    return out;
  }
  std::vector<coreservice::JackPotModify_req> Modifies() const {
    std::vector<coreservice::JackPotModify_req> out;
    for (const auto& c : core_.Calls("ModifyJackpot")) out.push_back(c.Decode<coreservice::JackPotModify_req>());
    return out;
  }

  std::shared_ptr<CorePool> corePool_ = std::make_shared<CorePool>();
  std::shared_ptr<slotcommon::jackpot::Pool> pool_ = std::make_shared<slotcommon::jackpot::Pool>(GAMEID);
};

}  // namespace tidedeck::games::lumoraslot::test
