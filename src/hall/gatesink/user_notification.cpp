// The `user`'s notification handling: the filter of a list, the refresh of the session's copy
// of balances and levels, and the ticker round.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backend/coreservice/command.h"
#include "backend/coreservice/coupontask/coupontask.h"
#include "backend/micros/game/game.h"
#include "backend/micros/money/money.h"
#include "backend/micros/task/task.h"
#include "backend/micros/userservices/userservices.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/user/user_info.h"
#include "base/utils/task.h"
#include "gate/config/server.h"
#include "hall/gatesink/sink.h"
#include "hall/gatesink/user.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace nt = micros::notification;

// The records of two notification texts; coroutines of `user` hold them in their frames, so
// they are not file-local (HACKING.md, "Unity build").
namespace user_notification_detail {

// The two totals the client is sent for a vitality notification. notification_vitality decodes the
// service's reply into this record and encodes it again, so whatever else the reply holds stops
// here.
struct VitalityInfo {
  std::int64_t DayPoint = 0;
  std::int64_t WeekPoint = 0;
};
// Boost.Describe exposes just the members named here, so a new field has to be added to this list
// as well as to the struct.
BOOST_DESCRIBE_STRUCT(VitalityInfo, (), (DayPoint, WeekPoint))

// The data of a coupon-task notification.
struct CouponNotification {
  std::int64_t Action = 0;
  std::int64_t TodayCount = 0;
  coreservice::coupontask::UserTask Data;
};
BOOST_DESCRIBE_STRUCT(CouponNotification, (), (Action, TodayCount, Data))

}  // namespace user_notification_detail

namespace {

// Ids of which only the newest item of a list reaches the player.
bool NewestOnly(std::int64_t id) { return id <= 10 || id == nt::Notification_Inventory; }

// Decodes the item's text to learn its task. Text that does not decode counts as task 0, whatever
// was read before the failure.
bool IsPreAddictionTask(const Notification& n) {
  if (n.Id != nt::Notification_Task) return false;
  micros::task::UserTask task;
  if (codec::json::Unmarshal(n.Data, task)) task.TaskId = 0;
  return task.TaskId == micros::task::PreAddictionTaskId;
}

// The play-time task action of a ticker round.
asio::awaitable<void> PlayTimeAction(std::int64_t id) {
  // Held in the coroutine's frame, so it outlives the awaited call that is given it.
  const micros::task::TaskScope scope;
  co_await micros::task::DoTaskAction(id, micros::task::TaskAction_play_time, SCROLL_SECOND, scope);
}

}  // namespace

// Walks from the last item to the first, taking the last as the newest. Erasing at i shifts only
// items already visited, so the indexes still to come stay valid. The list is taken by value and
// lives in the coroutine's frame, which keeps the reference n good across the await.
asio::awaitable<void> user::onNotification(std::vector<Notification> list) {
  std::map<std::int64_t, bool> kept;
  const bool adHall = config::GetServer()->IsChipRoom < 0;
  for (std::size_t i = list.size(); i-- > 0;) {
    Notification& n = list[i];
    if (n.Id == nt::Notification_Match) {
      WriteMsg("onSimpleMatchNotification", n.Data);
      continue;
    }
    bool drop = IsPreAddictionTask(n) || (n.Id == nt::Notification_Chip && adHall);
    // Of two items with the same id of 10 or less, at indexes 0 and 2, index 2 is met first and
    // kept, then index 0 is erased. An item already dropped does not mark its id, so a dropped
    // pre-addiction task cannot hide an older ordinary task item.
    if (!drop && NewestOnly(n.Id)) {
      drop = kept.count(n.Id) > 0;
      kept[n.Id] = true;
    }
    if (drop) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Handlers run one after another, and each result replaces the item's text. An empty result
    // blanks the text but leaves the item in the list.
    n.Data = co_await handleNotification(n.Id, std::move(n.Data));
  }
  // Sent after the last handler has finished, so the session's refreshed values are in place by
  // then. It goes out even when the filter has emptied the list.
  WriteMsg("notification", codec::json::Marshal(list));
}

asio::awaitable<std::string> user::handleNotification(std::int64_t notificationId, std::string data) {
  switch (notificationId) {
    case nt::Notification_Gold:
      co_return co_await notification_gold(std::move(data));
    case nt::Notification_Chip:
      co_return co_await notification_chip(std::move(data));
    case nt::Notification_Vitality:
      co_return co_await notification_vitality(std::move(data));
    case nt::Notification_Recharge:
      notification_lockCountry();
      co_return data;
    case nt::Notification_CouponTask:
      co_return co_await notification_coupon(std::move(data));
    case nt::Notification_Level:
    case nt::Notification_Experience:
      co_return co_await notification_level(std::move(data));
    case nt::Notification_UserInfoChanged: {
      const std::int64_t userId = getUserId();
      auto hot = co_await micros::userservices::GetUserInfo(userId);
      // Looked up after the read, because the session may have ended during the wait.
      auto info = Info();
      if (hot && info) {
        info->SetUserFaceUrl(hot->FaceUrl);
        // A list absent from the reply clears the session's own instead of leaving the old one.
        info->SetDecorations(hot->Decorations.value_or(std::vector<::tidedeck::user::UserDecoration>{}));
        info->SetBadges(hot->Badges.value_or(std::vector<::tidedeck::user::BadgePosition>{}));
      }
      co_return data;
    }
    case nt::Notification_Task:
    case nt::Notification_Vip:
    case nt::Notification_Inventory:
    case nt::Notification_Cannon:
    case nt::Notification_Broadcast:
    case nt::Notification_Redpoint:
    case nt::Notification_Chat:
    case nt::Notification_Friend:
    case nt::Notification_Return:
    case nt::Notification_SlotScore:
      co_return data;
    default:
      log::Debug("handleNotification %d, unhandled id [%d]", getUserId(), notificationId);
      co_return data;
  }
}

namespace {

// A balance re-read into the session. After a failed read the session keeps its amount, and
// the player is shown that amount.
using BalanceRead = asio::awaitable<std::pair<bool, std::int64_t>> (*)(std::int64_t, Error*);

// The member pointers let gold and chips share one routine. The shared pointer keeps the record
// alive through the read, and both callers await this directly, so u stays valid too. With 500 in
// the session and 800 read, the session is set to 800 and "800" returned; after a failed read the
// result is "500".
asio::awaitable<std::string> RefreshBalance(const user& u, BalanceRead read, std::int64_t (UserInfo::*get)() const,
                                            void (UserInfo::*set)(std::int64_t)) {
  auto info = u.Info();
  if (!info) co_return std::string();
  Error err;
  auto [ok, amount] = co_await read(u.getUserId(), &err);
  if (err || !ok) co_return gofmt::Sprintf("%d", ((*info).*get)());
  ((*info).*set)(amount);
  co_return gofmt::Sprintf("%d", amount);
}

}  // namespace

asio::awaitable<std::string> user::notification_gold(std::string) {
  co_return co_await RefreshBalance(*this, &micros::money::GetMoney, &UserInfo::GetUserGold, &UserInfo::SetUserGold);
}

asio::awaitable<std::string> user::notification_chip(std::string) {
  co_return co_await RefreshBalance(*this, &micros::money::GetUserChip, &UserInfo::GetChip, &UserInfo::SetChip);
}

asio::awaitable<std::string> user::notification_vitality(std::string) {
  const std::int64_t userId = getUserId();
  auto resp = co_await coreservice::GetUserVitalityInfo(userId);
  if (resp.RetCode != 1) {
    log::Debug("user.GetVitalityInfo failed %v", resp);
    co_return std::string();
  }
  user_notification_detail::VitalityInfo vitality;
  if (codec::json::Unmarshal(resp.Data, vitality)) {
    log::Error("user.GetVitalityInfo fail userId=%d %+v", userId, vitality);
    co_return std::string();
  }
  co_return codec::json::Marshal(vitality);
}

void user::notification_lockCountry() {
  if (getCurrencyIsModify() != 1) return;
  // The lambda captures nothing and takes its values as parameters: those are copied into the
  // coroutine's frame, while captures would vanish with the closure when this function returns.
  // Holding self keeps the user alive until the flag is reset.
  auto lock = [](std::shared_ptr<user> self, std::int64_t userId) -> asio::awaitable<void> {
    co_await micros::userservices::LockCountry(userId, "SAR");
    self->setCurrencyIsModify(0);
  };
  utils::Go(Executor(), lock(shared_from_this(), getUserId()), "lock currency");
}

asio::awaitable<std::string> user::notification_coupon(std::string data) {
  user_notification_detail::CouponNotification coupon;
  if (Error err = codec::json::Unmarshal(data, coupon)) {
    log::Error("user_notification.notification_coupon unmarshal ret err %v", err);
    co_return std::string();
  }
  // Action 1 goes out exactly as received; other actions get the game's name filled in and are
  // encoded anew. When the game is not found, the name that came with the data stays.
  if (coupon.Action == 1) co_return data;
  auto game = co_await micros::game::GetGame(coupon.Data.GameId);
  if (game) coupon.Data.ChineseName = game->ChineseName;
  std::string text = codec::json::Marshal(coupon);
  log::Debug("notification_coupon userId=%d task==>%+v", getUserId(), text);
  co_return text;
}

asio::awaitable<std::string> user::notification_level(std::string data) {
  auto info = Info();
  if (!info) co_return std::string();
  Error err;
  auto level = co_await micros::userservices::GetUserLevel(getUserId(), &err);
  // After a failed read the session keeps its level and the notification its data.
  if (err) co_return data;
  info->SetUserLevel(level.Level);
  info->SetUserExperience(level.Experience);
  co_return codec::json::Marshal(level);
}

asio::awaitable<void> user::getNotifications(bool positive) {
  const std::int64_t userId = getUserId();
  // Started as its own task ahead of the polling check, so play time counts even with polling off,
  // and the round does not wait for it.
  utils::Go(Executor(), PlayTimeAction(userId), "play time task action");
  if (!Sink().PollNotification()) co_return;
  std::string text = co_await micros::notification::GetNotifications(userId);
  // No text means no push at all this round, unlike a decoded list that turns out empty.
  if (text.empty()) co_return;
  std::vector<Notification> list;
  if (Error err = codec::json::Unmarshal(text, list)) {
    log::Debug("user.getNotifications unmarshal fail %v", err);
    co_return;
  }
  co_await onNotification(std::move(list));
}

}  // namespace tidedeck::gatesink
