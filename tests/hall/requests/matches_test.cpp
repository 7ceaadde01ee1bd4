// The match requests against the fake matches service, one table per match kind.

#include "backend/micros/matches/matches.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace matches_test {

using handlertable::Row;
namespace matches = micros::matches;

const char* kService = matches::kService;

// What the two fields mean depends on the request. Creating replies the code as RoomNo, enrolling
// as MatchNo and closing as RetCode, each with data as ErrMsg. Lists and infos reply data alone,
// and a few requests reply just the number, for which data can be left out.
matches::Response Code(std::int64_t code, std::string data = "") {
  matches::Response r;
  r.RetCode = code;
  r.Data = std::move(data);
  return r;
}
// For requests answered by BoolValue alone: quitting and confirming turn true into "success" and
// false into "failed".
matches::Response Flag(bool value) {
  matches::Response r;
  r.BoolValue = value;
  return r;
}
// The number is captured by value, so the returned function stays valid after this call ends and
// can be kept in a row until its Hall setting is applied.
auto GuestsClosed(std::int64_t v) {
  return [v](config::HallConfig& h) { h.GuestMatchClose = v; };
}
// A number that does not convert: the release line and "invalid argument"; nothing is called.
Row NotANumber(const std::string& name, const std::string& method, const std::string& data = "x") {
  // For example, quitSetsMatch with "x" must log [R]gatesink.quitSetsMatch strconv.Atoi: parsing
  // "x": invalid syntax. The data goes between the quotes unchanged, so this helper suits data
  // that needs no escaping there, such as "1 2" or an empty string.
  return Row(name, data)
      .NoRpc(kService, method)
      .Replies("invalid argument")
      .Logs("[R]gatesink." + name + " strconv.Atoi: parsing \"" + data + "\": invalid syntax");
}

// Each row names a request and its Data, the service call it must cause with the scripted answer,
// and the reply the player gets. UserId 101 and NickName p101 in the expected calls are not in the
// Data; they belong to the session's player.
class MatchesTable : public handlertable::HandlerTable {};

// The fullest of the match tables: creating, closing, enrolling, quitting and the read requests,
// with dropped calls and unreadable Data among them. The Data's Fee must reach the service as
// EnrollFee.
TEST_F(MatchesTable, SimpleMatches) {
  // 65001 bytes, digits up to a final x, so the number fails to convert and the error that quotes
  // it becomes far longer than a log line may be.
  const std::string huge = std::string(65000, '7') + "x";
  // 23 bytes in front of the Data and 17 behind it make 65041 in all. The logged part is cut at
  // 1024 bytes, which keeps 1001 of the sevens, and is followed by "...(65041 bytes)". With its
  // prefix the expected text is 1069 bytes, within the row's limit of 1126.
  const std::string huge_error = "strconv.Atoi: parsing \"" + huge + "\": invalid syntax";
  // "not json" starts like the literal null and breaks at its second character, hence offset 1.
  // For getSimpleMatchInfo, 0 and -3 are valid numbers but name no match, so they end without a
  // call or a reply, while "x" is answered with "invalid argument". A dropped call shows up
  // differently by kind: number 0 with "server error" for creating and closing, "failed" for
  // quitting, an empty reply for the history.
  Run({
      Row("createSimpleMatch",
          R"({"GameId":3,"GameRule":"r","Target":5,"TotalUser":8,"TableUser":4,"Fee":10,"Prize":70,"PlayTime":60})")
          .Rpc(kService, "CreateSimpleMatch",
               R"({"UserId":101,"GameId":3,"GameRule":"r","Target":5,"TotalUser":8,"TableUser":4,"EnrollFee":10,"Prize":70,"PlayTime":60})",
               Code(12, R"(made "ok")"))
          .Replies(R"({"RoomNo":12,"ErrMsg":"made \"ok\""})"),
      Row("createSimpleMatch", R"({"GameId":3})")
          .RpcDrops(kService, "CreateSimpleMatch", R"({"GameId":3})")
          .Replies(R"({"RoomNo":0,"ErrMsg":"server error"})"),
      Row("createSimpleMatch", "not json")
          .NoRpc(kService, "CreateSimpleMatch")
          .Replies("user.createSimpleMatch unmarshal data fail invalid character at offset 1 in literal null")
          .Logs("[R]user.createSimpleMatch unmarshal data fail"),
      Row("closeSimpleMatch", "12")
          .Rpc(kService, "CloseSimpleMatch", R"({"UserId":101,"MatchNo":12})", Code(1, "closed"))
          .Replies(R"({"RetCode":1,"ErrMsg":"closed"})"),
      Row("closeSimpleMatch", "12")
          .RpcDrops(kService, "CloseSimpleMatch", R"({"MatchNo":12})")
          .Replies(R"({"RetCode":0,"ErrMsg":"server error"})"),
      NotANumber("closeSimpleMatch", "CloseSimpleMatch"),
      // The error quotes the whole Data; its line keeps the first 1024 bytes (lines of 1.1 KiB).
      Row("closeSimpleMatch", huge)
          .NoRpc(kService, "CloseSimpleMatch")
          .Replies("invalid argument")
          .Logs("[R]gatesink.closeSimpleMatch " + huge_error.substr(0, 1024) + "...(" +
                std::to_string(huge_error.size()) + " bytes)")
          .LinesAtMost(1126),
      Row("enrollSimpleMatch", "12")
          .Rpc(kService, "EnrollSimpleMatch",
               R"({"UserId":101,"MatchNo":12,"NickName":"p101","FaceId":0,"FaceUrl":""})", Code(12, "in <b>"))
          .Replies(R"({"MatchNo":12,"ErrMsg":"in \u003cb\u003e"})"),
      NotANumber("enrollSimpleMatch", "EnrollSimpleMatch", "1 2"),
      Row("quitSimpleMatch", "12").Rpc(kService, "QuitSimpleMatch", R"({"UserId":101,"MatchNo":12})", Flag(true)).Replies("success"),
      Row("quitSimpleMatch", "12").RpcDrops(kService, "QuitSimpleMatch", R"({"MatchNo":12})").Replies("failed"),
      Row("getSimpleMatchInfo", "12").Rpc(kService, "GetSimpleMatchInfo", R"({"MatchNo":12})", Code(0, "info")).Replies("info"),
      Row("getSimpleMatchInfo", "0").NoRpc(kService, "GetSimpleMatchInfo").NoReply(),
      Row("getSimpleMatchInfo", "-3").NoRpc(kService, "GetSimpleMatchInfo").NoReply(),
      NotANumber("getSimpleMatchInfo", "GetSimpleMatchInfo"),
      Row("getMySimpleMatches", "").Rpc(kService, "GetUserSimpleMatches", R"({"UserId":101})", Code(0, "[1]")).Replies("[1]"),
      Row("getSimpleMatchConfigs", "").Rpc(kService, "GetSimpleMatchConfigs", "", Code(0, "cfg")).Replies("cfg"),
      Row("getEnrolledSimpleMatch", "").Rpc(kService, "GetEnrolledSimpleMatch", R"({"UserId":101})", Code(0, "e")).Replies("e"),
      Row("getSimpleMatchHistory", "").RpcDrops(kService, "GetSimpleMatchHistory", R"({"UserId":101})").Replies(""),
      // A misspelt name of the family is dropped silently.
      Row("getSimpleMatchInfos", "12").NoReply().LogsNothingWith("unhandled"),
  });
}

// Works as in SimpleMatches, with the extra creation fields passed on under their own names. The
// "[" row expects the decoder's error in full both in the reply and in the log. An empty Data
// counts as a number that does not convert, as the getPointMatchInfo row shows. The player's own
// list goes to GetUserPointMatches, so request and method names do not always agree.
TEST_F(MatchesTable, PointMatches) {
  Run({
      Row("createPointMatch",
          R"({"GameId":3,"GameRule":"r","TotalUser":8,"TableUser":4,"Fee":10,"Prize":70,"PlayTime":60,"EliminateScore":5,"ShrinkSec":30,"ShrinkScore":2,"WinnerCount":3})")
          .Rpc(kService, "CreatePointMatch",
               R"({"UserId":101,"GameId":3,"GameRule":"r","TotalUser":8,"TableUser":4,"EnrollFee":10,"Prize":70,"PlayTime":60,"EliminateScore":5,"ShrinkSec":30,"ShrinkScore":2,"WinnerCount":3})",
               Code(21, "ok"))
          .Replies(R"({"RoomNo":21,"ErrMsg":"ok"})"),
      Row("createPointMatch", "[")
          .NoRpc(kService, "CreatePointMatch")
          .Replies("user.createPointMatch unmarshal data fail unexpected end of JSON input")
          .Logs("[R]user.createPointMatch unmarshal data fail unexpected end of JSON input"),
      Row("closePointMatch", "21").Rpc(kService, "ClosePointMatch", R"({"UserId":101,"MatchNo":21})", Code(2, "no")).Replies(R"({"RetCode":2,"ErrMsg":"no"})"),
      Row("enrollPointMatch", "21")
          .Rpc(kService, "EnrollPointMatch", R"({"UserId":101,"MatchNo":21,"NickName":"p101"})", Code(21, ""))
          .Replies(R"({"MatchNo":21,"ErrMsg":""})"),
      Row("enrollPointMatch", "21").RpcDrops(kService, "EnrollPointMatch", R"({"MatchNo":21})").Replies(R"({"MatchNo":0,"ErrMsg":"server error"})"),
      Row("quitPointMatch", "21").Rpc(kService, "QuitPointMatch", R"({"UserId":101,"MatchNo":21})", Flag(false)).Replies("failed"),
      NotANumber("quitPointMatch", "QuitPointMatch"),
      Row("getPointMatchInfo", "21").Rpc(kService, "GetPointMatchInfo", R"({"MatchNo":21})", Code(0, "pi")).Replies("pi"),
      NotANumber("getPointMatchInfo", "GetPointMatchInfo", ""),
      Row("getMyPointMatches", "").Rpc(kService, "GetUserPointMatches", R"({"UserId":101})", Code(0, "m")).Replies("m"),
      Row("getPointMatchConfigs", "").Rpc(kService, "GetPointMatchConfigs", "", Code(0, "c")).Replies("c"),
      Row("getEnrolledPointMatch", "").Rpc(kService, "GetEnrolledPointMatch", R"({"UserId":101})", Code(0, "e")).Replies("e"),
      Row("getPointMatchHistory", "").Rpc(kService, "GetPointMatchHistory", R"({"UserId":101})", Code(0, "h")).Replies("h"),
  });
}

// Covers quitting, the info and the lists for this kind. The dropped history call must give an
// empty reply, the same as for simple matches.
TEST_F(MatchesTable, SetsMatches) {
  Run({
      Row("quitSetsMatch", "4").Rpc(kService, "QuitSetsMatch", R"({"UserId":101,"MatchNo":4})", Flag(true)).Replies("success"),
      NotANumber("quitSetsMatch", "QuitSetsMatch"),
      Row("getSetsMatchInfo", "4").Rpc(kService, "GetSetsMatchInfo", R"({"MatchNo":4})", Code(0, "si")).Replies("si"),
      Row("getMySetsMatches", "").Rpc(kService, "GetUserSetsMatches", R"({"UserId":101})", Code(0, "m")).Replies("m"),
      Row("getSetsMatchConfigs", "").Rpc(kService, "GetSetsMatchConfigs", "", Code(0, "c")).Replies("c"),
      Row("getEnrolledSetsMatch", "").Rpc(kService, "GetEnrolledSetsMatch", R"({"UserId":101})", Code(0, "e")).Replies("e"),
      Row("getSetsMatchHistory", "").RpcDrops(kService, "GetSetsMatchHistory", R"({"UserId":101})").Replies(""),
  });
}

// Enrolment takes a JSON object instead of a bare number, since it carries a FeeIndex beside the
// match. The service knows the match as MatchId, yet the reply still calls it MatchNo.
// getUserSngMatchId replies the answer's RetCode as text, so Code(9) gives "9" and a dropped call
// gives "0".
TEST_F(MatchesTable, SitAndGoMatches) {
  Run({
      Row("enrollSngMatch", R"({"MatchId":9,"FeeIndex":2})")
          .Rpc(kService, "EnrollSngMatch",
               R"({"UserId":101,"MatchId":9,"NickName":"p101","FaceId":0,"FaceUrl":"","FeeIndex":2})", Code(9, "in"))
          .Replies(R"({"MatchNo":9,"ErrMsg":"in"})"),
      Row("enrollSngMatch", "{")
          .NoRpc(kService, "EnrollSngMatch")
          .Replies("user.enrollSngMatch unmarshal data fail unexpected end of JSON input"),
      Row("quitSngMatch", "9").Rpc(kService, "QuitSngMatch", R"({"UserId":101,"MatchId":9})", Flag(true)).Replies("success"),
      Row("getSngMatchList", "").Rpc(kService, "GetSngMatchList", R"({"UserId":101})", Code(0, "l")).Replies("l"),
      Row("getSngMatchHistory", "").Rpc(kService, "GetSngMatchHistory", R"({"UserId":101})", Code(0, "h")).Replies("h"),
      Row("getUserSngMatchId", "").Rpc(kService, "GetUserSngMatchId", R"({"UserId":101})", Code(9)).Replies("9"),
      Row("getUserSngMatchId", "").RpcDrops(kService, "GetUserSngMatchId", R"({"UserId":101})").Replies("0"),
  });
}

// Unlike getUserSngMatchId, getUserComboMatchId replies the Data text, so its answer is Code(0,
// "6"); getComboMatchConfirmCount does reply the code. "[1]" is sound JSON of the wrong shape, so
// the error names a type instead of a syntax fault. The method behind confirmComboMatch is
// ComboMatchConfirm, with the words in another order.
TEST_F(MatchesTable, ComboMatches) {
  Run({
      Row("enrollComboMatch", R"({"matchid":6,"FeeIndex":1})")
          .Rpc(kService, "EnrollComboMatch", R"({"UserId":101,"MatchId":6,"NickName":"p101","FeeIndex":1})", Code(6, ""))
          .Replies(R"({"MatchNo":6,"ErrMsg":""})"),
      Row("enrollComboMatch", "[1]")
          .NoRpc(kService, "EnrollComboMatch")
          .Replies("user.enrollComboMatch unmarshal data fail json: cannot unmarshal array into Go value of type protocol.enrollComboMatchReq")
          .Logs("[R]user.enrollComboMatch unmarshal data fail"),
      Row("quitComboMatch", "6").Rpc(kService, "QuitComboMatch", R"({"UserId":101,"MatchId":6})", Flag(true)).Replies("success"),
      NotANumber("quitComboMatch", "QuitComboMatch"),
      Row("getComboMatchList", "").Rpc(kService, "GetComboMatchList", R"({"UserId":101})", Code(0, "l")).Replies("l"),
      Row("getComboMatchHistory", "").Rpc(kService, "GetComboMatchHistory", R"({"UserId":101})", Code(0, "h")).Replies("h"),
      Row("getUserComboMatchId", "").Rpc(kService, "GetUserComboMatchId", R"({"UserId":101})", Code(0, "6")).Replies("6"),
      Row("getComboMatchInfo", "6").Rpc(kService, "GetComboMatchInfo", R"({"UserId":101,"MatchId":6})", Code(0, "ci")).Replies("ci"),
      NotANumber("getComboMatchInfo", "GetComboMatchInfo"),
      Row("getComboMatchConfirmCount", "6").Rpc(kService, "GetComboMatchConfirmCount", R"({"MatchId":6})", Code(3)).Replies("3"),
      Row("confirmComboMatch", "6").Rpc(kService, "ComboMatchConfirm", R"({"UserId":101,"MatchId":6})", Flag(true)).Replies("success"),
      Row("confirmComboMatch", "6").RpcDrops(kService, "ComboMatchConfirm", R"({"MatchId":6})").Replies("failed"),
  });
}

TEST_F(MatchesTable, SingleMatches) {
  matches::SingleMatch_resp created;
  // Set to true on purpose: the reply to createSingleMatch must still say false, which a default
  // value here could not show.
  created.Success = true;
  created.ErrorMsg = "made";
  // MatchData is optional and has to hold a value before the next line writes through it.
  created.MatchData.emplace();
  created.MatchData->MatchId = 5;
  matches::SingleMatch_resp revived;
  // The revive requests look at Success alone: true gives "ok", a dropped call "fail".
  revived.Success = true;
  matches::SingleMatch_resp list;
  // getSingleMatchList replies ErrorMsg, so the list travels in that field.
  list.ErrorMsg = "[5]";
  // Marshalled from the very object the fake returns, so the other fields need not be spelled out
  // here. It must come after MatchId is set, or the expected text would lack the 5. One row
  // expects it nested in the creation reply, another as the whole reply.
  const std::string kMatch = codec::json::Marshal(*created.MatchData);
  // The Data of SingleMatchListRevive picks the method: empty calls SingleMatchRevive, "1" calls
  // SingleMatchNoRevive and must leave the other uncalled. An answer without MatchData makes
  // getMySingleMatch reply "null".
  Run({
      // Success stays false, also for a created match.
      Row("createSingleMatch", "5")
          .Rpc(kService, "CreateUserSingleMatch", R"({"UserId":101,"MatchId":5})", created)
          .Replies(R"({"Success":false,"ErrorMsg":"made","MatchData":)" + kMatch + "}"),
      Row("createSingleMatch", "5")
          .RpcDrops(kService, "CreateUserSingleMatch", R"({"MatchId":5})")
          .Replies(R"({"Success":false,"ErrorMsg":"server error","MatchData":null})"),
      NotANumber("createSingleMatch", "CreateUserSingleMatch"),
      Row("getMySingleMatch", "").Rpc(kService, "GetUserSingleMatch", R"({"UserId":101})", created).Replies(kMatch),
      Row("getMySingleMatch", "").Rpc(kService, "GetUserSingleMatch", R"({"UserId":101})", matches::SingleMatch_resp{}).Replies("null"),
      Row("SingleMatchListRevive", "").Rpc(kService, "SingleMatchRevive", R"({"UserId":101})", revived).Replies("ok"),
      Row("SingleMatchListRevive", "1").Rpc(kService, "SingleMatchNoRevive", R"({"UserId":101})", revived).NoRpc(kService, "SingleMatchRevive").Replies("ok"),
      Row("SingleMatchListRevive", "").RpcDrops(kService, "SingleMatchRevive", R"({"UserId":101})").Replies("fail"),
      Row("getSingleMatchList", "").Rpc(kService, "GetSingleMatchList", "", list).Replies("[5]"),
  });
}

// Guests may create and enrol in point and simple matches only while GuestMatchClose is 0 or
// below; the other kinds are open to them, and the number is read before the guest check.
TEST_F(MatchesTable, GuestRule) {
  // The session argument makes the player a guest for the whole table, while Hall sets the switch
  // row by row. The value 2 closes enrolment just as 1 does. With the switch at 1, "x" still gets
  // "invalid argument", which proves that the number is read first, and the combo row goes through
  // to the service.
  Run(
      {
          Row("createPointMatch", R"({"GameId":3})").Hall(GuestsClosed(1)).NoRpc(kService, "CreatePointMatch").Replies("not for guest users"),
          Row("createPointMatch", R"({"GameId":3})")
              .Hall(GuestsClosed(0))
              .Rpc(kService, "CreatePointMatch", R"({"GameId":3})", Code(1, "ok"))
              .Replies(R"({"RoomNo":1,"ErrMsg":"ok"})"),
          Row("createSimpleMatch", "{}").Hall(GuestsClosed(1)).NoRpc(kService, "CreateSimpleMatch").Replies("not for guest users"),
          Row("enrollPointMatch", "4").Hall(GuestsClosed(1)).NoRpc(kService, "EnrollPointMatch").Replies("not for guest users"),
          Row("enrollSimpleMatch", "4").Hall(GuestsClosed(2)).NoRpc(kService, "EnrollSimpleMatch").Replies("not for guest users"),
          Row("enrollSimpleMatch", "x").Hall(GuestsClosed(1)).NoRpc(kService, "EnrollSimpleMatch").Replies("invalid argument"),
          Row("enrollComboMatch", R"({"MatchId":6})")
              .Hall(GuestsClosed(1))
              .Rpc(kService, "EnrollComboMatch", R"({"MatchId":6})", Code(6, ""))
              .Replies(R"({"MatchNo":6,"ErrMsg":""})"),
      },
      {.guest = true});
}

}  // namespace matches_test
}  // namespace tidedeck::gatesink
