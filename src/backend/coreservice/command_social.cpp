// Commands of player presence, agents, chat, friends, spread and teachers.

#include "backend/coreservice/command_call.h"

namespace tidedeck::coreservice {

using detail::Call;
using detail::DataOf;
using detail::Discard;
using detail::Success;

// Player presence.
asio::awaitable<Response> OnUserEnter(int64_t userId, string ipAddress) {
  // The address is taken by value and moved into the record, which Call turns into text before it
  // returns. Nothing in the pending request refers to the caller's string.
  return Call("OnUserEnter", Request_base{userId, std::move(ipAddress)});
}
asio::awaitable<Response> OnUserExit(int64_t userId) { return Call("OnUserExit", Request_base{userId}); }

// Agents.
asio::awaitable<Response> AgentApply(int64_t userId, string memo) {
  return Call("AgentApply", AgentApply_req{{userId}, std::move(memo)});
}
asio::awaitable<Response> AgentBind(int64_t userId, int64_t higherUserId, string ipAddress) {
  // The user being bound goes into the base part and the agent above him into the field after it.
  // Both are int64_t, so reversing them would compile and bind the wrong way round.
  return Call("AgentBind", AgentBind_req{{userId, std::move(ipAddress)}, higherUserId});
}
asio::awaitable<Response> AgentInfo(int64_t userId) { return Call("AgentInfo", Request_base{userId}); }
asio::awaitable<Response> AgentMembers(int64_t userId, int64_t pageIndex, int64_t pageSize) {
  // The 0 fills the field where AgentCommissionLog puts fromUserId. Without it pageIndex would
  // slide into that field and pageSize into the page index.
  return Call("AgentMembers", Agent_req{{userId}, 0, pageIndex, pageSize});
}
asio::awaitable<Response> AgentStat(int64_t userId, int64_t pageIndex, int64_t pageSize) {
  return Call("AgentStat", Agent_req{{userId}, 0, pageIndex, pageSize});
}
asio::awaitable<Response> AgentCommissionLog(int64_t userId, int64_t fromUserId, int64_t pageIndex, int64_t pageSize) {
  // All four values are int64_t and matched by position: AgentCommissionLog(7, 9, 1, 20) fills
  // {{7}, 9, 1, 20}, that is user 7, from user 9, page index 1, page size 20.
  return Call("AgentCommissionLog", Agent_req{{userId}, fromUserId, pageIndex, pageSize});
}
asio::awaitable<Response> AgentCommissionToAmount(int64_t userId, string ipAddress) {
  // No amount is passed; the request carries just the user and the address.
  return Call("AgentCommissionToAmount", Request_base{userId, std::move(ipAddress)});
}
asio::awaitable<Response> AgentGetGroup(int64_t userId) { return Call("AgentGetGroup", Request_base{userId}); }
asio::awaitable<Response> AgentUpdateGroup(int64_t userId, int64_t id, string name, string url) {
  return Call("AgentUpdateGroup", AgentGroup_req{{userId}, id, std::move(name), std::move(url)});
}
asio::awaitable<Response> AgentConfigs() { return Call("AgentConfigs"); }

// Chat and announcements.
asio::awaitable<bool> SendChatMsg(int64_t channelID, int64_t userId, int64_t faceId, int64_t sex, int64_t vipLevel,
                                  int64_t recvID, string nickName, string faceUrl, string chatMsg, string ipAddress,
                                  int64_t msgType, int64_t vipExpire) {
  // The record is flat, with the user id as its second field, and its order differs from the
  // parameters: vipLevel comes right after userId, then the two strings, and only then faceId, sex
  // and recvID. These numbers share a type, so check each position against the record when adding
  // a field.
  return Success(Call("SendChatMsg", Chat_req{channelID, userId, vipLevel, std::move(nickName), std::move(faceUrl),
                                              faceId, sex, recvID, std::move(chatMsg), std::move(ipAddress), msgType,
                                              vipExpire}));
}
asio::awaitable<string> GetChatMsg(int64_t userId, int64_t channelID) {
  return DataOf(Call("GetChatMsg", Chat_Msg_req{{userId}, channelID}));
}
asio::awaitable<string> SendChannelChat(int64_t from, int64_t to, string message, int64_t msgType) {
  // This record has no base part in braces; the sender and the receiver are its first two fields,
  // in that order.
  return DataOf(Call("SendChannelChat", ChannelChat_req{from, to, std::move(message), msgType}));
}
asio::awaitable<string> GetChannelChat(string channelKey, int64_t userId) {
  return DataOf(Call("GetChannelChat", GetChannelChat_req{userId, std::move(channelKey)}));
}
asio::awaitable<string> GetChannelInfo(string channelKey) {
  // Uses the record of GetChannelChat with 0 for the user, as this command is asked about a
  // channel and not on behalf of a player.
  return DataOf(Call("GetChannelInfo", GetChannelChat_req{0, std::move(channelKey)}));
}
asio::awaitable<void> ClearChannelHistory(string channelKey, int64_t userId) {
  // Discard leaves the caller nothing to inspect, but the result must still be awaited: the
  // request is a coroutine that does not start until then.
  return Discard(Call("ClearChannelHistory", GetChannelChat_req{userId, std::move(channelKey)}));
}
asio::awaitable<Response> AnnounceList() { return Call("AnnounceList"); }

// Friends.
asio::awaitable<Response> GetSearchUserinfo(int64_t userId, int64_t targetUserID, string targetNickName) {
  // Id and nickname are both passed on as given; no choice between them is made here.
  // GetSearchUserList sends the same record under another name.
  return Call("GetSearchUserinfo", Friend_req{{userId}, targetUserID, std::move(targetNickName)});
}
asio::awaitable<Response> GetSearchUserList(int64_t userId, int64_t targetUserID, string targetNickName) {
  return Call("GetSearchUserList", Friend_req{{userId}, targetUserID, std::move(targetNickName)});
}
asio::awaitable<Response> GetFriendList(int64_t userId) { return Call("GetFriendList", Request_base{userId}); }
asio::awaitable<Response> FriendVerifyList(int64_t userId) { return Call("FriendVerifyList", Request_base{userId}); }
asio::awaitable<Response> FriendApply(int64_t userId, int64_t targetUserID) {
  // The nickname, the record's last field, is left at its default: the target is named by id
  // alone.
  return Call("FriendApply", Friend_req{{userId}, targetUserID});
}
asio::awaitable<Response> DelFriend(int64_t userId, int64_t targetUserID) {
  return Call("DelFriend", Friend_req{{userId}, targetUserID});
}
asio::awaitable<Response> FriendHandleApply(int64_t userId, int64_t targetUserID, int64_t apply) {
  // apply carries the player's answer as a plain number and is not checked against a range here.
  return Call("FriendHandleApply", Friend_Apply_req{{userId}, targetUserID, apply});
}
asio::awaitable<Response> FriendGiveGift(int64_t userId, int64_t targetUserID) {
  return Call("FriendGiveGift", Friend_req{{userId}, targetUserID});
}
asio::awaitable<Response> FriendGetGift(int64_t userId, int64_t targetUserID, string ipAddress) {
  // Unlike FriendGiveGift, this one also sends the address, in the base part next to the user id.
  return Call("FriendGetGift", Friend_req{{userId, std::move(ipAddress)}, targetUserID});
}
asio::awaitable<Response> FriendSetUserStatus(int64_t userId, int64_t isOnline, string serverName) {
  return Call("FriendSetUserStatus", Friend_Status_req{{userId}, isOnline, std::move(serverName)});
}
asio::awaitable<Response> FriendRoomInvite(int64_t userId, string nickName, int64_t toUserId, int64_t roomNo) {
  return Call("FriendRoomInvite", FriendRoomInvite_req{{userId}, std::move(nickName), toUserId, roomNo});
}
asio::awaitable<Response> FriendGetRoomInviteList(int64_t userId) {
  return Call("FriendGetRoomInviteList", Request_base{userId});
}
asio::awaitable<Response> FriendRoomInviteInvalid(int64_t userId, int64_t roomNo) {
  // Takes the record of FriendRoomInvite but names no guest: the empty nickname and the 0 only
  // hold the places before roomNo. FriendRoomInviteInvalid(7, 55) fills {{7}, "", 0, 55}.
  return Call("FriendRoomInviteInvalid", FriendRoomInvite_req{{userId}, "", 0, roomNo});
}
asio::awaitable<Response> GetMaxFriendCount(int64_t userId) { return Call("GetMaxFriendCount", Request_base{userId}); }
asio::awaitable<string> FriendGetPotentialList(int64_t userId) {
  return DataOf(Call("FriendGetPotentialList", Request_base{userId}));
}
asio::awaitable<string> FriendGetBlackList(int64_t userId, int64_t pageIndex, int64_t pageSize) {
  // The 0 holds the place of toUserId, which FriendAddBlack and FriendDelBlack fill; those two in
  // turn leave the paging fields at their defaults.
  return DataOf(Call("FriendGetBlackList", FriendBlack_req{{userId}, 0, pageIndex, pageSize}));
}
asio::awaitable<Response> FriendAddBlack(int64_t userId, int64_t toUserId) {
  return Call("FriendAddBlack", FriendBlack_req{{userId}, toUserId});
}
asio::awaitable<Response> FriendDelBlack(int64_t userId, int64_t toUserId) {
  return Call("FriendDelBlack", FriendBlack_req{{userId}, toUserId});
}

// Spread.
asio::awaitable<Response> SpreadApply(int64_t userId, int64_t code) {
  // Here the code has a field of its own beside the user id, unlike in the next two commands.
  return Call("SpreadApply", SpreadApply_req{{userId}, code});
}
asio::awaitable<Response> SpreadMembers(int64_t code, int64_t pageIndex, int64_t pageSize) {
  // The spread code travels in the user id field of the base part, so SpreadMembers(88, 1, 20)
  // fills {{88}, 1, 20} and no separate player id is sent.
  return Call("SpreadMembers", SpreadMember_req{{code}, pageIndex, pageSize});
}
asio::awaitable<Response> SpreadGift(int64_t code, int64_t fromUserID) {
  // Again the code takes the user id's place; the player the gift comes from follows as
  // fromUserID.
  return Call("SpreadGift", SpreadGift_req{{code}, fromUserID});
}

// Teachers.
asio::awaitable<Response> TeacherRegister(int64_t userId) { return Call("TeacherRegister", Request_base{userId}); }
asio::awaitable<Response> TeacherInfo(int64_t teacherId) { return Call("TeacherInfo", Request_base{teacherId}); }
asio::awaitable<Response> BindTeacher(int64_t studentId, int64_t teacherId, int64_t isSendMail) {
  // The student is the requesting user in the base part, and the teacher is the field after it.
  return Call("BindTeacher", Teacher_req{{studentId}, teacherId, isSendMail});
}
// The teacher id goes in the record's own teacher field and the base part stays empty, whereas
// TeacherInfo and TeacherProfitList send it as the user id.
asio::awaitable<Response> Students(int64_t teacherId) { return Call("Students", Teacher_req{{}, teacherId}); }
asio::awaitable<Response> TeacherProfitList(int64_t teacherId, int64_t days, int64_t pageIndex, int64_t pageSize) {
  return Call("TeacherProfitList", TeacherProfit_req{{teacherId}, days, pageIndex, pageSize});
}

}  // namespace tidedeck::coreservice
