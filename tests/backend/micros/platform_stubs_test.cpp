// The stubs of the six platform services, one table per service: platform configuration, the
// database engine, notifications, the water pool, the game service and the slots service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/micros/dbengine/dbengine.h"
#include "backend/micros/game/game.h"
#include "backend/micros/notification/notification.h"
#include "backend/micros/platformconfig/platformconfig.h"
#include "backend/micros/slotsservice/slotsservice.h"
#include "backend/micros/stub_table.h"
#include "backend/micros/waterpool/waterpool.h"

namespace tidedeck::micros {
namespace platform_stubs_test {

namespace asio = boost::asio;
using codec::msgpack::Encode;
using stubtable::Render;
using stubtable::Row;
using stubtable::Sent;
using testkit::FakeRpcHost;

// The request checks and the calls share these two values; the other arguments are written out in
// the rows.
constexpr std::int64_t kUser = 42, kGame = 87;

TEST(PlatformStubsTest, PlatformConfig) {
  namespace pc = platformconfig;
  // SetConfig is one-way, so it expects "done" in both columns: there is no reply from which the
  // caller could learn of a failure. Its value is JSON text that must travel as it stands.
  const std::vector<Row> rows = {
      Row("GetConfig", Sent<pc::Request>({{"Name", "hall_config"}}), STUB_CALL(pc::GetConfig("hall_config", e)),
          R"("{}")", R"("")"),
      Row("SetConfig", Sent<pc::Request>({{"Name", "hall_config"}, {"Value", R"({"a":1})"}}),
          STUB_CALL(pc::SetConfig("hall_config", R"({"a":1})", e)), "done", "done")
          .OneWay(),
  };
  // The second member of the reply is filled as well, although GetConfig must give only the first.
  stubtable::RunTable({pc::kService, Encode(pc::Response{"{}", std::vector<std::string>{"x"}}), false}, rows);
}

TEST(PlatformStubsTest, DbEngine) {
  namespace db = dbengine;
  db::ResponseRs rows_reply;
  // The integer is built as std::int64_t on purpose, since the row below checks the type it comes
  // back with as well as its printed form.
  rows_reply.Data = db::Rows{{codec::Value(std::int64_t{7}), codec::Value("a")}};
  // The rows keep the integer's 64-bit wire type, which the transactions' column reads need.
  stubtable::Run execute_rs = [](Error* e) -> asio::awaitable<std::string> {
    // Written by hand and not with STUB_CALL, because the result is inspected as well as printed.
    auto rows = co_await db::ExecuteRs("call q()", e);
    // A good reply prints as "[[7 a]] true". After a failure there are no rows, and the emptiness
    // test must come first so that the first cell is not read; the text is then "[] false".
    co_return gofmt::Sprintf("%v %v", rows, !rows.empty() && rows[0][0].GetInt64() == 7);
  };
  // Execute hands back the reply's text untouched, while ExecuteRs decodes rows and so needs a
  // reply of another type.
  const std::vector<Row> rows = {
      Row("Execute", Sent<db::Request>({{"Name", "call p(1)"}}), STUB_CALL(db::Execute("call p(1)", e)),
          R"("[[1]]")", R"("")"),
      Row("ExecuteRs", Sent<db::Request>({{"Name", "call q()"}}), execute_rs, "[[7 a]] true", "[] false")
          .WithReply(Encode(rows_reply)),
  };
  stubtable::RunTable({db::kService, Encode(db::Response{"[[1]]"}), false}, rows);
}

TEST(PlatformStubsTest, Notification) {
  namespace nt = notification;
  // The three rows share one reply: AddNotification turns its code 1 into true, and
  // GetNotifications gives its JSON text unparsed, which is why the quotes inside appear escaped.
  const std::vector<Row> rows = {
      Row("AddNotification",
          Sent<nt::Request_AddNotification>({{"UserId", kUser}, {"NotificationId", nt::Notification_Gold}, {"Data", "x"}}),
          STUB_CALL(nt::AddNotification(kUser, nt::Notification_Gold, "x", e)), "true", "false"),
      Row("GetNotifications", Sent<nt::Request>({{"UserId", kUser}}), STUB_CALL(nt::GetNotifications(kUser, e)),
          R"("[{\"Id\":1,\"Data\":\"\"}]")", R"("")"),
      Row("Subscribe", Sent<nt::Request>({{"Name", "notification_subscriber_x_8101"}}),
          STUB_CALL(nt::Subscribe("notification_subscriber_x_8101", e)), "done", "done")
          .OneWay()
          .Prefix("Subscribe"),
  };
  stubtable::RunTable({nt::kService, Encode(nt::Response{R"([{"Id":1,"Data":""}])", 1}), false}, rows);
}

TEST(PlatformStubsTest, WaterPool) {
  namespace wp = waterpool;
  using R = wp::Request;
  // IsSlots and RoomName are set here and left out in the second AddBet row, which must then send
  // false and an empty name.
  const stubtable::Fields bet{{"UserGold", 5000}, {"Amount", 100}, {"GameId", kGame}, {"IsSlots", true},
                              {"RoomName", "room1"}};
  const std::vector<Row> rows = {
      // The room name is the first text of the list.
      Row("AddBet", Sent<R>(bet), STUB_CALL(wp::AddBet(5000, 100, true, kGame, {"room1", "room2"}, e)), "done", "done")
          .OneWay(),
      // An empty list sends no room name.
      Row("AddBet", Sent<R>({{"UserGold", 10}, {"Amount", 20}, {"GameId", 55}}),
          STUB_CALL(wp::AddBet(10, 20, false, 55, {}, e)), "done", "done")
          .OneWay(),
      Row("ReducePool", Sent<R>({{"UserGold", 5000}, {"Amount", 300}, {"GameId", 50}, {"RoomName", "r"}}),
          STUB_CALL(wp::ReducePool(5000, 300, false, 50, {"r"}, e)), "done", "done")
          .OneWay(),
      Row("GetControlType", Sent<R>({{"UserGold", 5000}, {"GameId", kGame}, {"IsSlots", true}}),
          STUB_CALL(wp::GetControlType(5000, true, kGame, e)), "2", "0"),
  };
  // Only the control type is expected back, printed as 2. The neighbouring 3 and 4 would show if
  // the stub read the wrong field.
  stubtable::RunTable({wp::kService, Encode(wp::Response{"d", wp::PoolControl_Win, 3, 4})}, rows);
}

TEST(PlatformStubsTest, Game) {
  namespace gm = game;
  // Filled by position, so the order must follow the struct. The Chinese name checks that text
  // outside ASCII comes through encoding and decoding whole.
  const gm::GameInfo info{kGame, "水果", "fruit", "wss://g", gm::GameType_Gold, "1", "2", "3", 5};
  // GetGameJson and GetReviewGame get the same reply but differ after a failure: the first still
  // gives the body, the second an empty text. Both take the partner 7 before the version 120.
  const std::vector<Row> rows = {
      Row("GetGame", Sent<gm::Request_GetGame>({{"GameID", kGame}}), STUB_CALL(gm::GetGame(kGame, e)), Render(info),
          "none")
          .WithReply(Encode(gm::Response_GetGame{info})),
      // After a failure: what the failed reply carried.
      Row("GetGameJson",
          Sent<gm::Request_GetGameJson>(
              {{"UserId", kUser}, {"UserIp", "10.1.2.3"}, {"PartnerId", 7}, {"VersionCode", 120}}),
          STUB_CALL(gm::GetGameJson(kUser, "10.1.2.3", 7, 120, e)), R"("[1,2]")", R"("[1,2]")"),
      Row("GamePolling", Sent<gm::Request_GamePolling>({{"Addr", "wss://1.2.3.4:8101"}, {"Players", 12}}),
          STUB_CALL(gm::GamePolling("wss://1.2.3.4:8101", 12, e)), "done", "done"),
      Row("GetReviewGame",
          Sent<gm::Request_IsInReview>({{"UserIp", "10.1.2.3"}, {"VersionCode", 120}, {"PartnerId", 7}}),
          STUB_CALL(gm::GetReviewGame("10.1.2.3", 7, 120, e)), R"("[1,2]")", R"("")"),
  };
  stubtable::RunTable({gm::kService, Encode(gm::Response{"[1,2]"})}, rows);
}

TEST(PlatformStubsTest, SlotsService) {
  namespace ss = slotsservice;
  using R = ss::Request;
  // Spin takes the amount before the chip flag. Its failure result replaces all three parts, with
  // "server error" as the text.
  const std::vector<Row> rows = {
      Row("GetSlotsConfig", Sent<R>({{"GameName", "fruit"}, {"UserId", kUser}}),
          STUB_CALL(ss::GetSlotsConfig("fruit", kUser, e)), R"("win")", R"("")"),
      Row("Spin",
          Sent<R>({{"GameName", "fruit"}, {"UserId", kUser}, {"IsChip", true}, {"Amount", 500}, {"Extra", "x"}}),
          STUB_CALL(ss::Spin("fruit", kUser, 500, true, "x", e)), R"(true | 1500 | "win")",
          R"(false | 0 | "server error")"),
  };
  // GetSlotsConfig gives just the text of this reply, Spin gives all three values with the text
  // last.
  stubtable::RunTable({ss::kService, Encode(ss::Response{"win", true, 1500})}, rows);
}

// Covers two outcomes the tables do not reach: a broken connection for GetGameJson, and an answer
// whose code is neither success nor a transport failure.
TEST(PlatformStubsTest, EdgeCases) {
  auto& h = testkit::ServiceHarness::Get();

  // GetGameJson gives "" after a failure without a body.
  h.Register(game::kService);
  // The connection is cut, so there is no body to hand on, unlike the failed reply in the table
  // above.
  h.Host().Script(game::kService, "GetGameJson", FakeRpcHost::DropConnection());
  // Both calls below use this one object. The first leaves an error in it, so the later check that
  // it is empty also requires the second call to clear it.
  Error status;
  EXPECT_EQ(testkit::Await(game::GetGameJson(1, "10.0.0.1", 2, 3, &status)), "");
  EXPECT_TRUE(status);

  // AddNotification is true only for RetCode 1; any other answer is a call that worked.
  h.Register(notification::kService);
  // Code 2 arrives in a well-formed reply, so the call succeeds while the result is false.
  h.Host().Reply(notification::kService, "AddNotification", Encode(notification::Response{"", 2}));
  EXPECT_FALSE(testkit::Await(notification::AddNotification(7, notification::Notification_Chip, "", &status)));
  EXPECT_FALSE(status);
  // The client must still be in the pool, because an unwelcome answer is no reason to drop a
  // working connection.
  EXPECT_NE(rpc::GetClientPool().Peek(notification::kService), nullptr);
}

}  // namespace platform_stubs_test
}  // namespace tidedeck::micros
