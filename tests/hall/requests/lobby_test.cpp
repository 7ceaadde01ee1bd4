// The lobby requests against the fake game, slots and audio-room services, the fake core
// service, and a real Redis holding the room registrations of table-game servers.

#include <algorithm>
#include <memory>
#include <tuple>

#include "backend/micros/audioroom/audioroom.h"
#include "backend/micros/game/game.h"
#include "backend/micros/slotsservice/slotsservice.h"
#include "base/redis/redis.h"
#include "hall/handler_table.h"
#include "hall/protocol/lobby.h"
#include "hall/shared_redis.h"
#include "testkit/log_capture.h"
#include "testkit/redis_server.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::HandlerTable;
using handlertable::Resp;
using handlertable::Row;
using handlertable::Session;
namespace game = micros::game;
namespace slotsservice = micros::slotsservice;
namespace audioroom = micros::audioroom;

// The program's one Redis, emptied before each test.
class LobbyTable : public HandlerTable {
 protected:
  void SetUp() override { Redis({"FLUSHALL"}); }
  static void Redis(const std::vector<std::string>& args) { SharedRedis().Command(args); }
  // Sets keys and values before a row.
  static auto Keys(std::vector<std::pair<std::string, std::string>> kv) {
    return [kv](HandlerTable&) {
      Redis({"FLUSHALL"});
      for (const auto& [k, v] : kv) Redis({"SET", k, v});
    };
  }
};

game::Response GameData(std::string data) { return game::Response{std::move(data)}; }

// The room list of a reply, sorted by name (Redis lists keys in no fixed order).
std::vector<std::tuple<std::string, std::string, std::string>> Rooms(const std::string& text) {
  std::vector<protocol::gameRoom> rooms;
  EXPECT_FALSE(codec::json::Unmarshal(text, rooms)) << text;
  std::vector<std::tuple<std::string, std::string, std::string>> out;
  for (const auto& r : rooms) out.emplace_back(r.Name, r.Online, r.PrizePool);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(LobbyTable, Rows) {
  Run({
      Row("getGameList", "")
          .Rpc("game", "GetGameJson", R"({"UserId":101,"UserIp":"127.0.0.1","PartnerId":0,"VersionCode":0})",
               GameData(R"([{"GameID":5}])"))
          .Replies(R"([{"GameID":5}])"),
      Row("getGameList", "").RpcDrops("game", "GetGameJson", "{}").Replies(""),

      // A gold hall of version 12: "Addr12" and "Online12"; other versions, chip rooms and other
      // games are not listed, and a room without an online count has an empty one.
      Row("getGameRooms", "poker")
          .Before(Keys({{"poker:Addr12:10.0.0.1:7001", "Poker 1"},
                        {"poker:Online12:10.0.0.1:7001", "17"},
                        {"poker:Addr1:10.0.0.1:7002", "old version"},
                        {"poker:ChipAddr:10.0.0.1:7003", "chip room"},
                        {"pokerx:Addr12:10.0.0.1:7004", "other game"}}))
          .Replies(R"([{"Name":"Poker 1","Online":"17","PrizePool":""}])"),
      Row("getTovrileRooms", "ignored")
          .Before(Keys({{"tovrile:Addr12:a", "T<1>"}, {"poker:Addr12:b", "Poker"}}))
          .Replies(R"([{"Name":"T\u003c1\u003e","Online":"","PrizePool":""}])"),
      // The game code is literal: "*" lists only keys that begin with an asterisk.
      Row("getGameRooms", "*")
          .Before(Keys({{"*:Addr12:a", "Star"}, {"poker:Addr12:b", "Poker"}}))
          .Replies(R"([{"Name":"Star","Online":"","PrizePool":""}])"),
      Row("getGameRooms", "p?ker").Before(Keys({{"poker:Addr12:b", "Poker"}})).Replies(""),
      Row("getGameRooms", "").Before(Keys({})).Replies(""),

      Row("getMyGameStatus", "")
          .Before(Keys({{"UserGameStatus:UserID:101:", R"({"GameId":5,"Room":"r1"})"}}))
          .Replies(R"({"GameId":5,"Room":"r1"})"),
      Row("getMyGameStatus", "").Before(Keys({})).Replies(""),

      Row("getSlotScore", "").Core("GetSlotScore", R"({"UserId":101})", Resp(250)).Replies("250"),
      Row("getSlotScore", "").CoreFails("GetSlotScore", R"({"UserId":101})").Replies("0"),
      // The list whatever RetCode says.
      Row("getSlotScoreExchange", "")
          .Core("GetSlotScoreExchangeList", "", Resp(0, R"([{"Id":1}])"))
          .Replies(R"([{"Id":1}])")
          .Logs(R"([D]getSlotScoreExchange list == [{"Id":1}])"),
      Row("slotScoreExchange", "12")
          .Core("SlotScoreExchange", R"({"UserId":101,"Param":12})", Resp(1))
          .Replies("success"),
      Row("slotScoreExchange", "12")
          .Core("SlotScoreExchange", R"({"Param":12})", Resp(3))
          .Replies("failed")
          .Logs("[D]user.slotScoreExchange failed [101]"),
      Row("slotScoreExchange", "12a")
          .NoCall("SlotScoreExchange")
          .NoReply()
          .Logs("[R]user.slotScoreExchange invalid argument [101] 12a"),
      Row("getSlotScoreExchangeHistory", "")
          .Core("GetSlotScoreExchangeHistory", R"({"UserId":101})", Resp(1, "[h]"))
          .Replies("[h]"),

      // The remote slots service: the session's user id, never the request's.
      Row("doSlotsServiceSpin", R"({"gamename":"fruit","UserId":999,"IsChip":true,"Amount":50,"Extra":"x"})")
          .Rpc("slotsservice", "Spin", R"({"GameName":"fruit","UserId":101,"IsChip":true,"Amount":50,"Extra":"x"})",
               slotsservice::Response{.Data = "reels", .Success = false, .Amount = 9})
          .Replies("reels"),
      Row("doSlotsServiceSpin", R"({"GameName":"fruit"})")
          .RpcDrops("slotsservice", "Spin", R"({"GameName":"fruit"})")
          .Replies("server error"),
      Row("doSlotsServiceSpin", "{").NoRpc("slotsservice", "Spin").Replies("invalid argument"),
      Row("getSlotsServiceConfig", "fruit")
          .Rpc("slotsservice", "GetSlotsConfig", R"({"GameName":"fruit","UserId":101})",
               slotsservice::Response{.Data = R"({"Lines":9})"})
          .Replies(R"({"Lines":9})"),
      Row("getSlotsServiceConfig", "fruit").RpcDrops("slotsservice", "GetSlotsConfig", "{}").Replies(""),
      Row("resetSlotsService", "")
          .NoRpc("slotsservice", "Spin")
          .NoRpc("slotsservice", "GetSlotsConfig")
          .NoReply()
          .Logs("[R]user.onSlotsServiceMsg unhandled msg resetSlotsService"),

      // The audio-room family: the name is the service's message, the answer comes back under it.
      Row("enterAudioRoomSeat", "room 5")
          .Rpc("audioroom", "OnAudioRoomMsg", R"({"UserId":101,"Msg":"enterAudioRoomSeat","Data":"room 5"})",
               audioroom::Response{"seated"})
          .Replies("seated"),
      Row("AudioRoom", "").Rpc("audioroom", "OnAudioRoomMsg", R"({"Msg":"AudioRoom"})", audioroom::Response{}).Replies(""),
      Row("leaveAudioRoom", "x").RpcDrops("audioroom", "OnAudioRoomMsg", R"({"Msg":"leaveAudioRoom"})").Replies(""),
  });
}

// Room registrations of two table-game servers; names holding a quote and a backslash stay
// valid JSON, and each count is read under the room's key with the online key in its place.
TEST_F(LobbyTable, RoomsOfTwoServers) {
  Redis({"SET", "tovrile:Addr12:10.0.0.1:7001", "Lagoon \"A\""});
  Redis({"SET", "tovrile:Online12:10.0.0.1:7001", "12"});
  Redis({"SET", "tovrile:Addr12:10.0.0.2:7001", R"(Reef\2)"});
  Redis({"SET", "tovrile:Online12:10.0.0.2:7001", "3"});
  Redis({"SET", "tovrile:Addr12:10.0.0.2:7002", "Shoal"});
  Run({});
  player().Send("getTovrileRooms", "");
  const auto reply = player().Next("getTovrileRooms");
  ASSERT_TRUE(reply.has_value());
  using R = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(Rooms(*reply), (std::vector<R>{{"Lagoon \"A\"", "12", ""}, {R"(Reef\2)", "3", ""}, {"Shoal", "", ""}}));
}

// A chip room lists "ChipAddr" registrations and reads "ChipOnline" counts, whatever the version.
TEST_F(LobbyTable, ChipRoomRegistrations) {
  Run({Row("getGameRooms", "tovrile")
           .Before(Keys({{"tovrile:ChipAddr:10.0.0.3:7001", "Chip A"},
                         {"tovrile:ChipOnline:10.0.0.3:7001", "40"},
                         {"tovrile:Addr12:10.0.0.3:7002", "gold room"}}))
           .Replies(R"([{"Name":"Chip A","Online":"40","PrizePool":""}])")},
      Session{.chipRoom = 1});
}

// "gameRequest" before login: the review game for the client, then the login settings; Data
// that does not decode gets the empty text and the login settings all the same.
class GameRequestTest : public HallFixture {};

TEST_F(GameRequestTest, ServedBeforeLoginAndFollowedByLoginConfig) {
  auto hall = *config::GetHallConfig();
  hall.LoginConfig = 7;
  config::SetHallConfig(hall);
  harness_.Host().Reply("game", "GetReviewGame", codec::msgpack::Encode(GameData("review-fishing")));
  StartHall();
  Player& p = Connect();
  testkit::LogCapture logs;

  p.Send("gameRequest", R"({"partnerid":3,"VersionCode":20,"GameName":"x"})");
  EXPECT_EQ(p.Next("gameRequest"), "review-fishing");
  EXPECT_EQ(p.Next("loginconfig"), "7");
  ASSERT_TRUE(WaitForCalls("game", "GetReviewGame", 1));
  game::Request_IsInReview sent;
  ASSERT_FALSE(codec::msgpack::Decode(Calls("game", "GetReviewGame").at(0).body, sent));
  EXPECT_EQ(std::tie(sent.UserIp, sent.PartnerId, sent.VersionCode), std::make_tuple("127.0.0.1", 3, 20));

  p.Send("gameRequest", R"({"Password":"hunter2")");
  EXPECT_EQ(p.Next("gameRequest"), "");
  EXPECT_EQ(p.Next("loginconfig"), "7");
  EXPECT_EQ(Calls("game", "GetReviewGame").size(), 1u);
  EXPECT_TRUE(logs.WaitFor(R"([R]gameRequest Unmarshal data failed {"Password":"")", 1));
  EXPECT_EQ(logs.Count("hunter2"), 0);

  std::vector<std::string> names;
  for (const auto& m : p.got) names.push_back(m.Msg);
  EXPECT_EQ(names, (std::vector<std::string>{"gameRequest", "loginconfig", "gameRequest", "loginconfig"}));
}

}  // namespace
}  // namespace tidedeck::gatesink
