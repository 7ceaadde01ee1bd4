// The lobby requests: the review check before login with the login-settings push, the game
// list, the rooms that table-game servers register in Redis, the player's current game, the
// slot score and its exchange, the remote slots service and the audio-room family. Rows in the
// order of the lobby table.

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "backend/coreservice/command.h"
#include "backend/micros/audioroom/audioroom.h"
#include "backend/micros/game/game.h"
#include "backend/micros/slotsservice/slotsservice.h"
#include "backend/transaction/account.h"
#include "base/log/log.h"
#include "base/redis/redis.h"
#include "base/utils/gofmt.h"
#include "gate/config/hall.h"
#include "gate/config/server.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/lobby.h"

namespace tidedeck::gatesink {

// The kit's coroutine frames hold these answers and results, so their types are not
// file-local (kit.h).
namespace lobby_detail {

struct SendIfAny {
  void operator()(const user& u, const std::string& msg, const std::optional<std::int64_t>& n) const {
    if (n) u.WriteMsg(msg, std::to_string(*n));
  }
  void operator()(const user& u, const std::string& msg, const std::optional<std::string>& text) const {
    if (text) u.WriteMsg(msg, *text);
  }
  void operator()(const user& u, const std::string& msg, const std::optional<bool>& done) const {
    if (done) u.WriteMsg(msg, *done ? "success" : "failed");
  }
};

}  // namespace lobby_detail

namespace {

namespace asio = boost::asio;
namespace game = micros::game;
namespace slotsservice = micros::slotsservice;
using transaction::GameRequestInfo;

// ---- The review check ----

// Undecodable Data is logged with its text and answered with the empty text.
constexpr BadData kGameRequestBad{.format = "gameRequest Unmarshal data failed %v", .reply = ""};

void sendLoginConfig(const user& u) {
  u.WriteMsg("loginconfig", gofmt::Sprintf("%d", config::GetHallConfig()->LoginConfig));
}

// The review check is followed by the login-settings push, also after undecodable Data.
asio::awaitable<void> GameRequest(Handler check, user& u, std::string msg, std::string data) {
  co_await check(u, std::move(msg), std::move(data));
  sendLoginConfig(u);
}

// ---- Rooms and the current game ----

// The text of a key; "" when it is missing or Redis failed.
asio::awaitable<std::string> RedisText(std::string key) {
  auto [value, ok] = co_await redis::String_Get(std::move(key));
  co_return value;
}

// A text as a literal in a KEYS pattern: every pattern character behind a backslash.
std::string PatternLiteral(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The rooms of a game as JSON, read from the registrations of the table-game servers of this
// hall's kind and version: "<code>:<address key>:..." holds a room's name, the same key with the
// online key in place of the address key its player count. "" when no room is registered.
asio::awaitable<std::string> GameRooms(std::string gameCode) {
  const auto server = config::GetServer();
  const bool chip = server->IsChipRoom > 0;
  const std::string addrKey = chip ? "ChipAddr" : gofmt::Sprintf("Addr%d", server->VersionID);
  const std::string onlineKey = chip ? "ChipOnline" : gofmt::Sprintf("Online%d", server->VersionID);

  const std::vector<std::string> keys =
      co_await redis::Key_GetKeys(gofmt::Sprintf("%s:%s:*", PatternLiteral(gameCode), addrKey));
  if (keys.empty()) co_return "";
  std::vector<protocol::gameRoom> rooms;
  rooms.reserve(keys.size());
  for (const auto& key : keys) {
    protocol::gameRoom room;
    room.Name = co_await RedisText(key);
    room.Online = co_await RedisText(ReplaceAll(key, addrKey, onlineKey));
    rooms.push_back(std::move(room));
  }
  // Marshalled, not pasted into a template: names holding quotes or backslashes stay JSON.
  co_return codec::json::Marshal(rooms);
}

asio::awaitable<std::string> MyGameStatus(std::int64_t userId) {
  co_return co_await RedisText(gofmt::Sprintf("UserGameStatus:UserID:%v:", userId));
}

// ---- Slot score ----
// The logged-in dispatch runs these for user ids of at least 1; a session that is gone by the
// time a row reads its user id reads 0, and the score requests then do nothing.

asio::awaitable<std::optional<std::int64_t>> SlotScore(std::int64_t userId) {
  if (userId == 0) co_return std::nullopt;
  co_return co_await coreservice::GetSlotScore(userId);
}

asio::awaitable<std::string> SlotScoreExchangeList(std::int64_t userId) {
  log::Debug("getSlotScoreExchange");
  if (userId == 0) {
    log::Debug("getSlotScoreExchange userId == 0");
    co_return "";
  }
  std::string list = co_await coreservice::GetSlotScoreExchangeList();
  log::Debug("getSlotScoreExchange list == %s", list);
  co_return list;
}

asio::awaitable<std::optional<std::string>> SlotScoreExchangeHistory(std::int64_t userId) {
  if (userId == 0) co_return std::nullopt;
  co_return co_await coreservice::GetSlotScoreExchangeHistory(userId);
}

// The exchange: "success" or "failed"; nothing for a session without a user id.
asio::awaitable<std::optional<bool>> ExchangeSlotScore(std::int64_t userId, std::int64_t productId) {
  if (userId == 0) co_return std::nullopt;
  const bool done = co_await coreservice::SlotScoreExchange(userId, productId);
  if (!done) log::Debug("user.slotScoreExchange failed [%d]", userId);
  co_return done;
}

constexpr BadData kProductIdBad{.format = "user.slotScoreExchange invalid argument [%d] %s",
                                .fill = BadData::Fill::kUserIdData,
                                .no_reply = true};

// ---- Remote slots service ----

// A spin answers the result's text only: a failed call shows as "server error".
void SendSpinData(const user& u, const std::string& msg, const std::tuple<bool, std::int64_t, std::string>& result) {
  u.WriteMsg(msg, std::get<2>(result));
}

// ---- Audio room ----

// Every name of the family goes to the audio-room service as it is; its answer text comes back
// under the same name, also when empty.
asio::awaitable<void> onAudioRoomMsg(user& u, std::string msg, std::string data) {
  const std::int64_t userId = u.getUserId();
  std::string answer = co_await micros::audioroom::OnAudioRoomMsg(userId, msg, std::move(data));
  u.WriteMsg(std::move(msg), std::move(answer));
}

}  // namespace

void RegisterLobby(Routes& r) {
  using lobby_detail::SendIfAny;
  const Handler reviewCheck = Decoded<GameRequestInfo>(
      kGameRequestBad,
      [](user& u, GameRequestInfo q) { return game::GetReviewGame(u.GetIP(), q.PartnerID, q.VersionCode); },
      SendText);
  r.Authless("gameRequest", [reviewCheck](user& u, std::string msg, std::string data) {
    return GameRequest(reviewCheck, u, std::move(msg), std::move(data));
  });
  r.Exact("getGameList",
          Plain([](user& u) { return game::GetGameJson(u.getUserId(), u.GetIP(), u.getPartnerId(), u.getVersionCode()); },
                SendText));
  r.Exact("getGameRooms", Text([](user&, std::string code) { return GameRooms(std::move(code)); }, SendText));
  r.Exact("getTovrileRooms", Plain([](user&) { return GameRooms("tovrile"); }, SendText));
  r.Exact("getMyGameStatus", Plain([](user& u) { return MyGameStatus(u.getUserId()); }, SendText));
  r.Exact("getSlotScore", Plain([](user& u) { return SlotScore(u.getUserId()); }, SendIfAny{}));
  r.Exact("getSlotScoreExchange", Plain([](user& u) { return SlotScoreExchangeList(u.getUserId()); }, SendText));
  r.Exact("slotScoreExchange",
          Number(kProductIdBad, [](user& u, std::int64_t id) { return ExchangeSlotScore(u.getUserId(), id); },
                 SendIfAny{}));
  r.Exact("getSlotScoreExchangeHistory",
          Plain([](user& u) { return SlotScoreExchangeHistory(u.getUserId()); }, SendIfAny{}));

  r.Receiver("SlotsService",
             SubTable("user.onSlotsServiceMsg unhandled msg %s",
                      {
                          {"doSlotsServiceSpin",
                           Decoded<slotsservice::Request>(
                               kInvalidArgument,
                               [](user& u, slotsservice::Request q) {
                                 return slotsservice::Spin(std::move(q.GameName), u.getUserId(), q.Amount, q.IsChip,
                                                           std::move(q.Extra));
                               },
                               SendSpinData)},
                          {"getSlotsServiceConfig", Text(
                                                        [](user& u, std::string gameName) {
                                                          return slotsservice::GetSlotsConfig(std::move(gameName),
                                                                                              u.getUserId());
                                                        },
                                                        SendText)},
                      }));
  r.Receiver("AudioRoom", Handler(onAudioRoomMsg));
}

}  // namespace tidedeck::gatesink
