// The ladder requests against the fake ladder service.

#include "backend/micros/ladderservice/ladderservice.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace ladder_test {

using handlertable::Row;
namespace ladder = micros::ladderservice;

// Drives the ladder messages through the hall and compares the service request and the reply for
// each row. The answers are prepared once at the top of the test and shared by several rows, so
// changing one can alter more than one expected reply. Some replies are the service's text passed
// on, some are JSON of one part of the answer, and some are a bare number or word.
const char* kService = "ladderservice";

class LadderTable : public handlertable::HandlerTable {};

TEST_F(LadderTable, Rows) {
  ladder::Response text;
  text.Data = "rooms";
  ladder::Response standing;
  // Creates the standing so that its fields can be set; an answer without one, as in none below,
  // gives an empty reply.
  standing.UL.emplace();
  standing.UL->Point = 40;
  standing.UL->WinCount = 3;
  ladder::Response count;
  count.Value = 6;
  ladder::Response used;
  used.Success = true;
  ladder::Response settled;
  settled.Settlement.TotalPoint = 12;
  // The 1 is a size: it makes a list of one zeroed record, which the next line needs for at(0) to
  // succeed. Only Point is then set, so WinCount and WinType are expected as 0.
  settled.Settlement.Records.emplace(1);
  settled.Settlement.Records->at(0).Point = 5;
  // Serves two rows with different outcomes: no standing gives the empty text, and no Records
  // gives "null".
  ladder::Response none;

  // Must come after Point and WinCount are set. The expected text is made from the same object, so
  // the rows check that the standing is returned as JSON without fixing its field layout.
  const std::string kStanding = codec::json::Marshal(*standing.UL);
  // The settled answer is used whole by the settlement record, TotalPoint 12 included, but the
  // historical request returns just its Records. A dropped call still gets a reply of the usual
  // kind: "0" for the win count, "failed" for the card, a zeroed record for the settlement.
  Run({
      Row("LadderService_getRoomList", "").Rpc(kService, "GetLadderRoomList", "{}", text).Replies("rooms"),
      Row("LadderService_getSystemInfo", "").Rpc(kService, "GetSystemLadderInfo", "{}", text).Replies("rooms"),
      // The query may name any player.
      Row("LadderService_getUserInfo", R"({"UserId":7,"GameId":3})")
          .Rpc(kService, "GetUserLadderInfo", R"({"UserId":7,"GameId":3})", standing)
          .Replies(kStanding),
      Row("LadderService_getUserInfo", R"({"UserId":7})")
          .Rpc(kService, "GetUserLadderInfo", R"({"UserId":7})", none)
          .Replies(""),
      // Data that is no JSON asks for the session's own player in game 0.
      Row("LadderService_getUserInfo", "x")
          .Rpc(kService, "GetUserLadderInfo", R"({"UserId":101,"GameId":0})", standing)
          .Replies(kStanding)
          .Logs("[R]gatesink.getUserLadderInfo Unmarshal failed x"),
      Row("LadderService_getUserConsecutiveWinCount", "x")
          .Rpc(kService, "GetUserConsecutiveWinCount", R"({"UserId":101,"GameId":0})", count)
          .Replies("6")
          .Logs("[R]gatesink.getUserConsecutiveWinCount Unmarshal failed x"),
      Row("LadderService_getUserConsecutiveWinCount", R"({"UserId":8,"GameId":2})")
          .RpcDrops(kService, "GetUserConsecutiveWinCount", R"({"UserId":8,"GameId":2})")
          .Replies("0"),
      Row("LadderService_useConsecutiveCard", "").Rpc(kService, "UseConsecutiveCard", R"({"UserId":101})", used).Replies("ok"),
      Row("LadderService_useConsecutiveCard", "")
          .RpcDrops(kService, "UseConsecutiveCard", R"({"UserId":101})")
          .Replies("failed"),
      Row("LadderService_getUserSettlementRecord", "")
          .Rpc(kService, "GetUserSettlementRecord", R"({"UserId":101})", settled)
          .Replies(R"({"TotalPoint":12,"WinNumber":0,"WinPoint":0,"LoseNumber":0,"LosePoint":0,"Records":[{"Point":5,"WinCount":0,"WinType":0}],"AdditionalPercent":0})"),
      Row("LadderService_getUserSettlementRecord", "")
          .RpcDrops(kService, "GetUserSettlementRecord", R"({"UserId":101})")
          .Replies(R"({"TotalPoint":0,"WinNumber":0,"WinPoint":0,"LoseNumber":0,"LosePoint":0,"Records":null,"AdditionalPercent":0})"),
      // The streaks: null when the service sent none, [] after a failed call.
      Row("LadderService_getUserHistoricalSettlementRecord", "")
          .Rpc(kService, "GetUserHistoricalRecord", R"({"UserId":101})", settled)
          .Replies(R"([{"Point":5,"WinCount":0,"WinType":0}])"),
      Row("LadderService_getUserHistoricalSettlementRecord", "")
          .Rpc(kService, "GetUserHistoricalRecord", R"({"UserId":101})", none)
          .Replies("null"),
      Row("LadderService_getUserHistoricalSettlementRecord", "")
          .RpcDrops(kService, "GetUserHistoricalRecord", R"({"UserId":101})")
          .Replies("[]"),
      Row("LadderService_noSuchThing", "").NoReply().LogsNothingWith("unhandled"),
  });
}

}  // namespace ladder_test
}  // namespace tidedeck::gatesink
