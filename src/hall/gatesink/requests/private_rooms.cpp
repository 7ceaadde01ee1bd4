// The private-room requests: every name holding "PrivateRoom", served by the private-room
// service with the session's player as the acting user. Rows in the order of the room table;
// other names of the family are dropped without a reply or a line.

#include <string>
#include <utility>

#include "backend/micros/privateroom/privateroom.h"
#include "base/log/log.h"
#include "base/outbound/partner.h"
#include "base/user/user_info.h"
#include "gate/config/server.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/private_rooms.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace room = micros::privateroom;
using protocol::createInfo;

// The kit's coroutine frames hold these answers and results, so their types are not
// file-local (kit.h).
namespace private_rooms_detail {

// The service's text as it is; an empty one also writes the failure line.
struct SendRoomText {
  const char* failed_line;
  void operator()(const user& u, const std::string& msg, const std::string& text) const {
    if (text.empty()) log::Debug(failed_line, text);
    u.WriteMsg(msg, text);
  }
};

}  // namespace private_rooms_detail

namespace {

const Guard kRoomGuests = NotForGuests(&config::HallConfig::GuestPriveRoomClose);

// The partner-platform user id of the session's player; 0 once its record is gone.
std::int64_t DovrixUid(const user& u) {
  auto info = u.Info();
  return info ? info->DovrixUid : 0;
}

asio::awaitable<void> createPrivateRoom(user& u, std::string msg, std::string data) {
  createInfo req;
  if (!DecodeRequest(u, msg, data, req, {"user.createPrivateRoom unmarshal data fail %v", BadData::Fill::kError}))
    co_return;
  if (kRoomGuests.refuses(u)) {
    u.WriteMsg(std::move(msg), kRoomGuests.reply);
    co_return;
  }
  const std::int64_t userId = u.getUserId();
  auto [roomNo, text] = co_await room::CreatePrivateRoomByUser(userId, req.GameId, req.GameRule, req.Target,
                                                              req.UserCount, req.Fee, req.Prize, req.PlayTime,
                                                              "PrivateRoom", req.IsPublic, req.ExtraInfo, DovrixUid(u));
  u.WriteMsg(msg, gofmt::Sprintf("{\"RoomNo\":%d,\"ErrMsg\":\"%s\"}", roomNo, JsonEscaped(text)));
  // The announcement in the player's chat room follows whatever the outcome; its answer only
  // reaches the log.
  auto server = config::GetServer();
  auto answer = co_await outbound::ChatRoomBroadcast(server->PartnerApiBase, server->ChatRoomGameIcon,
                                                     req.ChatRoomId, 1, roomNo);
  log::Debug("拉房结果===%v", answer);
}

// "room number" or "room number,chair id"; any chair (-1) without a readable chair id.
asio::awaitable<void> enterPrivateRoom(user& u, std::string msg, std::string data) {
  const std::size_t comma = data.find(',');
  Error err;
  auto roomNo = ParseDecimal(std::string_view(data).substr(0, comma), &err);
  if (!roomNo) {
    log::Release("gatesink.enterPrivateRoom %v", err);
    u.WriteMsg(std::move(msg), "invalid argument");
    co_return;
  }
  std::int64_t chairId = -1;
  if (comma != std::string::npos) {
    std::string_view rest = std::string_view(data).substr(comma + 1);
    if (auto chair = ParseDecimal(rest.substr(0, rest.find(',')))) chairId = *chair;
  }
  if (kRoomGuests.refuses(u)) {
    u.WriteMsg(std::move(msg), kRoomGuests.reply);
    co_return;
  }
  auto text = co_await room::UserRequestSit(*roomNo, u.getUserId(), u.getNickName(), u.getFaceId(), u.getFaceUrl(),
                                            chairId, 0, 0, 0, DovrixUid(u));
  u.WriteMsg(std::move(msg), std::move(text));
}

// A game id, 0 when the Data is not a number (after the debug line).
std::int64_t GameIdOrZero(const std::string& data, const char* line) {
  Error err;
  auto id = ParseDecimal(data, &err);
  if (!id) log::Debug(line, log::Bounded(err.Message()));
  return id.value_or(0);
}

}  // namespace

void RegisterPrivateRooms(Routes& r) {
  using private_rooms_detail::SendRoomText;
  r.Receiver(
      "PrivateRoom",
      SubTable(nullptr, {
          {"createPrivateRoom", createPrivateRoom},
          {"enterPrivateRoom", enterPrivateRoom},
          {"leavePrivateRoom",
           Number({"gatesink.leavePrivateRoom %v %s", BadData::Fill::kErrorData, BadData::Level::kDebug, nullptr, true},
                  [](user& u, std::int64_t roomNo) { return room::UserLeave(roomNo, u.getUserId()); }, SendNothing)},
          {"getMyPrivateRooms", Plain([](user& u) { return room::GetUserRooms(u.getUserId()); }, SendText)},
          {"getPrivateRoomRules",
           Text([](user&, std::string data) {
                  return room::GetPrivateRoomRules(GameIdOrZero(data, "gatesink.getPrivateRoomRules %v"));
                },
                SendRoomText{"user.getPrivateRoomRules failed %v"})},
          {"getPrivateRoomInfo",
           Number({"gatesink.getPrivateRoomInfo %v", BadData::Fill::kError, BadData::Level::kDebug, nullptr, true},
                  [](user&, std::int64_t roomNo) { return room::GetPrivateRoomInfo(roomNo); },
                  SendRoomText{"user.getPrivateRoomInfo failed %v"})},
          {"getPrivateRoomHistory", Plain([](user& u) { return room::GetHistory(u.getUserId()); },
                                          SendRoomText{"user.getPrivateRoomHistory failed %v"})},
          {"getPlayingPrivateRoom", Plain([](user& u) { return room::GetPlayingRoomNo(u.getUserId()); }, SendText)},
          {"getPrivateRoomsByGameId",
           Text([](user& u, std::string data) {
                  return room::GetPrivateRoomsByGameId(GameIdOrZero(data, "gatesink.getPrivateRoomsByGameId %v"),
                                                       u.getUserId());
                },
                SendRoomText{"user.getPrivateRoomsByGameId failed %v"})},
          {"subscribePrivateRoomStatus",
           Plain([](user& u) { return room::UserSubscribeRoomStatus(u.getUserId()); }, SendNothing)},
          {"desubscribePrivateRoomStatus",
           Plain([](user& u) { return room::UserDesubscribeRoomStatus(u.getUserId()); }, SendNothing)},
          {"getPrivateRoomCallList", Plain([](user&) { return room::GetCallList(); }, SendText)},
          {"PrivateRoomCallForUser",
           Number({"gatesink.privateRoomCallForUser %v", BadData::Fill::kError, BadData::Level::kDebug, nullptr, true},
                  [](user& u, std::int64_t roomNo) { return room::PrivateRoomCall(u.getUserId(), roomNo); },
                  SendNothing)},
      }));
}

}  // namespace tidedeck::gatesink
