// The stubs of the six platform services as one table: method, request fields as the fake
// host decoded them, result on success, failure value and log line, one-way flag.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/micros/dbengine/dbengine.h"
#include "backend/micros/game/game.h"
#include "backend/micros/notification/notification.h"
#include "backend/micros/platformconfig/platformconfig.h"
#include "backend/micros/slotsservice/slotsservice.h"
#include "backend/micros/waterpool/waterpool.h"
#include "backend/rpc/clientpool.h"
#include "base/codec/msgpack.h"
#include "base/utils/gofmt.h"
#include "testkit/await.h"
#include "testkit/log_capture.h"
#include "testkit/service_harness.h"
#include "testkit/wait.h"

namespace tidedeck::micros {
namespace {

namespace asio = boost::asio;
using testkit::FakeRpcHost;

struct StubCase {
  std::string service, method;
  bool oneway = false;
  std::string reply;  // body the host answers with (request-reply stubs)
  // Calls the stub; its result as text.
  std::function<asio::awaitable<std::string>(Error*)> invoke;
  // The last request of the method, decoded into its record and printed with %+v.
  std::function<std::string(const FakeRpcHost::Call&)> decode;
  std::string want_request, want_result, want_failure, prefix;
};

template <class Req>
std::string Fields(const FakeRpcHost::Call& c) {
  return gofmt::Sprintf("%+v", c.Decode<Req>());
}

std::vector<StubCase> Cases() {
  namespace pc = platformconfig;
  namespace db = dbengine;
  namespace nt = notification;
  namespace wp = waterpool;
  namespace gm = game;
  namespace ss = slotsservice;
  using codec::msgpack::Encode;

  db::ResponseRs rows;
  rows.Data = db::Rows{{codec::Value(std::int64_t{7}), codec::Value("a")}};
  gm::Response_GetGame game;
  game.Info = gm::GameInfo{87, "水果", "fruit", "", gm::GameType_Gold, "1", "2", "3", 5};

  return {
      {pc::kService, "GetConfig", false, Encode(pc::Response{"{}", std::nullopt}),
       [](Error* e) -> asio::awaitable<std::string> { co_return co_await pc::GetConfig("hall_config", e); },
       Fields<pc::Request>, "{Name:hall_config Value:}", "{}", "", "platformconfig"},
      {pc::kService, "SetConfig", true, "",
       [](Error* e) -> asio::awaitable<std::string> {
         co_await pc::SetConfig("hall_config", R"({"a":1})", e);
         co_return std::string();
       },
       Fields<pc::Request>, R"({Name:hall_config Value:{"a":1}})", "", "", "platformconfig"},
      {db::kService, "Execute", false, Encode(db::Response{"[[1]]"}),
       [](Error* e) -> asio::awaitable<std::string> { co_return co_await db::Execute("call p(1)", e); },
       Fields<db::Request>, "{Name:call p(1)}", "[[1]]", "", "dbengine"},
      {db::kService, "ExecuteRs", false, Encode(rows),
       [](Error* e) -> asio::awaitable<std::string> {
         auto r = co_await db::ExecuteRs("call q()", e);
         // The integer keeps its 64-bit wire type.
         co_return gofmt::Sprintf("%v %v", r, !r.empty() && r[0][0].GetInt64() == 7);
       },
       Fields<db::Request>, "{Name:call q()}", "[[7 a]] true", "[] false", "dbengine"},
      {nt::kService, "AddNotification", false, Encode(nt::Response{"", 1}),
       [](Error* e) -> asio::awaitable<std::string> {
         co_return gofmt::Sprintf("%v", co_await nt::AddNotification(42, nt::Notification_Gold, "x", e));
       },
       Fields<nt::Request_AddNotification>, "{UserId:42 NotificationId:1 Data:x}", "true", "false", "notification"},
      {nt::kService, "GetNotifications", false, Encode(nt::Response{R"([{"Id":1,"Data":""}])", 1}),
       [](Error* e) -> asio::awaitable<std::string> { co_return co_await nt::GetNotifications(42, e); },
       Fields<nt::Request>, "{Name: UserId:42}", R"([{"Id":1,"Data":""}])", "", "notification"},
      {nt::kService, "Subscribe", true, "",
       [](Error* e) -> asio::awaitable<std::string> {
         co_await nt::Subscribe("notification_subscriber_x_8101", e);
         co_return std::string();
       },
       Fields<nt::Request>, "{Name:notification_subscriber_x_8101 UserId:0}", "", "", "Subscribe"},
      {wp::kService, "AddBet", true, "",
       [](Error* e) -> asio::awaitable<std::string> {
         std::vector<std::string> rooms = {"room1", "room2"};
         co_await wp::AddBet(5000, 100, true, 87, std::move(rooms), e);
         co_return std::string();
       },
       Fields<wp::Request>, "{Name: UserGold:5000 Amount:100 GameId:87 IsSlots:true RoomName:room1}", "", "",
       "waterpool.AddBet"},
      {wp::kService, "ReducePool", true, "",
       [](Error* e) -> asio::awaitable<std::string> {
         std::vector<std::string> rooms = {"r"};
         co_await wp::ReducePool(5000, 300, false, 50, std::move(rooms), e);
         co_return std::string();
       },
       Fields<wp::Request>, "{Name: UserGold:5000 Amount:300 GameId:50 IsSlots:false RoomName:r}", "", "",
       "waterpool.ReducePool"},
      {wp::kService, "GetControlType", false, Encode(wp::Response{"", wp::PoolControl_Win, 3, 4}),
       [](Error* e) -> asio::awaitable<std::string> {
         co_return gofmt::Sprintf("%v", co_await wp::GetControlType(5000, true, 87, e));
       },
       Fields<wp::Request>, "{Name: UserGold:5000 Amount:0 GameId:87 IsSlots:true RoomName:}", "2", "0",
       "waterpool.GetControlType"},
      {gm::kService, "GetGame", false, Encode(game),
       [](Error* e) -> asio::awaitable<std::string> { co_return gofmt::Sprintf("%+v", co_await gm::GetGame(87, e)); },
       Fields<gm::Request_GetGame>, "{GameID:87}",
       "{GameID:87 ChineseName:水果 EnglishName:fruit ServerAddr: GameType:1 DisplaySort:1 GoldSort:2 ChipSort:3 "
       "NeedLevel:5}",
       "<nil>", "game.GetGame"},
      {gm::kService, "GetGameJson", false, Encode(gm::Response{"[1,2]"}),
       [](Error* e) -> asio::awaitable<std::string> { co_return co_await gm::GetGameJson(42, "10.1.2.3", 7, 120, e); },
       Fields<gm::Request_GetGameJson>, "{UserId:42 UserIp:10.1.2.3 PartnerId:7 VersionCode:120}", "[1,2]", "",
       "game.GetGameJson"},
      {gm::kService, "GamePolling", false, Encode(gm::Response{"ignored"}),
       [](Error* e) -> asio::awaitable<std::string> {
         co_await gm::GamePolling("wss://1.2.3.4:8101", 12, e);
         co_return std::string();
       },
       Fields<gm::Request_GamePolling>, "{Addr:wss://1.2.3.4:8101 Players:12}", "", "", "game.GamePolling"},
      {gm::kService, "GetReviewGame", false, Encode(gm::Response{"review"}),
       [](Error* e) -> asio::awaitable<std::string> { co_return co_await gm::GetReviewGame("10.1.2.3", 7, 120, e); },
       Fields<gm::Request_IsInReview>, "{UserIp:10.1.2.3 VersionCode:120 PartnerId:7}", "review", "",
       "game.GetReviewGame"},
      {ss::kService, "GetSlotsConfig", false, Encode(ss::Response{"cfg", true, 0}),
       [](Error* e) -> asio::awaitable<std::string> { co_return co_await ss::GetSlotsConfig("fruit", 42, e); },
       Fields<ss::Request>, "{GameName:fruit UserId:42 IsChip:false Amount:0 Extra:}", "cfg", "",
       "slotsservice.GetSlotsConfig"},
      {ss::kService, "Spin", false, Encode(ss::Response{"win", true, 1500}),
       [](Error* e) -> asio::awaitable<std::string> {
         auto [ok, amount, data] = co_await ss::Spin("fruit", 42, 500, true, "x", e);
         co_return gofmt::Sprintf("%v %v %v", ok, amount, data);
       },
       Fields<ss::Request>, "{GameName:fruit UserId:42 IsChip:true Amount:500 Extra:x}", "true 1500 win",
       "false 0 server error", "slotsservice.Spin"},
  };
}

std::vector<FakeRpcHost::Call> CallsOf(const std::string& service, const std::string& method) {
  std::vector<FakeRpcHost::Call> out;
  for (auto& c : testkit::ServiceHarness::Get().Host().Calls())
    if (c.service == service && c.method == method) out.push_back(std::move(c));
  return out;
}

TEST(PlatformStubsTest, AllStubsOfTheSixServices) {
  auto& h = testkit::ServiceHarness::Get();
  const auto cases = Cases();
  ASSERT_EQ(cases.size(), 16u);
  for (const auto& c : cases) {
    h.Register(c.service);
    if (!c.oneway) h.Host().Reply(c.service, c.method, c.reply);
    else h.Host().Reply(c.service, c.method, "");
  }

  // Success: request fields, one-way flag and result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + "." + c.method);
    const std::size_t before = CallsOf(c.service, c.method).size();
    Error status(std::string("unset"));
    EXPECT_EQ(testkit::Await(c.invoke(&status)), c.want_result);
    EXPECT_FALSE(status) << status.Message();
    ASSERT_TRUE(testkit::Eventually([&] { return CallsOf(c.service, c.method).size() > before; }));
    auto call = CallsOf(c.service, c.method).back();
    EXPECT_EQ(call.oneway, c.oneway);
    EXPECT_EQ(c.decode(call), c.want_request);
  }

  // A failed request-reply call: the failure value, the debug line with the stub's prefix,
  // the call's error for the caller, and the pooled client dropped (the next row's call
  // makes a new one).
  for (const auto& c : cases) {
    if (c.oneway) continue;
    SCOPED_TRACE(c.service + "." + c.method);
    testkit::LogCapture logs;
    h.Host().Script(c.service, c.method, FakeRpcHost::ErrorStatus("boom"));
    Error status;
    EXPECT_EQ(testkit::Await(c.invoke(&status)), c.want_failure);
    EXPECT_EQ(status.Message(), "boom");
    EXPECT_EQ(logs.Count(c.prefix + " failed to call: boom"), 1);
    EXPECT_EQ(rpc::GetClientPool().Peek(c.service), nullptr);
  }

  // A one-way call fails only when its frame cannot be sent: here the service has no server.
  for (const auto& c : cases) {
    if (!c.oneway) continue;
    SCOPED_TRACE(c.service + "." + c.method);
    h.Unregister(c.service);
    testkit::LogCapture logs;
    Error status;
    ASSERT_TRUE(testkit::Eventually([&] {
      EXPECT_EQ(testkit::Await(c.invoke(&status)), c.want_failure);
      return bool(status);
    }));
    EXPECT_EQ(logs.Count(c.prefix + " failed to call: " + status.Message()), 1);
    EXPECT_EQ(rpc::GetClientPool().Peek(c.service), nullptr);
    h.Register(c.service);
    ASSERT_TRUE(testkit::Eventually([&] {
      testkit::Await(c.invoke(&status));
      return !status;
    }));
  }
}

TEST(PlatformStubsTest, EdgeCases) {
  auto& h = testkit::ServiceHarness::Get();

  // AddBet with an empty list sends RoomName "" in a one-way frame.
  h.Register(waterpool::kService);
  h.Host().Reply(waterpool::kService, "AddBet", "");
  const std::size_t bets = CallsOf(waterpool::kService, "AddBet").size();
  testkit::Await(waterpool::AddBet(10, 20, false, 55, {}));
  ASSERT_TRUE(testkit::Eventually([&] { return CallsOf(waterpool::kService, "AddBet").size() > bets; }));
  auto bet = CallsOf(waterpool::kService, "AddBet").back();
  EXPECT_TRUE(bet.oneway);
  EXPECT_EQ(Fields<waterpool::Request>(bet), "{Name: UserGold:10 Amount:20 GameId:55 IsSlots:false RoomName:}");

  // GetGameJson gives the payload of an error-status reply that carried a body.
  h.Register(game::kService);
  testkit::LogCapture logs;
  h.Host().Script(game::kService, "GetGameJson",
                  FakeRpcHost::ErrorStatus("busy", codec::msgpack::Encode(game::Response{"[partial]"})));
  Error status;
  EXPECT_EQ(testkit::Await(game::GetGameJson(1, "10.0.0.1", 2, 3, &status)), "[partial]");
  EXPECT_EQ(status.Message(), "busy");
  EXPECT_EQ(logs.Count("game.GetGameJson failed to call: busy"), 1);

  // AddNotification is true only for RetCode 1; any other answer is a call that worked.
  h.Register(notification::kService);
  h.Host().Reply(notification::kService, "AddNotification", codec::msgpack::Encode(notification::Response{"", 2}));
  EXPECT_FALSE(testkit::Await(notification::AddNotification(7, notification::Notification_Chip, "", &status)));
  EXPECT_FALSE(status);
  EXPECT_NE(rpc::GetClientPool().Peek(notification::kService), nullptr);
}

}  // namespace
}  // namespace tidedeck::micros
