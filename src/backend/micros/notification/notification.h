#pragma once
// Client of the notification service "notification": raising and fetching a player's
// notifications, and the subscription of this process's subscriber service.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::notification {

inline constexpr const char* kService = "notification";

struct Request {
  std::string Name;
  std::int64_t UserId = 0;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId))

struct Response {
  std::string Data;
  std::int64_t RetCode = 0;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data, RetCode))

struct Request_AddNotification {
  std::int64_t UserId = 0;
  std::int64_t NotificationId = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Request_AddNotification, (), (UserId, NotificationId, Data))

// One notification for one player; its JSON form {"Id":…,"Data":…} is what the subscriber
// service receives as text. Data depends on the id.
struct Notification {
  std::int64_t Id = 0;
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Notification, (), (Id, Data))

// Notification ids (4 to 9 are not assigned).
inline constexpr std::int64_t Notification_Gold = 1;
inline constexpr std::int64_t Notification_Chip = 2;
inline constexpr std::int64_t Notification_Vitality = 3;
inline constexpr std::int64_t Notification_Invalid = 10;
inline constexpr std::int64_t Notification_Task = 11;
inline constexpr std::int64_t Notification_Vip = 12;
inline constexpr std::int64_t Notification_Inventory = 13;
inline constexpr std::int64_t Notification_Cannon = 14;
inline constexpr std::int64_t Notification_Recharge = 15;
inline constexpr std::int64_t Notification_Broadcast = 16;
inline constexpr std::int64_t Notification_Redpoint = 17;
inline constexpr std::int64_t Notification_Chat = 18;
inline constexpr std::int64_t Notification_Friend = 19;
inline constexpr std::int64_t Notification_Agent = 20;
inline constexpr std::int64_t Notification_CouponTask = 21;
inline constexpr std::int64_t Notification_Level = 22;
inline constexpr std::int64_t Notification_Experience = 23;
inline constexpr std::int64_t Notification_ChannelChat = 24;
inline constexpr std::int64_t Notification_Return = 25;
inline constexpr std::int64_t Notification_SlotScore = 26;
inline constexpr std::int64_t Notification_BattlePass = 27;
inline constexpr std::int64_t Notification_Match = 28;
inline constexpr std::int64_t Notification_AudioRoom = 29;
inline constexpr std::int64_t Notification_UserInfoChanged = 30;
inline constexpr std::int64_t Notification_PrivateRoom = 31;
inline constexpr std::int64_t Notification_RoomImageChanged = 32;
inline constexpr std::int64_t Notification_VipExpire = 33;
inline constexpr std::int64_t Notification_VipGiftBagUpgrade = 34;
inline constexpr std::int64_t Notification_VipGiftBagPurchase = 35;
inline constexpr std::int64_t Notification_VipGiftPack = 36;
inline constexpr std::int64_t Notification_VipAttributeChange = 37;
inline constexpr std::int64_t Notification_Exchange = 38;
inline constexpr std::int64_t Notification_BadgeChange = 39;
inline constexpr std::int64_t Notification_ReceiveGift = 40;
inline constexpr std::int64_t Notification_GiftSent = 41;
inline constexpr std::int64_t Notification_NoviceWelfare = 42;
inline constexpr std::int64_t Notification_LevelRewards = 43;
inline constexpr std::int64_t Notification_LadderChanged = 44;
inline constexpr std::int64_t Notification_VipAddDuration = 45;
inline constexpr std::int64_t Notification_HighlyProfitableChage = 46;

// Raises a notification for a player; true when the service answered RetCode 1, false
// otherwise and after a failed call.
boost::asio::awaitable<bool> AddNotification(std::int64_t userId, std::int64_t notificationId, std::string data,
                                             Error* call_error = nullptr);
// The player's pending notifications as a JSON list of Notification; "" after a failed call.
boost::asio::awaitable<std::string> GetNotifications(std::int64_t userId, Error* call_error = nullptr);
// Tells the service the name of this process's subscriber service; one-way.
boost::asio::awaitable<void> Subscribe(std::string name, Error* call_error = nullptr);

}  // namespace tidedeck::micros::notification
