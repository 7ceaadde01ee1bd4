#pragma once
// What the slot games' tests share: reel tables whose columns each hold one symbol (so every
// draw is fixed), and the common layer's fixture with a "slotconf" directory, the fake core's
// jackpot pool of one game id and readers of what a game sent and wrote.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/coreservice/records.h"
#include "base/codec/json.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/slot_fixture.h"
#include "slots/slotcommon/slotcount/slotcount.h"

namespace tidedeck::slotcommon {

// The weights of a table's columns: weights[column][id].
using Weights = std::vector<std::vector<std::int64_t>>;

// A column that gives only id.
inline std::vector<std::int64_t> OneSymbol(std::int64_t id) {
  std::vector<std::int64_t> column(static_cast<std::size_t>(id + 1), 0);
  column[static_cast<std::size_t>(id)] = 1;
  return column;
}

// A grid of three rows of five cells (row x 5 + column) written as three rows of letters, the
// id of each letter given by id(letter).
template <class Grid, class IdOf>
Grid GridOf(IdOf id, std::string_view row0, std::string_view row1, std::string_view row2) {
  Grid g{};
  const std::string_view rows[] = {row0, row1, row2};
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 5; ++c) g[r * 5 + c] = id(rows[r][c]);
  return g;
}

// The weights of a table with one column per cell, each giving only the cell's symbol.
template <class Cells>
Weights FixedCells(const Cells& cells) {
  Weights w;
  for (std::int64_t id : cells) w.push_back(OneSymbol(id));
  return w;
}

// A table of one bet level.
inline slotcount::SlotCountManager Table(const Weights& weights) {
  slotcount::SlotCountManager t;
  slotcount::SlotLevel level;
  for (const auto& column : weights) level.Columns.push_back(slotcount::NewSlotColumn(column));
  t.levels.push_back(std::move(level));
  return t;
}

// The text of a reel-table file with one entry of one bet level.
inline std::string TableJson(const Weights& weights) {
  return "[{\"Level\":0,\"SlotCounts\":[" + codec::json::Marshal(weights) + "]}]";
}

// A game's test: its files go to dir_/slotconf, its pool is pool_ (the game's own, made for the
// test) and the fake core holds corePool_ for the pool's game id. Envelope is the game's
// {"MsgID","Data"} record.
template <class Envelope>
class SlotGameFixture : public SlotFixture {
 protected:
  // The core's pool.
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

  SlotGameFixture(std::int64_t poolGameId, std::int64_t poolStart)
      : poolGameId_(poolGameId), pool_(std::make_shared<jackpot::Pool>(poolGameId)) {
    corePool_->amount = poolStart;
  }

  void SetUp() override {
    SlotFixture::SetUp();
    std::filesystem::create_directory(dir_.Path() / "slotconf");
    // The answers outlive the test (the fake core serves the whole program): they hold the pool.
    core_.Answer("GetJackpotAmount", [pool = corePool_, id = poolGameId_](const testkit::FakeCore::Call& c) {
      EXPECT_EQ(c.Decode<coreservice::JackPot_req>().GameId, id);
      return pool->Change(0);
    });
    core_.Answer("ModifyJackpot", [pool = corePool_, id = poolGameId_](const testkit::FakeCore::Call& c) {
      auto q = c.Decode<coreservice::JackPotModify_req>();
      EXPECT_EQ(q.GameId, id);
      return pool->Change(q.Amount);
    });
  }

  void WriteConf(std::string_view name, const std::string& text) {
    std::ofstream(dir_.Path() / "slotconf" / (std::string(name) + ".json"), std::ios::trunc) << text;
  }

  // The messages sent under a game's name to a player (-1: to everyone), from the n-th on.
  std::vector<Envelope> SentAs(std::string_view name, std::int64_t uid, std::size_t from = 0) const {
    std::vector<Envelope> out;
    for (const auto& c : sink_->Cmds()) {
      if (c.userId != uid || c.msg != name) continue;
      Envelope m;
      EXPECT_FALSE(codec::json::Unmarshal(c.data, m)) << c.data;
      out.push_back(m);
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(from, out.size())));
    return out;
  }
  // Their MsgIDs.
  std::vector<std::int64_t> IdsAs(std::string_view name, std::int64_t uid, std::size_t from = 0) const {
    std::vector<std::int64_t> ids;
    for (const auto& m : SentAs(name, uid, from)) ids.push_back(m.MsgID);
    return ids;
  }
  // The last of them with the id, its Data decoded.
  template <class T>
  T LastAs(std::string_view name, std::int64_t uid, std::int64_t msgId) const {
    T v{};
    for (const auto& m : SentAs(name, uid)) {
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
  // The amounts of the calls once `count` of them came; with none awaited, after a pause a stray
  // call would have come in.
  std::vector<std::int64_t> ModifiedAmounts(std::size_t count) const {
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      EXPECT_TRUE(core_.WaitForCalls("ModifyJackpot", count));
    }
    std::vector<std::int64_t> amounts;
    for (const auto& m : Modifies()) amounts.push_back(m.Amount);
    return amounts;
  }

  const std::int64_t poolGameId_;
  std::shared_ptr<CorePool> corePool_ = std::make_shared<CorePool>();
  std::shared_ptr<jackpot::Pool> pool_;
};

}  // namespace tidedeck::slotcommon
