// The ladder requests: every name holding "LadderService", served by the ladder service. Rows in
// the order of the ladder table; other names of the family are dropped without a reply or a line.

#include <optional>
#include <string>
#include <utility>

#include "backend/micros/ladderservice/ladderservice.h"
#include "base/log/log.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/ladder.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace ladder = micros::ladderservice;
using protocol::LadderQuery;

namespace {

// The query names any player; Data that does not decode asks for the session's own player in
// game 0, after the release line.
LadderQuery ReadQuery(const user& u, const std::string& data, const char* line) {
  LadderQuery q;
  if (codec::json::Unmarshal(data, q)) {
    log::Release(line, LoggedData(data));
    q = LadderQuery{};
    q.UserId = u.getUserId();
  }
  return q;
}

asio::awaitable<void> getUserLadderInfo(user& u, std::string msg, std::string data) {
  const LadderQuery q = ReadQuery(u, data, "gatesink.getUserLadderInfo Unmarshal failed %s");
  auto info = co_await ladder::GetUserLadderInfo(q.UserId, q.GameId);
  u.WriteMsg(std::move(msg), info ? codec::json::Marshal(*info) : std::string());
}

asio::awaitable<void> getUserConsecutiveWinCount(user& u, std::string msg, std::string data) {
  const LadderQuery q = ReadQuery(u, data, "gatesink.getUserConsecutiveWinCount Unmarshal failed %s");
  const std::int64_t count = co_await ladder::GetUserConsecutiveWinCount(q.UserId, q.GameId);
  u.WriteMsg(std::move(msg), std::to_string(count));
}

}  // namespace

void RegisterLadder(Routes& r) {
  r.Receiver("LadderService",
             SubTable(nullptr, {
                 {"LadderService_getRoomList", Plain([](user&) { return ladder::GetLadderRoomList(); }, SendText)},
                 {"LadderService_getSystemInfo", Plain([](user&) { return ladder::GetSystemLadderInfo(); }, SendText)},
                 {"LadderService_getUserInfo", getUserLadderInfo},
                 {"LadderService_getUserConsecutiveWinCount", getUserConsecutiveWinCount},
                 {"LadderService_useConsecutiveCard",
                  Plain([](user& u) { return ladder::UseConsecutiveCard(u.getUserId()); }, SendFlag{"ok", "failed"})},
                 {"LadderService_getUserSettlementRecord",
                  Plain([](user& u) { return ladder::GetUserSettlementRecord(u.getUserId()); }, SendJson)},
                 // A list the service left empty is "null"; after a failed call "[]".
                 {"LadderService_getUserHistoricalSettlementRecord",
                  Plain([](user& u) { return ladder::GetUserHistoricalRecord(u.getUserId()); }, SendJson)},
             }));
}

}  // namespace tidedeck::gatesink
