// The local platform's answers for the chat requests and the announcement list: a few demo
// announcements and chat lines; a chat message reaches its receiver (every player for a
// channel's message) as a chat notification; a channel message comes back as the channel's
// chat.

#include <map>
#include <string>

#include "backend/coreservice/records.h"
#include "base/codec/json.h"
#include "base/codec/value.h"
#include "tools/devplatform/families.h"

namespace tidedeck::devplatform {

namespace {

using coreservice::Response;
using testkit::FakeCore;

constexpr const char* kAnnouncements =
    R"([{"Id":1,"Title":"Welcome to tidedeck","Content":"Daily wheel and sign-in gifts are open.","Sort":1},)"
    R"({"Id":2,"Title":"Maintenance","Content":"Servers restart at 04:00 UTC on Mondays.","Sort":2}])";

constexpr const char* kChatLines =
    R"([{"SendUserID":10002,"NickName":"Bob","ChatMsg":"Good luck at the tables!","MsgType":0},)"
    R"({"SendUserID":10001,"NickName":"Alice","ChatMsg":"Thanks, see you in Tovrile.","MsgType":0}])";

codec::Value Line(std::int64_t from, std::int64_t to, const std::string& message, std::int64_t type) {
  return codec::Value::MakeMap({{"From", from}, {"To", to}, {"Message", message}, {"MsgType", type}});
}

constexpr std::int64_t kChatNotification = 18;  // Notification_Chat
constexpr std::int64_t kEveryPlayer = -1;

}  // namespace

void ServeChat(Backends& b) {
  b.core.Answer("AnnounceList", Response{.RetCode = 1, .Data = kAnnouncements});
  b.core.Answer("GetChatMsg", Response{.RetCode = 1, .Data = kChatLines});
  // A private message to an unknown player is refused; the line pushed has the fields of the
  // chat lines above.
  b.core.Answer("SendChatMsg", [&ledger = b.ledger, &notifier = b.notifier](const FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::Chat_req>();
    if (q.RecvUserID != 0 && !ledger.Find(q.RecvUserID)) return Response{.RetCode = 0, .Data = "no such player"};
    notifier.Push(q.RecvUserID != 0 ? q.RecvUserID : kEveryPlayer, kChatNotification,
                    codec::json::Marshal(codec::Value::MakeMap({{"SendUserID", q.SendUserID},
                                                                {"NickName", q.NickName},
                                                                {"ChatMsg", q.ChatMsg},
                                                                {"MsgType", q.MsgType},
                                                                {"ChannelID", q.ChannelID}})));
    return Response{.RetCode = 1};
  });
  b.core.Answer("GetChannelChat", Response{.RetCode = 1,
                                           .Data = codec::json::Marshal(codec::Value(codec::Value::Array{
                                               Line(10002, 10001, "Hi! Up for a round?", 0),
                                               Line(10001, 10002, "Sure, give me a minute.", 0)}))});
  // The message sent, as the channel's chat.
  b.core.Answer("SendChannelChat", [](const FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::ChannelChat_req>();
    return Response{.RetCode = 1,
                    .Data = codec::json::Marshal(codec::Value(codec::Value::Array{Line(q.From, q.To, q.Message, q.MsgType)}))};
  });
  b.core.Answer("GetChannelInfo", [](const FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::GetChannelChat_req>();
    return Response{.RetCode = 1,
                    .Data = codec::json::Marshal(codec::Value::MakeMap({{"ChannelKey", q.ChannelKey}, {"Members", 2}}))};
  });
}

}  // namespace tidedeck::devplatform
