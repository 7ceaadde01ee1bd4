// The badge sub-dispatcher against the fake badge service.

#include <algorithm>

#include "backend/micros/badge/badge.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Row;
namespace badge = micros::badge;

// Sends badge requests through the hall as a table of rows and compares the arguments of the calls
// to the badge service and the text that goes back. Data() builds the service answers that carry
// ready JSON text, which the hall passes on. The wear list is the exception: it is answered from
// the Badges field and turned into JSON by the hall.
badge::Response Data(std::string data) {
  badge::Response r;
  r.Data = std::move(data);
  return r;
}

class BadgesTable : public handlertable::HandlerTable {};

TEST_F(BadgesTable, Rows) {
  // One worn badge as position 1, badge 20, level 2; the reply must name the three numbers in that
  // order: Position, BadgeId, Level.
  badge::Response worn;
  worn.Badges = std::vector<badge::BadgePosition>{{1, 20, 2}};
  Run({
      Row("getSysBadgeList", "")
          .Rpc("badgeservice", "GetSysBadgeList", "{}", Data(R"([{"Id":20}])"))
          .Replies(R"([{"Id":20}])"),
      Row("getSysBadgeList", "").RpcDrops("badgeservice", "GetSysBadgeList", "{}").Replies("[]"),
      // The player the client names.
      Row("getBadgeWearList", R"({"UserId":7,"Name":"ignored"})")
          .Rpc("badgeservice", "GetBadgeWearAndShow", R"({"UserId":7})", worn)
          .Replies(R"([{"Position":1,"BadgeId":20,"Level":2}])"),
      Row("getBadgeWearList", R"({"UserId":7})")
          .RpcDrops("badgeservice", "GetBadgeWearAndShow", R"({"UserId":7})")
          .Replies("null"),
      Row("getBadgeWearList", "x")
          .NoRpc("badgeservice", "GetBadgeWearAndShow")
          .Replies("[]")
          .Logs("[E]user.getBadgeWearList unmarshal fail"),
      // Wearing is always the session's own.
      Row("wearBadge", R"({"UserId":7,"BadgeId":20,"Position":1})")
          .Rpc("badgeservice", "WearBadge", R"({"UserId":101,"BadgeId":20,"Position":1})", Data(R"({"ok":1})"))
          .Replies(R"({"ok":1})"),
      Row("wearBadge", R"({"BadgeId":"x"})")
          .NoRpc("badgeservice", "WearBadge")
          .Replies("[]")
          .Logs("[E]user.wearBadge unmarshal fail"),
      Row("getUserBadgeList", "").Rpc("badgeservice", "GetUserBadgeList", R"({"UserId":101})", Data("")).Replies("[]"),
      Row("fooBadgeList", "").NoReply().Logs("[R]user.onBadgeMsg unhandled msg fooBadgeList"),
  });
  // The badge names pass the slot games before they reach the sub-dispatcher.
  const auto seen = slots_->Seen();
  // The rows see the reply and the calls to the badge service, so they would pass even if the slot
  // games were skipped. An entry is the word "message", the session's user id and the request
  // name.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "message 101 getUserBadgeList"), seen.end());
}

}  // namespace
}  // namespace tidedeck::gatesink
