// The badge requests: every name holding "Badge" that the slot games do not take reaches the
// badge sub-dispatcher, which serves the four names below and drops any other with a line.

#include <string>

#include "backend/micros/badge/badge.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace badge = micros::badge;

namespace {

constexpr BadData kWearListBad{.format = "user.getBadgeWearList unmarshal fail %v",
                               .fill = BadData::Fill::kError,
                               .level = BadData::Level::kError,
                               .reply = "[]"};
constexpr BadData kWearBad{.format = "user.wearBadge unmarshal fail %v",
                           .fill = BadData::Fill::kError,
                           .level = BadData::Level::kError,
                           .reply = "[]"};

}  // namespace

void RegisterBadges(Routes& r) {
  r.Receiver(
      "Badge",
      SubTable(
          "user.onBadgeMsg unhandled msg %s",
          {
              {"getSysBadgeList", Plain([](user&) { return badge::GetSysBadgeList(); }, SendText)},
              // The player the client names, not the session's.
              {"getBadgeWearList",
               Decoded<badge::Request>(
                   kWearListBad, [](user&, badge::Request q) { return badge::GetBadgeWearAndShow(q.UserId); },
                   SendJson)},
              {"wearBadge",
               Decoded<badge::Request>(
                   kWearBad,
                   [](user& u, badge::Request q) { return badge::WearBadge(u.getUserId(), q.BadgeId, q.Position); },
                   SendText)},
              {"getUserBadgeList", Plain([](user& u) { return badge::GetUserBadgeList(u.getUserId()); }, SendText)},
          }));
}

}  // namespace tidedeck::gatesink
