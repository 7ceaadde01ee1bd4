// The chat requests (private and channel messages) and the announcement list, each one
// core-service command. Rows in the order of the chat table.

#include <string>
#include <utility>

#include "backend/coreservice/command.h"
#include "base/user/user_info.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/chat.h"

namespace tidedeck::gatesink {

namespace {

namespace asio = boost::asio;
namespace core = coreservice;
using protocol::Chat_req;

constexpr BadData kChatBad{"chat_req Unmarshal data failed %v"};

// The chat rows run only while the gate holds the session's record: a message that arrives
// after it has gone is dropped without an answer and without a call.
asio::awaitable<void> RunWhileOnline(Handler h, user& u, std::string msg, std::string data) {
  if (!u.Info()) co_return;
  co_await h(u, std::move(msg), std::move(data));
}

Handler WhileOnline(Handler h) {
  return [h = std::move(h)](user& u, std::string msg, std::string data) {
    return RunWhileOnline(h, u, std::move(msg), std::move(data));
  };
}

// A private or channel message with the sender's values from the session's record. Success
// gets no answer; a refused message or a failed call gets "sendChatMsg failed".
asio::awaitable<void> sendChatMsg(user& u, std::string msg, std::string data) {
  const auto info = u.Info();
  if (!info) co_return;
  Chat_req q;
  if (!DecodeRequest(u, msg, data, q, kChatBad)) co_return;
  std::string nickName = info->GetUserNickName();
  std::string faceUrl = info->GetUserFaceUrl();
  std::string ip = u.GetIP();
  const bool sent = co_await core::SendChatMsg(q.ChannelID, info->GetUserId(), info->GetUserFaceId(),
                                               info->GetUserSex(), info->GetUserVipLevel(), q.RecvUserID,
                                               std::move(nickName), std::move(faceUrl), std::move(q.Msg),
                                               std::move(ip), q.MsgType, info->GetUserVipExpire());
  if (!sent) u.WriteMsg(std::move(msg), "sendChatMsg failed");
}

// The core service answers a text: "" or "failed" goes back under the request's name, anything
// else is the channel's chat and goes out as the answer of "getChannelChat".
void SendChannelChatAnswer(const user& u, const std::string& msg, const std::string& text) {
  u.WriteMsg(text.empty() || text == "failed" ? msg : std::string("getChannelChat"), text);
}

}  // namespace

void RegisterChat(Routes& r) {
  r.Exact("sendChatMsg", sendChatMsg);
  r.Exact("getChatMsg",
          WhileOnline(Decoded<Chat_req>(
              kChatBad, [](user& u, Chat_req q) { return core::GetChatMsg(u.getUserId(), q.ChannelID); }, SendText)));
  r.Exact("sendChannelChat", WhileOnline(Decoded<Chat_req>(
                                 kChatBad,
                                 [](user& u, Chat_req q) {
                                   return core::SendChannelChat(u.getUserId(), q.RecvUserID, std::move(q.Msg),
                                                                q.MsgType);
                                 },
                                 SendChannelChatAnswer)));
  // The channel key is the Data as it is, never decoded.
  r.Exact("getChannelChat", WhileOnline(Text(
                                [](user& u, std::string key) { return core::GetChannelChat(std::move(key), u.getUserId()); },
                                SendText)));
  r.Exact("getChannelInfo",
          WhileOnline(Text([](user&, std::string key) { return core::GetChannelInfo(std::move(key)); }, SendText)));
  // Runs also for a session that has gone, with user id 0.
  r.Exact("clearChannelHistory",
          Text([](user& u, std::string key) { return core::ClearChannelHistory(std::move(key), u.getUserId()); },
               SendNothing));

  // Every name holding "announceList", answered under the name as sent.
  r.Receiver("announceList",
             Plain([](user&) { return core::AnnounceList(); }, SendData{"announceList failed %v"}));
}

}  // namespace tidedeck::gatesink
