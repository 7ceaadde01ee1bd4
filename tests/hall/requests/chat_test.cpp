// The chat requests and the announcement list against the fake core service.

#include <memory>

#include "hall/gatesink/dispatch.h"
#include "hall/gatesink/user.h"
#include "hall/handler_table.h"
#include "testkit/await.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::HandlerTable;
using handlertable::Resp;
using handlertable::Row;

class ChatTable : public HandlerTable {};

// The sender's values of a chat message come from the session's record.
void SenderRecord(HandlerTable& t) {
  auto info = t.Record();
  ASSERT_NE(info, nullptr);
  info->SetUserFaceId(4);
  info->SetUserFaceUrl("http://faces/4");
  info->SetUserSex(2);
  info->SetUserVipLevel(5, 300, 1700000000);
}

TEST_F(ChatTable, Rows) {
  const std::string kChat = R"({"channelid":2,"RecvUserID":7,"Msg":"hi \"all\"","MsgType":1})";
  Run({
      // A message that is sent gets no answer at all; one refused or lost gets the failure word.
      Row("sendChatMsg", kChat)
          .Before(SenderRecord)
          .Core("SendChatMsg",
                R"({"ChannelID":2,"SendUserID":101,"Vip":5,"NickName":"p101","FaceUrl":"http://faces/4","FaceId":4,)"
                R"("Sex":2,"RecvUserID":7,"ChatMsg":"hi \"all\"","IpAddress":"127.0.0.1","MsgType":1,)"
                R"("VipExpire":1700000000})",
                Resp(1))
          .NoReply(),
      Row("sendChatMsg", kChat).Core("SendChatMsg", R"({"RecvUserID":7})", Resp(0, "muted")).Replies("sendChatMsg failed"),
      Row("sendChatMsg", kChat).CoreFails("SendChatMsg", R"({"RecvUserID":7})").Replies("sendChatMsg failed"),
      Row("sendChatMsg", "hello")
          .NoCall("SendChatMsg")
          .Replies("chat_req Unmarshal data failed hello")
          .Logs("[R]chat_req Unmarshal data failed hello"),
      // Only the channel is read.
      Row("getChatMsg", R"({"ChannelID":3,"Msg":"x"})")
          .Core("GetChatMsg", R"({"UserId":101,"ChannelID":3})", Resp(0, "[m]"))
          .Replies("[m]"),
      Row("getChatMsg", "[").NoCall("GetChatMsg").Replies("chat_req Unmarshal data failed ["),
      // A channel's chat comes back under "getChannelChat"; "failed" and "" under the request's name.
      Row("sendChannelChat", R"({"ChannelID":9,"RecvUserID":7,"Msg":"yo","MsgType":2})")
          .Core("SendChannelChat", R"({"From":101,"To":7,"Message":"yo","MsgType":2})", Resp(1, R"([{"m":"yo"}])"))
          .RepliesAs("getChannelChat", R"([{"m":"yo"}])"),
      Row("sendChannelChat", R"({"RecvUserID":7,"Msg":"yo"})")
          .Core("SendChannelChat", R"({"To":7})", Resp(1, "failed"))
          .Replies("failed"),
      Row("sendChannelChat", R"({"RecvUserID":7,"Msg":"yo"})")
          .CoreFails("SendChannelChat", R"({"To":7})")
          .Replies(""),
      Row("sendChannelChat", "{").NoCall("SendChannelChat").Replies("chat_req Unmarshal data failed {"),
      // Channel keys are the Data as it is, also when it looks like JSON.
      Row("getChannelChat", R"({"ChannelID":1})")
          .Core("GetChannelChat", R"({"UserId":101,"ChannelKey":"{\"ChannelID\":1}"})", Resp(1, "[c]"))
          .Replies("[c]"),
      Row("getChannelInfo", "room:7")
          .Core("GetChannelInfo", R"({"ChannelKey":"room:7"})", Resp(0, R"({"n":2})"))
          .Replies(R"({"n":2})"),
      Row("clearChannelHistory", "room:7")
          .Core("ClearChannelHistory", R"({"UserId":101,"ChannelKey":"room:7"})", Resp(1, "cleared"))
          .NoReply(),

      // Any name holding "announceList", answered under the name as sent.
      Row("announceList", "").Core("AnnounceList", "", Resp(1, "[a]")).Replies("[a]"),
      Row("getannounceListV2", "x").Core("AnnounceList", "", Resp(1, "[b]")).Replies("[b]"),
      Row("announceList", "")
          .CoreFails("AnnounceList", "")
          .Replies("")
          .Logs("[D]announceList failed {0 [] }"),
  });
}

// Chat messages that arrive once the gate no longer holds the session's record: nothing is
// called and nothing sent, but the history is still cleared, for user id 0.
TEST_F(ChatTable, SessionGone) {
  Run({});
  auto gone = std::make_shared<user>(sink_, 987654);  // an index the gate does not hold
  ASSERT_EQ(gone->Info(), nullptr);
  const auto& routes = HallRoutes();
  for (const char* name : {"sendChatMsg", "getChatMsg", "sendChannelChat", "getChannelChat", "getChannelInfo"}) {
    SCOPED_TRACE(name);
    const auto* entry = routes.FindExact(name);
    ASSERT_NE(entry, nullptr);
    testkit::Await(entry->handler(*gone, name, R"({"ChannelID":1,"RecvUserID":7,"Msg":"late"})"));
  }
  for (const char* cmd : {"SendChatMsg", "GetChatMsg", "SendChannelChat", "GetChannelChat", "GetChannelInfo"})
    EXPECT_TRUE(core().Calls(cmd).empty()) << cmd;

  testkit::Await(routes.FindExact("clearChannelHistory")->handler(*gone, "clearChannelHistory", "room:1"));
  ASSERT_TRUE(core().WaitForCalls("ClearChannelHistory", 1));
  EXPECT_EQ(core().Calls("ClearChannelHistory").at(0).Data, R"({"UserId":0,"ChannelKey":"room:1","UserId2":0})");
}

}  // namespace
}  // namespace tidedeck::gatesink
