// The ranking, rank-award, win-score and settlement-video requests against the fake core and
// game services.

#include <string>

#include "backend/micros/game/game.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Resp;
using handlertable::Row;
namespace game = micros::game;

using handlertable::kEmptyData;

// Adds nothing to the base; the separate type gives these tests a suite name of their own, since
// TEST_F takes the suite name from the fixture.
class RanksTable : public handlertable::HandlerTable {};

// These requests pass the core's text to the client whatever its code; a code other than 1 only
// adds a debug line. A failed call looks like code 0 with empty text, hence "{0 [] }". Fields the
// client leaves out are sent as 0, such as Num and DoubleFlag. Empty Data is a parse error and
// reaches no service, except for the award list, which does not read its Data and accepts even
// "x".
TEST_F(RanksTable, RanksAndRankAwards) {
  Run({
      Row("rankList", R"({"RankType":2,"Num":20})")
          .Core("GetRankList", R"({"UserId":101,"RankType":2,"Num":20})", Resp(1, "[ranks]"))
          .Replies("[ranks]"),
      // Any name holding the word, answered under that name.
      Row("weeklyrankListTop", R"({"rankType":3})")
          .Core("GetRankList", R"({"RankType":3,"Num":0})", Resp(1, "[week]"))
          .Replies("[week]"),
      Row("rankList", "{}")
          .Core("GetRankList", R"({"UserId":101})", Resp(0, "closed"))
          .Replies("closed")
          .Logs("[D]user.getRankList failed {0 [] closed}"),
      Row("rankList", "")
          .NoCall("GetRankList")
          .Replies("user.getRankList unmarshal fail " + kEmptyData)
          .Logs("[E]user.getRankList unmarshal fail " + kEmptyData),
      Row("rankHistoryList", R"({"DateFlag":"2024-05"})")
          .Core("RankHistoryList", R"({"UserId":101,"DateFlag":"2024-05"})", Resp(1, "[may]"))
          .Replies("[may]"),
      Row("lastrankHistoryList", R"({"DateFlag":"w1"})")
          .CoreFails("RankHistoryList", R"({"DateFlag":"w1"})")
          .Replies("")
          .Logs("[D]user.rankHistoryList failed {0 [] }"),
      Row("rankHistoryList", "")
          .NoCall("RankHistoryList")
          .Replies("user.rankHistoryList unmarshal fail " + kEmptyData)
          .Logs("[E]user.rankHistoryList unmarshal fail " + kEmptyData),
      Row("rankAward", R"({"RankType":1,"DoubleFlag":1})")
          .Core("RankAward", R"({"UserId":101,"RankType":1,"DoubleFlag":1})", Resp(1, "paid"))
          .Replies("paid"),
      Row("rankAward", R"({"RankType":1})")
          .Core("RankAward", R"({"RankType":1,"DoubleFlag":0})", Resp(2, "taken"))
          .Replies("taken")
          .Logs("[D]user.rankAward failed {2 [] taken}"),
      Row("rankAward", "")
          .NoCall("RankAward")
          .Replies("user.rankAward unmarshal fail " + kEmptyData)
          .Logs("[E]user.rankAward unmarshal fail " + kEmptyData),
      Row("getRankAwardList", "x").Core("GetRankAwardList", "", Resp(1, "[awards]")).Replies("[awards]"),
      Row("getRankAwardListV2", "")
          .Core("GetRankAwardList", "", Resp(0, "none"))
          .Replies("none")
          .Logs("[D]user.getRankAwardList failed {0 [] none}"),
  });
}

// A name holding two fragments goes to the earlier one of the chain.
TEST_F(RanksTable, FragmentsTakeNamesInChainOrder) {
  // The first two names begin with getRankAwardList and still go elsewhere, so where a fragment
  // stands in the name does not matter, only its place in the chain. NoCall checks that the first
  // match ends the search and the request is not handled twice. Moving an entry of the chain
  // changes who answers such names.
  Run({
      Row("getRankAwardListrankList", R"({"Num":5})")
          .Core("GetRankList", R"({"Num":5})", Resp(1, "list"))
          .NoCall("GetRankAwardList")
          .Replies("list"),
      Row("getRankAwardListrankHistoryList", R"({"DateFlag":"d"})")
          .Core("RankHistoryList", R"({"DateFlag":"d"})", Resp(1, "history"))
          .NoCall("GetRankAwardList")
          .Replies("history"),
      // "BattlePass" comes first: taken by the battle pass and dropped.
      Row("BattlePassrankList", R"({"Num":5})").NoCall("GetRankList").NoReply(),
  });
}

// A game service answer with just the id and the name filled in; the designated initializers leave
// the rest of GameInfo at its defaults.
game::Response_GetGame Game(std::int64_t id, std::string name) {
  game::Response_GetGame reply;
  reply.Info = game::GameInfo{.GameID = id, .ChineseName = std::move(name)};
  return reply;
}

// For the video list the core's text is not passed through: it is parsed, sorted by Crdate,
// completed with names from the game service and written out again.
TEST_F(RanksTable, WinScoreAndSettlementVideos) {
  // Latest first; a game the service does not know keeps the name the list gave; a name with
  // quotes stays valid JSON.
  const std::string kList =
      R"([{"SettleId":1,"GameID":58,"ChineseName":"","Crdate":"2024-01-01 10:00:00"},)"
      R"({"SettleId":2,"GameID":87,"ChineseName":"old","Crdate":"2024-01-02 10:00:00"}])";
  const std::string kReply =
      R"([{"SettleId":2,"GameID":87,"ChineseName":"old","LoseAmount":0,"MaxTimes":0,"SettleTimes":0,"MaxAmount":0,"SettleAmount":0,"Crdate":"2024-01-02 10:00:00"},)"
      R"({"SettleId":1,"GameID":58,"ChineseName":"Lumora \"\u003cfan\u003e\"","LoseAmount":0,"MaxTimes":0,"SettleTimes":0,"MaxAmount":0,"SettleAmount":0,"Crdate":"2024-01-01 10:00:00"}])";
  // The win score travels in the code of the core's answer, not in its text: Resp(4200) is
  // answered with "4200", and a failed call, whose code is 0, with "0".
  Run({
      Row("getUserWinScore", "").Core("GetUserWinScore", R"({"UserId":101})", Resp(4200)).Replies("4200"),
      Row("getUserWinScore", "").CoreFails("GetUserWinScore", R"({"UserId":101})").Replies("0"),
      Row("getGameSettleVideoList", "")
          .Core("GetGameSettleVideoList", R"({"UserId":101})", Resp(1, kList))
          .Before([](handlertable::HandlerTable& t) {
            // A handler function is needed because the answer depends on the id asked for: one row
            // causes two GetGame calls that must differ. It is installed in Before so that it is
            // in place when the request runs.
            t.host().Handle<game::Request_GetGame, game::Response_GetGame>(
                "game", "GetGame", [](const game::Request_GetGame& q, game::Response_GetGame& p) {
                  // For 87 the reply stays empty while the call itself succeeds, so this is the
                  // case of an unknown game, not of a failed service, and the name "old" from the
                  // list is kept.
                  if (q.GameID == 58) p = Game(58, R"(Lumora "<fan>")");
                  return Error();
                });
          })
          .Replies(kReply)
          .Then([](handlertable::HandlerTable& t) {
            auto calls = t.host().Calls();
            std::vector<std::int64_t> asked;
            // The host lists the calls to all services, the core's list request among them, so
            // they are filtered by service and method before decoding as a GetGame request.
            for (const auto& c : calls)
              if (c.service == "game" && c.method == "GetGame") asked.push_back(c.Decode<game::Request_GetGame>().GameID);
            // The list starts with 58, so asking for 87 first proves that the sort comes before
            // the name lookups. It also shows one call for each video.
            EXPECT_EQ(asked, (std::vector<std::int64_t>{87, 58}));
          }),
      // No videos: null.
      Row("getGameSettleVideoList", "")
          .Core("GetGameSettleVideoList", R"({"UserId":101})", Resp(1, "[]"))
          .NoRpc("game", "GetGame")
          .Replies("null"),
      Row("getGameSettleVideoList", "").CoreFails("GetGameSettleVideoList", R"({"UserId":101})").Replies("null"),
      Row("awardGameSettleVideo", R"({"SettleId":2})")
          .Core("AwardGameSettleVideo", R"({"UserId":101,"SettleId":2})", Resp(1, "paid"))
          .Replies("paid"),
      Row("awardGameSettleVideo", R"({"SettleId":2})")
          .Core("AwardGameSettleVideo", R"({"SettleId":2})", Resp(0, "gone"))
          .Replies("gone")
          .Logs("[D]user.awardGameSettleVideo failed {0 [] gone}"),
      Row("awardGameSettleVideo", "")
          .NoCall("AwardGameSettleVideo")
          .Replies("user.awardGameSettleVideo unmarshal data fail " + kEmptyData)
          .Logs("[E]user.awardGameSettleVideo unmarshal data fail " + kEmptyData),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
