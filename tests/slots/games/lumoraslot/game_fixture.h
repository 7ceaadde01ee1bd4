#pragma once
// The ways slot as the players meet it: a started game against the fake hall sink, the fake
// core service holding pool 58, the test's user manager and Redis, and settings and fixed grids
// in a temporary slotconf.

#include <gtest/gtest.h>

#include "base/codec/json.h"
#include "slots/games/lumoraslot/lumoraslot.h"
#include "slots/games/lumoraslot/ways_fixture.h"
#include "testkit/await.h"

namespace tidedeck::games::lumoraslot::test {

class WaysGameTest : public slotcommon::SlotGameFixture<LumoraSlot_Message> {
 protected:
  WaysGameTest() : SlotGameFixture(GAMEID, 5678) {}

  void SetUp() override {
    SlotGameFixture::SetUp();
    WriteSettings(TestSettings());
    WriteGrid("CCCCC", 'C', 5);
  }

  void WriteSettings(const GameSettings& s) { WriteConf("lumoraslot", codec::json::Marshal(s)); }
  // Both reel tables.
  void WriteGrid(std::string_view reels, char top, std::int64_t fan) {
    WriteConf(kNormalTables, TableJson(Fixed(reels, top, fan)));
    WriteConf(kFreeTables, TableJson(Fixed(reels, top, fan)));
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
    return SentAs("lumoraslot", uid, from);
  }
  std::vector<std::int64_t> SentIds(std::int64_t uid, std::size_t from = 0) const {
    return IdsAs("lumoraslot", uid, from);
  }
  // The last message of the id sent to the player, decoded.
  template <class T>
  T Last(std::int64_t uid, std::int64_t msgId) const {
    return LastAs<T>("lumoraslot", uid, msgId);
  }
};

}  // namespace tidedeck::games::lumoraslot::test
