// The friend requests: search, the friend list, applications, friend gifts, room invitations
// and the block list, each one core-service command for the session's player. Rows in the order
// of the friends table.

#include <string>
#include <utility>

#include "backend/coreservice/command.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/friends.h"

namespace tidedeck::gatesink {

namespace {

namespace core = coreservice;
using protocol::Friend_HandleApply_req;
using protocol::Friend_req;
using protocol::FriendBlack_req;
using protocol::FriendRoomInvite_req;

// Shared by friendApply, delfriend, friendGiveGift and friendGetGift, so its log line does not
// tell which of the four requests was malformed.
constexpr BadData kFriendBad{"Friend_req Unmarshal data failed %v"};

}  // namespace

// Each row passes the session's player id as the command's first argument; the request supplies
// just the other side. The names are exact ones, so their spelling, such as the small f in
// "delfriend", is part of what clients rely on.
void RegisterFriends(Routes& r) {
  r.Exact("searchUser", Decoded<Friend_req>(
                            BadData{"getSearchUserinfo Unmarshal data failed %v"},
                            [](user& u, Friend_req q) {
                              // Id and nickname are both handed on, without a choice between them
                              // here; the nickname is moved, as the lambda owns the request.
                              return core::GetSearchUserinfo(u.getUserId(), q.TargetUserID, std::move(q.TargetNickName));
                            },
                            SendData{"user.getSearchUserinfo failed %v"}));
  r.Exact("searchUserList", Decoded<Friend_req>(
                                BadData{"getSearchUserList Unmarshal data failed %v"},
                                [](user& u, Friend_req q) {
                                  // Takes the same two search values as searchUser but calls the
                                  // list command, so a change to Friend_req's search fields
                                  // concerns both rows.
                                  return core::GetSearchUserList(u.getUserId(), q.TargetUserID,
                                                                 std::move(q.TargetNickName));
                                },
                                SendData{"user.getSearchUserList failed %v"}));
  r.Exact("getfriendList",
          Plain([](user& u) { return core::GetFriendList(u.getUserId()); }, SendData{"user.GetFriendList failed %v"}));
  // The failure line carries the command's name, friendVerifyList, not the request's; search the
  // log for that one.
  r.Exact("friendApplyList", Plain([](user& u) { return core::FriendVerifyList(u.getUserId()); },
                                   SendData{"user.friendVerifyList failed %v"}));
  // Friend_req also carries a nickname, which this row ignores: the application goes by id alone.
  r.Exact("friendApply",
          Decoded<Friend_req>(
              kFriendBad, [](user& u, Friend_req q) { return core::FriendApply(u.getUserId(), q.TargetUserID); },
              SendData{"user.friendApply failed %v"}));
  // Uses the same request type as friendApply, with TargetUserID now naming the friend to remove.
  r.Exact("delfriend",
          Decoded<Friend_req>(
              kFriendBad, [](user& u, Friend_req q) { return core::DelFriend(u.getUserId(), q.TargetUserID); },
              SendData{"user.DelFriend failed %v"}));
  // TargetUserID names the other player of the application, and Apply goes on as sent; what its
  // values mean is settled by the core service.
  r.Exact("friendHandleApply", Decoded<Friend_HandleApply_req>(
                                   BadData{"Friend_HandleApply_req Unmarshal data failed %v"},
                                   [](user& u, Friend_HandleApply_req q) {
                                     return core::FriendHandleApply(u.getUserId(), q.TargetUserID, q.Apply);
                                   },
                                   SendData{"user.FriendHandleApply failed %v"}));
  // Giving needs just the two ids, the player's as giver and the target's as receiver.
  r.Exact("friendGiveGift",
          Decoded<Friend_req>(
              kFriendBad, [](user& u, Friend_req q) { return core::FriendGiveGift(u.getUserId(), q.TargetUserID); },
              SendData{"user.friendGiveGift failed %v"}));
  r.Exact("friendGetGift", Decoded<Friend_req>(
                               kFriendBad,
                               [](user& u, Friend_req q) {
                                 // Collecting a gift also passes the session's address, which
                                 // giving one does not.
                                 return core::FriendGetGift(u.getUserId(), q.TargetUserID, u.GetIP());
                               },
                               SendData{"user.friendGetGift failed %v"}));
  // The invitation's answer is not read: the player always gets the empty text.
  r.Exact("friendRoomInvite", Decoded<FriendRoomInvite_req>(
                                  DecodeFailure("user.friendRoomInvite unmarshal data fail %v"),
                                  [](user& u, FriendRoomInvite_req q) {
                                    // The nickname comes from the session, so the client cannot
                                    // put another name on its invitation.
                                    return core::FriendRoomInvite(u.getUserId(), u.getNickName(), q.ToUserId,
                                                                  q.RoomNo);
                                  },
                                  SendEmpty));
  r.Exact("friendGetRoomInviteList", Plain([](user& u) { return core::FriendGetRoomInviteList(u.getUserId()); },
                                           SendData{"user.friendGetRoomInviteList failed %v"}));
  // Reads RoomNo alone from the shared invitation type; a ToUserId in the request has no effect.
  // The sender is SendEmpty, as for friendRoomInvite, so the client cannot tell from the reply how
  // the command went.
  r.Exact("friendRoomInviteInvalid",
          Decoded<FriendRoomInvite_req>(
              DecodeFailure("user.friendRoomInviteInvalid unmarshal data fail %v"),
              [](user& u, FriendRoomInvite_req q) { return core::FriendRoomInviteInvalid(u.getUserId(), q.RoomNo); },
              SendEmpty));
  // SendData gets no failure line here, unlike in the rows above; friendAddBlack and
  // friendDelBlack do the same.
  r.Exact("getMaxFriendCount", Plain([](user& u) { return core::GetMaxFriendCount(u.getUserId()); }, SendData{}));
  r.Exact("getPotentialFriendList", Plain([](user& u) { return core::FriendGetPotentialList(u.getUserId()); }, SendText));
  // FriendBlack_req serves three rows with different fields: this one reads the paging values, the
  // two below read ToUserId.
  r.Exact("friendGetBlackList", Decoded<FriendBlack_req>(
                                    DecodeFailure("user.friendGetBlackList unmarshal data fail %v"),
                                    [](user& u, FriendBlack_req q) {
                                      return core::FriendGetBlackList(u.getUserId(), q.PageIndex, q.PageSize);
                                    },
                                    SendText));
  // The player's id comes first and the blocked one second; swapped, the block would land on the
  // other player's list.
  r.Exact("friendAddBlack",
          Decoded<FriendBlack_req>(
              DecodeFailure("user.friendAddBlack unmarshal data fail %v"),
              [](user& u, FriendBlack_req q) { return core::FriendAddBlack(u.getUserId(), q.ToUserId); }, SendData{}));
  // Mirrors friendAddBlack with the same request type and argument order, so the two are best
  // changed together.
  r.Exact("friendDelBlack",
          Decoded<FriendBlack_req>(
              DecodeFailure("user.friendDelBlack unmarshal data fail %v"),
              [](user& u, FriendBlack_req q) { return core::FriendDelBlack(u.getUserId(), q.ToUserId); }, SendData{}));
}

}  // namespace tidedeck::gatesink
