// The private-room requests against the fake private-room service and the fake partner platform.

#include "backend/micros/privateroom/privateroom.h"
#include "hall/handler_table.h"
#include "testkit/http_peers.h"

namespace tidedeck::gatesink {
namespace private_rooms_test {

using handlertable::Row;
namespace room = micros::privateroom;

const char* kService = room::kService;

// For requests that reply the service's Data as it stands; the room number and error text keep
// their defaults.
room::Response Text(std::string data) {
  room::Response r;
  r.Data = std::move(data);
  return r;
}
// For createPrivateRoom, which replies these two fields as RoomNo and ErrMsg. The text goes in
// unescaped, so the escaping seen in the reply is the handler's work.
room::Response Created(std::int64_t roomNo, std::string text) {
  room::Response r;
  r.RoomNo = roomNo;
  r.ErrorMsg = std::move(text);
  return r;
}
// Sets the switch for private rooms, a different field from the one that governs matches. The
// value is captured by copy, so the function can outlive this call.
auto GuestsClosed(std::int64_t v) {
  return [v](config::HallConfig& h) { h.GuestPriveRoomClose = v; };
}

// Adds a fake partner platform to the table and a session that points the server at it. Tests must
// hand session_ to Run, since Run does not receive it otherwise.
class PrivateRoomsTable : public handlertable::HandlerTable {
 protected:
  // Declared before session_, whose hook asks it for its address: it is built first and destroyed
  // last. Each test has its own, so broadcasts from one test are not counted in another.
  testkit::FakePartnerPlatform partner_;
  // The hook captures this, so the session must not be used beyond the life of the fixture.
  handlertable::Session session_{.server = [this](config::Server& s) {
    s.PartnerApiBase = partner_.Url();
    // Rows expects this same address as the GameIcon of the announcement, so the two have to
    // change together.
    s.ChatRoomGameIcon = "http://icons.test/hall.png";
  }};
};

TEST_F(PrivateRoomsTable, Rows) {
  // A number that does not convert is handled in three ways. enterPrivateRoom replies "invalid
  // argument" with an [R] line; leaving, the room info and the room call log a [D] line and reply
  // nothing; the rules and the rooms by game log it and carry on with GameId 0. In creation,
  // GameRule is sent as RuleName and PlayTime as PlayTimeout, and RoomType is filled in without
  // being in the Data. A seat can be chosen: "1234,2" asks for chair 2, while "1234,x" falls back
  // to -1.
  Run(
      {
          // The service's text goes into the template escaped, so the reply stays JSON.
          Row("createPrivateRoom",
              R"({"GameId":5,"GameRule":"r1","Target":3,"UserCount":4,"PlayTime":30,"Fee":10,"Prize":90,"IsPublic":true,"ExtraInfo":"x","ChatRoomId":77})")
              .Rpc(kService, "CreatePrivateRoomByUser",
                   R"({"UserId":101,"GameId":5,"RuleName":"r1","Target":3,"UserCount":4,"Fee":10,"Prize":90,"PlayTimeout":30,"RoomType":"PrivateRoom","IsPublic":true,"ExtraInfo":"x","DovrixUid":0})",
                   Created(4321, R"(say "hi" \o/)"))
              .Replies(R"({"RoomNo":4321,"ErrMsg":"say \"hi\" \\o/"})"),
          // A failed call: room 0 and the stub's text.
          Row("createPrivateRoom", R"({"GameId":5,"ChatRoomId":78})")
              .RpcDrops(kService, "CreatePrivateRoomByUser", R"({"GameId":5})")
              .Replies(R"({"RoomNo":0,"ErrMsg":"server error"})"),
          Row("createPrivateRoom", "{")
              .NoRpc(kService, "CreatePrivateRoomByUser")
              .Replies("user.createPrivateRoom unmarshal data fail unexpected end of JSON input")
              .Logs("[R]user.createPrivateRoom unmarshal data fail"),
          // The room number, then an optional chair: any chair (-1) without a readable one.
          Row("enterPrivateRoom", "1234")
              .Rpc(kService, "UserRequestSit",
                   R"({"RoomNo":1234,"UserId":101,"NickName":"p101","FaceId":0,"FaceUrl":"","ChairId":-1,"Score":0,"BaseScore":0,"SetCount":0,"DovrixUid":0})",
                   Text("sat"))
              .Replies("sat"),
          Row("enterPrivateRoom", "1234,2")
              .Rpc(kService, "UserRequestSit", R"({"RoomNo":1234,"ChairId":2})", Text("sat 2"))
              .Replies("sat 2"),
          Row("enterPrivateRoom", "1234,x")
              .Rpc(kService, "UserRequestSit", R"({"RoomNo":1234,"ChairId":-1})", Text("sat"))
              .Replies("sat"),
          Row("enterPrivateRoom", "1234")
              .RpcDrops(kService, "UserRequestSit", R"({"RoomNo":1234})")
              .Replies("server error"),
          Row("enterPrivateRoom", "x")
              .NoRpc(kService, "UserRequestSit")
              .Replies("invalid argument")
              .Logs(R"([R]gatesink.enterPrivateRoom strconv.Atoi: parsing "x": invalid syntax)"),
          // Rooms and histories: the service's text; an empty one also logs its line.
          Row("leavePrivateRoom", "55").Rpc(kService, "UserLeave", R"({"RoomNo":55,"UserId":101})", room::Response{}).NoReply(),
          Row("leavePrivateRoom", "5x")
              .NoRpc(kService, "UserLeave")
              .NoReply()
              .Logs(R"([D]gatesink.leavePrivateRoom strconv.Atoi: parsing "5x": invalid syntax 5x)"),
          Row("getMyPrivateRooms", "").Rpc(kService, "GetUserRooms", R"({"UserId":101})", Text("[1,2]")).Replies("[1,2]"),
          Row("getPrivateRoomRules", "5").Rpc(kService, "GetPrivateRoomRules", R"({"GameId":5})", Text("rules")).Replies("rules"),
          Row("getPrivateRoomRules", "five")
              .Rpc(kService, "GetPrivateRoomRules", R"({"GameId":0})", Text(""))
              .Replies("")
              .Logs(R"([D]gatesink.getPrivateRoomRules strconv.Atoi: parsing "five": invalid syntax)")
              .Logs("[D]user.getPrivateRoomRules failed "),
          Row("getPrivateRoomInfo", "9").Rpc(kService, "GetPrivateRoomInfo", R"({"RoomNo":9})", Text("info")).Replies("info"),
          Row("getPrivateRoomInfo", "nine")
              .NoRpc(kService, "GetPrivateRoomInfo")
              .NoReply()
              .Logs(R"([D]gatesink.getPrivateRoomInfo strconv.Atoi: parsing "nine": invalid syntax)"),
          Row("getPrivateRoomHistory", "")
              .RpcDrops(kService, "GetHistory", R"({"UserId":101})")
              .Replies("")
              .Logs("[D]user.getPrivateRoomHistory failed "),
          Row("getPlayingPrivateRoom", "").Rpc(kService, "GetPlayingRoomNo", R"({"UserId":101})", Text("12")).Replies("12"),
          Row("getPrivateRoomsByGameId", "7")
              .Rpc(kService, "GetPrivateRoomsByGameId", R"({"GameId":7,"UserId":101})", Text("[]"))
              .Replies("[]"),
          Row("getPrivateRoomsByGameId", "")
              .Rpc(kService, "GetPrivateRoomsByGameId", R"({"GameId":0,"UserId":101})", Text("[]"))
              .Replies("[]")
              .Logs(R"([D]gatesink.getPrivateRoomsByGameId strconv.Atoi: parsing "": invalid syntax)"),
          Row("subscribePrivateRoomStatus", "")
              .Rpc(kService, "UserSubscribeRoomStatus", R"({"UserId":101})", room::Response{})
              .NoReply(),
          Row("desubscribePrivateRoomStatus", "")
              .Rpc(kService, "UserDesubscribeRoomStatus", R"({"UserId":101})", room::Response{})
              .NoReply(),
          Row("getPrivateRoomCallList", "").Rpc(kService, "GetCallList", "{}", Text("calls")).Replies("calls"),
          Row("PrivateRoomCallForUser", "31")
              .Rpc(kService, "PrivateRoomCall", R"({"UserId":101,"RoomNo":31})", room::Response{})
              .NoReply(),
          Row("PrivateRoomCallForUser", "x")
              .NoRpc(kService, "PrivateRoomCall")
              .NoReply()
              .Logs(R"([D]gatesink.privateRoomCallForUser strconv.Atoi: parsing "x": invalid syntax)"),
          // Other names of the family are dropped without a line.
          Row("noSuchPrivateRoom", "").NoReply().LogsNothingWith("unhandled"),
      },
      session_);

  // Both creations were announced in the player's chat room, the failed one with room 0.
  ASSERT_TRUE(testkit::Eventually([&] { return partner_.Broadcasts().size() == 2; }));
  // Taken once both have arrived, as the announcements may reach the platform after the replies.
  // The size check above also guards the two indexes. The third creation row, whose Data is "{",
  // must announce nothing, or the count would not be 2.
  const auto b = partner_.Broadcasts();
  // The ChatRoomId of the first creation row; it goes to the platform and is not listed in the
  // call expected by the room service.
  EXPECT_EQ(b[0].RoomId, 77);
  EXPECT_EQ(b[0].BroadcastType, 1);
  // The number the service gave the new room, the same one the player gets as RoomNo.
  EXPECT_EQ(b[0].GameChatRoomId, 4321);
  EXPECT_EQ(b[0].GameIcon, "http://icons.test/hall.png");
  // From the dropped creation, which comes second because its row does.
  EXPECT_EQ(b[1].RoomId, 78);
  EXPECT_EQ(b[1].GameChatRoomId, 0);
}

// Guests may create and enter rooms only while GuestPriveRoomClose is 0 or below; the room
// number is read before the guest check.
TEST_F(PrivateRoomsTable, GuestRule) {
  // Changes the fixture's session instead of making a new one, so the server settings that lead to
  // the fake platform stay in force.
  session_.guest = true;
  // The two enterPrivateRoom rows with the switch at 1 differ just in their Data: "1234" meets the
  // guest refusal, "x" fails earlier on the number. With the switch at 0 the same guest is seated.
  // Listing one's own rooms is not restricted, so getMyPrivateRooms reaches the service even at 1.
  Run(
      {
          Row("enterPrivateRoom", "1234").Hall(GuestsClosed(1)).NoRpc(kService, "UserRequestSit").Replies("not for guest users"),
          Row("enterPrivateRoom", "x").Hall(GuestsClosed(1)).NoRpc(kService, "UserRequestSit").Replies("invalid argument"),
          Row("createPrivateRoom", R"({"GameId":5})")
              .Hall(GuestsClosed(1))
              .NoRpc(kService, "CreatePrivateRoomByUser")
              .Replies("not for guest users"),
          Row("enterPrivateRoom", "1234")
              .Hall(GuestsClosed(0))
              .Rpc(kService, "UserRequestSit", R"({"RoomNo":1234})", Text("sat"))
              .Replies("sat"),
          Row("getMyPrivateRooms", "")
              .Hall(GuestsClosed(1))
              .Rpc(kService, "GetUserRooms", R"({"UserId":101})", Text("[]"))
              .Replies("[]"),
      },
      session_);
}

// A partner platform that fails leaves the reply as it is.
TEST_F(PrivateRoomsTable, FailingPartnerPlatform) {
  // Must come before Run, so that the announcement made during the row already meets the 500.
  partner_.ScriptAll(testkit::HttpScript{.status = 500, .body = "down"});
  // ChatRoomId 9 gives the announcement a target. The player must still get room 8 and "ok" from
  // the room service, and the failure may show in the log only.
  Run({Row("createPrivateRoom", R"({"GameId":5,"ChatRoomId":9})")
           .Rpc(kService, "CreatePrivateRoomByUser", R"({"GameId":5})", Created(8, "ok"))
           .Replies(R"({"RoomNo":8,"ErrMsg":"ok"})")
           .Logs("拉房结果===")},
      session_);
}

}  // namespace private_rooms_test
}  // namespace tidedeck::gatesink
