// The friend requests against the fake core service.

#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Resp;
using handlertable::Row;

// Sends the friend, room invitation and blacklist requests through the hall and checks three
// things for a row: the command that reaches the core service, the text the client gets and the
// log line. The hall decodes the client's Data, puts in the session's user id 101, calls the core
// service and passes on the Data of its answer. Data that cannot be decoded ends the request
// before the core service is called.
class FriendsTable : public handlertable::HandlerTable {};

// Requests treat a refused answer, one whose RetCode is not 1, in different ways. The searches,
// friend lists, applications and gifts pass its Data on and write a "failed" line.
// getMaxFriendCount passes it on without that line, and friendDelBlack stays silent even when the
// call fails. The two invitation requests reply with the empty text whatever comes back. Moving a
// request to a shared helper must keep its own variant. The names in the lines are not those of
// the requests either: searchUser logs as getSearchUserinfo, and friendApply and delfriend share
// the prefix Friend_req.
TEST_F(FriendsTable, Rows) {
  // An expected command lists just the fields a row cares about: the first searchUser row names
  // three, the second only TargetUserID. A "failed" line shows the RetCode first and the Data
  // last, so Resp(2, "[9]") gives {2 [] [9]}, and a call that failed gives {0 [] }. Types are
  // strict: an id written as "7" is refused, not converted. The refusal text either repeats the
  // client's Data or names the decoder's error, depending on the request. When Data is repeated,
  // the log blanks the password while the reply returns it as sent. For friendRoomInviteInvalid
  // the command carries ToUserId 0 although the client sent 8.
  Run({
      // Keys in any case; the answer's Data whatever RetCode says, with the line when it is not 1.
      Row("searchUser", R"({"targetuserid":7,"TargetNickName":"ann"})")
          .Core("GetSearchUserinfo", R"({"UserId":101,"TargetUserID":7,"TargetNickName":"ann"})", Resp(1, R"({"U":7})"))
          .Replies(R"({"U":7})"),
      Row("searchUser", R"({"TargetUserID":7})")
          .Core("GetSearchUserinfo", R"({"TargetUserID":7})", Resp(0, "none"))
          .Replies("none")
          .Logs("[D]user.getSearchUserinfo failed {0 [] none}"),
      Row("searchUser", "x")
          .NoCall("GetSearchUserinfo")
          .Replies("getSearchUserinfo Unmarshal data failed x")
          .Logs("[R]getSearchUserinfo Unmarshal data failed x"),
      Row("searchUserList", R"({"TargetNickName":"an"})")
          .Core("GetSearchUserList", R"({"UserId":101,"TargetUserID":0,"TargetNickName":"an"})", Resp(1, "[7,8]"))
          .Replies("[7,8]"),
      Row("searchUserList", "[]").NoCall("GetSearchUserList").Replies("getSearchUserList Unmarshal data failed []"),
      Row("getfriendList", "").Core("GetFriendList", R"({"UserId":101})", Resp(1, "[7]")).Replies("[7]"),
      // A failed call: the empty text, and the line with the zero answer.
      Row("getfriendList", "")
          .CoreFails("GetFriendList", R"({"UserId":101})")
          .Replies("")
          .Logs("[D]user.GetFriendList failed {0 [] }"),
      Row("friendApplyList", "").Core("FriendVerifyList", R"({"UserId":101})", Resp(2, "[9]")).Replies("[9]").Logs(
          "[D]user.friendVerifyList failed {2 [] [9]}"),
      Row("friendApply", R"({"TargetUserID":7})")
          .Core("FriendApply", R"({"UserId":101,"TargetUserID":7})", Resp(1, "applied"))
          .Replies("applied"),
      Row("friendApply", R"({"Password":"pw1","TargetUserID":"7"})")
          .NoCall("FriendApply")
          .Replies(R"(Friend_req Unmarshal data failed {"Password":"pw1","TargetUserID":"7"})")
          .Logs(R"([R]Friend_req Unmarshal data failed {"Password":"","TargetUserID":"7"})")
          .LogsNothingWith("pw1"),
      Row("delfriend", R"({"TargetUserID":8})")
          .Core("DelFriend", R"({"UserId":101,"TargetUserID":8})", Resp(0, "no"))
          .Replies("no")
          .Logs("[D]user.DelFriend failed {0 [] no}"),
      Row("delfriend", "").NoCall("DelFriend").Replies("Friend_req Unmarshal data failed "),
      Row("friendHandleApply", R"({"TargetUserID":8,"Apply":1})")
          .Core("FriendHandleApply", R"({"UserId":101,"TargetUserID":8,"Apply":1})", Resp(1, "ok"))
          .Replies("ok"),
      Row("friendHandleApply", R"({"Apply":"yes"})")
          .NoCall("FriendHandleApply")
          .Replies(R"(Friend_HandleApply_req Unmarshal data failed {"Apply":"yes"})"),
      Row("friendGiveGift", R"({"TargetUserID":8})")
          .Core("FriendGiveGift", R"({"UserId":101,"TargetUserID":8})", Resp(1, "given"))
          .Replies("given"),
      Row("friendGetGift", R"({"TargetUserID":8})")
          .Core("FriendGetGift", R"({"UserId":101,"TargetUserID":8,"IpAddress":"127.0.0.1"})", Resp(0, "twice"))
          .Replies("twice")
          .Logs("[D]user.friendGetGift failed {0 [] twice}"),
      // Invitations always get the empty text; their undecodable Data names the decoder's error.
      Row("friendRoomInvite", R"({"ToUserId":8,"RoomNo":55})")
          .Core("FriendRoomInvite", R"({"UserId":101,"NickName":"p101","ToUserId":8,"RoomNo":55})",
                Resp(1, "sent"))
          .Replies(""),
      Row("friendRoomInvite", R"({"RoomNo":"55"})")
          .NoCall("FriendRoomInvite")
          .Replies("user.friendRoomInvite unmarshal data fail json: cannot unmarshal string into Go struct field "
                   "FriendRoomInvite_req.RoomNo of type int")
          .Logs("[R]user.friendRoomInvite unmarshal data fail json: cannot unmarshal string"),
      Row("friendGetRoomInviteList", "")
          .Core("FriendGetRoomInviteList", R"({"UserId":101})", Resp(1, "[55]"))
          .Replies("[55]"),
      Row("friendRoomInviteInvalid", R"({"ToUserId":8,"RoomNo":55})")
          .Core("FriendRoomInviteInvalid", R"({"UserId":101,"ToUserId":0,"RoomNo":55})", Resp(0, "gone"))
          .Replies(""),
      Row("friendRoomInviteInvalid", "{")
          .NoCall("FriendRoomInviteInvalid")
          .Replies("user.friendRoomInviteInvalid unmarshal data fail unexpected end of JSON input"),
      // No line for a refused answer.
      Row("getMaxFriendCount", "")
          .Core("GetMaxFriendCount", R"({"UserId":101})", Resp(0, "50"))
          .Replies("50")
          .LogsNothingWith("failed {"),
      Row("getPotentialFriendList", "")
          .Core("FriendGetPotentialList", R"({"UserId":101})", Resp(0, "[3]"))
          .Replies("[3]"),
      Row("friendGetBlackList", R"({"PageIndex":2,"PageSize":20})")
          .Core("FriendGetBlackList", R"({"UserId":101,"PageIndex":2,"PageSize":20})", Resp(1, "[4]"))
          .Replies("[4]"),
      Row("friendGetBlackList", "{")
          .NoCall("FriendGetBlackList")
          .Replies("user.friendGetBlackList unmarshal data fail unexpected end of JSON input"),
      Row("friendAddBlack", R"({"ToUserId":4})")
          .Core("FriendAddBlack", R"({"UserId":101,"ToUserId":4})", Resp(1, "blocked"))
          .Replies("blocked"),
      Row("friendAddBlack", "{").NoCall("FriendAddBlack").Replies(
          "user.friendAddBlack unmarshal data fail unexpected end of JSON input"),
      Row("friendDelBlack", R"({"ToUserId":4})")
          .CoreFails("FriendDelBlack", R"({"UserId":101,"ToUserId":4})")
          .Replies("")
          .LogsNothingWith("failed {"),
      Row("friendDelBlack", "{").NoCall("FriendDelBlack").Replies(
          "user.friendDelBlack unmarshal data fail unexpected end of JSON input"),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
