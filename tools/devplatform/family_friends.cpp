// The local platform's answers for the friend requests: the demo accounts are each other's
// friends and can be found by id; the other reads answer empty lists, the actions success.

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

// The demo accounts that can be shown.
constexpr std::int64_t kDemoUsers[] = {10001, 10002};

codec::Value Card(const Account& a) {
  return codec::Value::MakeMap({{"UserID", a.UserID}, {"NickName", a.NickName}, {"FaceID", a.FaceID},
                                {"FaceUrl", a.FaceUrl}, {"Sex", a.Sex}, {"VipLevel", a.VipLevel}});
}

}  // namespace

void ServeFriends(Backends& b) {
  Ledger& ledger = b.ledger;
  // Every demo account but the caller's own.
  b.core.Answer("GetFriendList", [&ledger](const FakeCore::Call& call) {
    const auto self = call.Decode<coreservice::Request_base>().UserId;
    codec::Value::Array friends;
    for (std::int64_t id : kDemoUsers)
      if (auto a = ledger.Find(id); a && id != self) friends.push_back(Card(*a));
    return Response{.RetCode = 1, .Data = codec::json::Marshal(codec::Value(friends))};
  });
  auto search = [&ledger](bool list) {
    return [&ledger, list](const FakeCore::Call& call) {
      const auto q = call.Decode<coreservice::Friend_req>();
      codec::Value::Array found;
      for (std::int64_t id : kDemoUsers) {
        auto a = ledger.Find(id);
        if (a && (id == q.TargetUserID || (!q.TargetNickName.empty() && a->NickName == q.TargetNickName)))
          found.push_back(Card(*a));
      }
      if (found.empty()) return Response{.RetCode = 0, .Data = "user not found"};
      return Response{.RetCode = 1, .Data = codec::json::Marshal(list ? codec::Value(found) : found.front())};
    };
  };
  b.core.Answer("GetSearchUserinfo", search(false));
  b.core.Answer("GetSearchUserList", search(true));
  for (const char* empty : {"FriendVerifyList", "FriendGetRoomInviteList", "FriendGetPotentialList",
                            "FriendGetBlackList"})
    b.core.Answer(empty, Response{.RetCode = 1, .Data = "[]"});
  b.core.Answer("GetMaxFriendCount", Response{.RetCode = 1, .Data = "100"});
}

}  // namespace tidedeck::devplatform
