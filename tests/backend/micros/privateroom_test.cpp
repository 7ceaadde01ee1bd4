/*
 * Checks the private-room stubs against a fake service and the short JSON form of a room user. The
 * table test gives each stub the same encoded reply and compares the request sent and the result,
 * once for a good reply and once after a failure. The second test needs no service: it builds a
 * user, converts it and compares the JSON text exactly.
 */
#include "backend/micros/privateroom/privateroom.h"

#include <gtest/gtest.h>

#include "backend/micros/stub_table.h"
#include "base/codec/json.h"

namespace tidedeck::micros {
namespace privateroom_test {

namespace pr = privateroom;
using stubtable::Row;
using stubtable::Sent;

constexpr std::int64_t kUser = 101, kRoomNo = 4321, kGame = 55, kDovrix = 777001, kFaceId = 7;
// The reply below has a fee of 3 and a prize of 4, unlike the 10 and 30 sent here, so request and
// reply values cannot be confused.
constexpr std::int64_t kTarget = 8, kUserCount = 4, kFee = 10, kPrize = 30, kPlayTimeout = 60;
// The chair is negative to show that the sign survives the trip.
constexpr std::int64_t kChair = -1, kScore = 11, kBaseScore = 12, kSetCount = 13;
// These strings must stay above kResponse, which copies kNick while the file's globals are
// initialised in order.
const std::string kNick = "Nick", kFace = "http://face/7.png";

// One reply for all the rows. Its room number 88 differs from the 4321 that is sent, so a stub
// that echoed its argument would fail. Status, user, fee and prize are filled although no row
// expects them back.
const std::string kResponse =
    codec::msgpack::Encode(pr::Response{.Data = "data",
                                        .RoomNo = 88,
                                        .ErrorMsg = "error text",
                                        .Status = pr::PrivateRoomStatus_Playing,
                                        .Success = true,
                                        .RetCode = 7,
                                        .User = pr::RoomUser{.UserId = kUser, .NickName = kNick, .ChairId = 2},
                                        .Fee = 3,
                                        .Prize = 4});
// Expected texts include the quotes that string results are rendered with.
const std::string kData = R"("data")", kEmpty = R"("")";

TEST(PrivateRoomTest, EveryStub) {
  using R = pr::Request;
  const stubtable::Fields user{{"UserId", kUser}};
  // CreatePrivateRoomByUser gives the room number and the message together, and the message comes
  // through even though the reply reports success. UserRequestSit is the text stub that falls back
  // to "server error" where the others give an empty text. GetPrivateRoomsByGameId takes the game
  // before the user. One-way rows expect "done" in both columns, having no reply to judge by.
  const std::vector<Row> rows = {
      Row("GetPrivateRoomInfo", Sent<R>({{"RoomNo", kRoomNo}}), STUB_CALL(pr::GetPrivateRoomInfo(kRoomNo, e)), kData,
          kEmpty),
      Row("GetUserRooms", Sent<R>(user), STUB_CALL(pr::GetUserRooms(kUser, e)), kData, kEmpty).KeepsClient(),
      Row("GetPrivateRoomRules", Sent<R>({{"GameId", kGame}}), STUB_CALL(pr::GetPrivateRoomRules(kGame, e)), kData,
          kEmpty),
      // Every field it does not name travels zero; Winners, never filled, as nil.
      Row("CreatePrivateRoomByUser",
          Sent<R>({{"UserId", kUser},
                   {"GameId", kGame},
                   {"RuleName", "rule-a"},
                   {"Target", kTarget},
                   {"UserCount", kUserCount},
                   {"Fee", kFee},
                   {"Prize", kPrize},
                   {"PlayTimeout", kPlayTimeout},
                   {"RoomType", "PrivateRoom"},
                   {"IsPublic", true},
                   {"ExtraInfo", "extra"},
                   {"DovrixUid", kDovrix}}),
          STUB_CALL(pr::CreatePrivateRoomByUser(kUser, kGame, "rule-a", kTarget, kUserCount, kFee, kPrize, kPlayTimeout,
                                                "PrivateRoom", true, "extra", kDovrix, e)),
          R"(88 | "error text")", R"(0 | "server error")"),
      Row("UserRequestSit",
          Sent<R>({{"RoomNo", kRoomNo},
                   {"UserId", kUser},
                   {"NickName", kNick},
                   {"FaceId", kFaceId},
                   {"FaceUrl", kFace},
                   {"ChairId", kChair},
                   {"Score", kScore},
                   {"BaseScore", kBaseScore},
                   {"SetCount", kSetCount},
                   {"DovrixUid", kDovrix}}),
          STUB_CALL(pr::UserRequestSit(kRoomNo, kUser, kNick, kFaceId, kFace, kChair, kScore, kBaseScore, kSetCount,
                                       kDovrix, e)),
          kData, R"("server error")")
          .KeepsClient(),
      Row("UserLeave", Sent<R>({{"RoomNo", kRoomNo}, {"UserId", kUser}}), STUB_CALL(pr::UserLeave(kRoomNo, kUser, e)),
          "true", "false"),
      Row("GetHistory", Sent<R>(user), STUB_CALL(pr::GetHistory(kUser, e)), kData, kEmpty),
      Row("GetPlayingRoomNo", Sent<R>(user), STUB_CALL(pr::GetPlayingRoomNo(kUser, e)), kData, kEmpty),
      Row("GetPrivateRoomsByGameId", Sent<R>({{"GameId", kGame}, {"UserId", kUser}}),
          STUB_CALL(pr::GetPrivateRoomsByGameId(kGame, kUser, e)), kData, kEmpty),
      // Waits for the reply but gives nothing.
      Row("UserSubscribeRoomStatus", Sent<R>(user), STUB_CALL(pr::UserSubscribeRoomStatus(kUser, e)), "done", "done"),
      Row("UserDesubscribeRoomStatus", Sent<R>(user), STUB_CALL(pr::UserDesubscribeRoomStatus(kUser, e)), "done",
          "done")
          .OneWay(),
      Row("GetCallList", Sent<R>({}), STUB_CALL(pr::GetCallList(e)), kData, kEmpty),
      Row("PrivateRoomCall", Sent<R>({{"UserId", kUser}, {"RoomNo", kRoomNo}}),
          STUB_CALL(pr::PrivateRoomCall(kUser, kRoomNo, e)), "done", "done")
          .OneWay(),
  };
  // No row brings its own reply, so a change to kResponse touches the whole table.
  stubtable::RunTable({pr::kService, kResponse, false}, rows);
}

// The brief form leaves out the face and DovrixUid, and includes SetCount only when it is not
// zero.
TEST(PrivateRoomTest, BriefOfARoomUser) {
  // FaceId, FaceUrl and DovrixUid are given real values so that they would be seen if they slipped
  // into the brief form.
  pr::RoomUser u{.UserId = 1,
                 .NickName = "n",
                 .ChairId = 2,
                 .Score = 3,
                 .FaceId = 9,
                 .FaceUrl = "f",
                 .BaseScore = 4,
                 .SetCount = 0,
                 .DovrixUid = 99};
  // The comparison is by text, so the order of the keys counts as well as their values. SetCount
  // is 0 at this point and its key is absent, not written as 0.
  EXPECT_EQ(codec::json::Marshal(u.ToBrief()), R"({"UserId":1,"NickName":"n","ChairId":2,"Score":3,"BaseScore":4})");
  // Only this field changes, so the new key at the end of the second text can have no other cause.
  u.SetCount = 5;
  EXPECT_EQ(codec::json::Marshal(u.ToBrief()),
            R"({"UserId":1,"NickName":"n","ChairId":2,"Score":3,"BaseScore":4,"SetCount":5})");
}

}  // namespace privateroom_test
}  // namespace tidedeck::micros
