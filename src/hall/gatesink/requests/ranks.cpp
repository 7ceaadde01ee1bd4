// The ranking requests ("rankList", "rankHistoryList" and "getRankAwardList" receivers serve
// every name that holds their word), the rank award, the player's win score and the
// settlement videos. Rows in the order of the reward table.

#include "hall/protocol/ranks.h"

#include <optional>
#include <utility>
#include <vector>

#include "backend/coreservice/command.h"
#include "backend/micros/game/game.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace core = coreservice;
using protocol::AwardGameSettleVideo_req;
using protocol::RankAward_req;
using protocol::RankHistoryList_req;
using protocol::RankList_req;

namespace {

// The player's videos with each game's name from the game service, as JSON (null for none).
boost::asio::awaitable<void> getGameSettleVideoList(user& u, std::string msg, std::string) {
  // Both this list and the game lookups below are awaited one at a time, so the single reply goes
  // out only after the last lookup has finished. Three videos mean three GetGame calls, even when
  // they share a GameID.
  auto videos = co_await core::GetGameSettleVideoList(u.getUserId());
  for (auto& video : videos) {
    auto game = co_await micros::game::GetGame(video.GameID);
    // A lookup without a result leaves ChineseName as the list call delivered it, and the video
    // stays in the reply.
    if (game) video.ChineseName = game->ChineseName;
  }
  // Stays disengaged for an empty list, which is what turns the reply into null instead of an
  // empty array. The emptiness test has to come before the move, since videos is not to be read
  // after it.
  std::optional<std::vector<core::SettleVideoInfo_resp>> list;
  if (!videos.empty()) list = std::move(videos);
  ReplyJson(u, msg, list);
}

}  // namespace

// In the rows that pass a player id, it comes from the session and not from the decoded request,
// so a client's Data can't name another player. "rankHistoryList" does not contain "rankList" as
// an unbroken word, so those two receivers don't overlap on it.
void RegisterRanks(Routes& r) {
  r.Receiver("rankList", Decoded<RankList_req>(
                             DecodeFailure("user.getRankList unmarshal fail %v", BadData::Level::kError),
                             [](user& u, RankList_req q) { return core::GetRankList(u.getUserId(), q.RankType, q.Num); },
                             SendData("user.getRankList failed %v")));
  r.Receiver("rankHistoryList",
             Decoded<RankHistoryList_req>(
                 DecodeFailure("user.rankHistoryList unmarshal fail %v", BadData::Level::kError),
                 [](user& u, RankHistoryList_req q) { return core::RankHistoryList(u.getUserId(), q.DateFlag); },
                 SendData("user.rankHistoryList failed %v")));
  r.Exact("rankAward", Decoded<RankAward_req>(
                           DecodeFailure("user.rankAward unmarshal fail %v", BadData::Level::kError),
                           [](user& u, RankAward_req q) { return core::RankAward(u.getUserId(), q.RankType, q.DoubleFlag); },
                           SendData("user.rankAward failed %v")));
  // Takes neither Data nor the player: the same argument-free call serves every session.
  r.Receiver("getRankAwardList",
             Plain([](user&) { return core::GetRankAwardList(); }, SendData("user.getRankAwardList failed %v")));
  r.Exact("getUserWinScore", Plain([](user& u) { return core::GetUserWinScore(u.getUserId()); }, SendNumber));
  // Registered without a wrapper or sender because the coroutine writes its own reply.
  r.Exact("getGameSettleVideoList", getGameSettleVideoList);
  r.Exact("awardGameSettleVideo", Decoded<AwardGameSettleVideo_req>(
                                      DecodeFailure("user.awardGameSettleVideo unmarshal data fail %v",
                                                    BadData::Level::kError),
                                      [](user& u, AwardGameSettleVideo_req q) {
                                        return core::AwardGameSettleVideo(u.getUserId(), q.SettleId);
                                      },
                                      SendData("user.awardGameSettleVideo failed %v")));
}

}  // namespace tidedeck::gatesink
