// The chip, prize and sign-in wheel requests and the jackpot query against the fake core
// service.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "backend/coreservice/client.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "hall/gatesink/dispatch.h"
#include "hall/handler_table.h"
#include "slots/slotcommon/jackpot.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/wait.h"

namespace tidedeck::gatesink {
namespace {

using namespace std::chrono_literals;
using handlertable::Resp;
using handlertable::Row;
using handlertable::Session;

// The jackpot query's reply, and the pool of game 0 following the core's answer.
Row JackpotRow(bool chips, std::int64_t amount) {
  return Row("getJackpotAmount", "")
      .Core("GetJackpotAmount", gofmt::Sprintf(R"({"GameId":0,"IsChipRoom":%v})", chips), Resp(amount))
      .Replies(std::to_string(amount))
      .Then([amount](handlertable::HandlerTable&) { EXPECT_EQ(slotcommon::jackpot::ForGame(0)->Amount(), amount); });
}

class WheelsTable : public handlertable::HandlerTable {};

TEST_F(WheelsTable, ChipWheel) {
  std::vector<Row> rows = {
      // The config and history texts whatever RetCode says, without a line.
      Row("getChipWheelConfig", "x").Core("GetChipWheelConfig", "", Resp(0, "cfg")).Replies("cfg"),
      Row("doChipWheel", "500")
          .Core("ChipWheel", R"({"UserId":101,"IpAddress":"127.0.0.1","Param":500})", Resp(1200))
          .Replies("1200"),
      Row("doChipWheel", "+7").Core("ChipWheel", R"({"Param":7})", Resp(-3)).Replies("-3"),
      Row("doChipWheel", "-7").CoreFails("ChipWheel", R"({"Param":-7})").Replies("0"),
      Row("getChipWheelHistory", "")
          .Core("GetChipWheelHistory", R"({"UserId":101})", Resp(2, "[spins]"))
          .Replies("[spins]")
          .LogsNothingWith("user.getChipWheelHistory"),
  };
  // A bet that is not a whole decimal number is logged with the player and not answered.
  for (const char* bet : {"abc", "", " 5", "5 ", "1.5", "0x10", "9223372036854775808"}) {
    rows.push_back(Row("doChipWheel", bet)
                       .NoCall("ChipWheel")
                       .NoReply()
                       .Logs(std::string("[R]user.doChipWheel invalid argument [101] ") + bet));
  }
  Run(rows);
}

// A session that is gone (its user id reads 0) sends nothing and gets no answer from the chip
// wheel; the prize wheel still asks, for user 0.
TEST_F(WheelsTable, ChipWheelOfAVanishedSession) {
  Run({});
  auto gone = std::make_shared<user>(sink_, 9999);
  testkit::LogCapture logs;
  for (const char* name : {"getChipWheelConfig", "doChipWheel", "getChipWheelHistory"}) {
    const auto* entry = HallRoutes().FindExact(name);
    ASSERT_NE(entry, nullptr) << name;
    testkit::Await(entry->handler(*gone, name, "100"));
  }
  EXPECT_TRUE(core().Calls("GetChipWheelConfig").empty());
  EXPECT_TRUE(core().Calls("ChipWheel").empty());
  EXPECT_TRUE(core().Calls("GetChipWheelHistory").empty());
  EXPECT_EQ(logs.Count("gate.SendMessage failed 9999"), 0) << logs.Text();

  testkit::Await(HallRoutes().FindExact("getWheelTimes")->handler(*gone, "getWheelTimes", ""));
  ASSERT_EQ(core().Calls("GetWheelTimes").size(), 1u);
  EXPECT_EQ(core().Calls("GetWheelTimes")[0].Decode<coreservice::Request_base>().UserId, 0);
  EXPECT_EQ(logs.Count("gate.SendMessage failed 9999,getWheelTimes"), 1) << logs.Text();
}

TEST_F(WheelsTable, PrizeWheelJackpotAndSigninWheel) {
  Run({
      Row("prizeWheelConfig", "").Core("GetWheelPrizes", "", Resp(1, "[prizes]")).Replies("[prizes]"),
      Row("prizeWheelConfig", "")
          .Core("GetWheelPrizes", "", Resp(0, "closed"))
          .Replies("closed")
          .Logs("[D]user.getPrizeWheelConfig failed {0 [] closed}"),
      // The nickname and the user id from the session's record.
      Row("doWheel", R"({"times":10})")
          .Core("DoWheel", R"({"UserId":101,"IpAddress":"127.0.0.1","NickName":"p101","Times":10})", Resp(1, "won"))
          .Replies("won"),
      Row("doWheel", R"({"Times":1})")
          .Core("DoWheel", R"({"Times":1})", Resp(4, "no spins"))
          .Replies("no spins")
          .Logs("[D]user.doWheel failed {4 [] no spins}"),
      Row("doWheel", "[1]")
          .NoCall("DoWheel")
          .Replies("doWheel Unmarshal data failed [1]")
          .Logs("[E]doWheel Unmarshal data failed [1]"),
      Row("getWheelTimes", "").Core("GetWheelTimes", R"({"UserId":101})", Resp(1, "3")).Replies("3"),
      Row("getWheelTimes", "")
          .Core("GetWheelTimes", R"({"UserId":101})", Resp(0, "t"))
          .Replies("t")
          .Logs("[D]user.getWheelTimes userId=101 failed {0 [] t}"),
      Row("getPrizeRecord", "")
          .Core("GetPrizeRecord", "", Resp(0, "[records]"))
          .Replies("[records]")
          .LogsNothingWith("user.getPrizeRecord"),
      // A gold hall asks for the gold pool of game 0.
      JackpotRow(false, 123456),
      Row("getJackpotAmount", "").CoreFails("GetJackpotAmount", R"({"GameId":0})").Replies("0"),

      Row("getSigninWheelInfo", "")
          .Core("GetSigninWheelInfo", R"({"UserId":101})", Resp(0, "info"))
          .Replies("info"),
      // The player's gold as the session holds it.
      Row("doSigninWheel", "")
          .Core("DoSigninWheel", R"({"UserId":101,"IpAddress":"127.0.0.1","UserGold":1000})", Resp(1, "turned"))
          .Replies("turned"),
      Row("doSigninWheel", "").CoreFails("DoSigninWheel", R"({"UserGold":1000})").Replies(""),
      Row("getSigninWheelHistory", "").Core("GetSigninWheelHistory", "", Resp(1, "[h]")).Replies("[h]"),
  });
}

// A chip room asks for the chip pool; the advertising hall (below 0) for the gold pool.
TEST_F(WheelsTable, JackpotOfAChipRoom) { Run({JackpotRow(true, 777)}, Session{.chipRoom = 1}); }
TEST_F(WheelsTable, JackpotOfTheAdvertisingHall) { Run({JackpotRow(false, 555)}, Session{.chipRoom = -1}); }

// The query goes through the pool the line slots pay from: while a change of theirs is on its
// way to the core service, the query waits for its answer.
TEST_F(WheelsTable, JackpotQueryWaitsForTheLineSlotsChange) {
  Run({});
  std::atomic<bool> changed{false};
  std::atomic<bool> asked_too_early{false};
  core().Answer("ModifyJackpot", [&](const testkit::FakeCore::Call&) { return changed = true, Resp(900); });
  core().Answer("GetJackpotAmount", [&](const testkit::FakeCore::Call&) {
    if (!changed) asked_too_early = true;
    return Resp(900);
  });
  host().Script(coreservice::kService, "ModifyJackpot", testkit::FakeRpcHost::Delay(300ms));
  auto pool = slotcommon::jackpot::ForGame(0);
  pool->Add(100);
  utils::Go(runtime::Default().Next().get_executor(), [](auto pool) -> boost::asio::awaitable<void> {
    co_await pool->Modify(100, 7, "zorquinslot", false);
  }(pool), "line slot feed");
  // Arrived at the core service, not answered yet.
  ASSERT_TRUE(WaitForCalls(coreservice::kService, "ModifyJackpot", 1));
  ASSERT_FALSE(changed);

  player().Send("getJackpotAmount", "");
  EXPECT_EQ(player().Next("getJackpotAmount"), "900");
  EXPECT_TRUE(changed);
  EXPECT_FALSE(asked_too_early);
}

}  // namespace
}  // namespace tidedeck::gatesink
