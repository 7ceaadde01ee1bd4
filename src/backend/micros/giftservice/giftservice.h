/*
 * Declares the gift service's data records and the coroutines that exchange them. One Request and
 * one Response serve all the methods, so their members are a union of what the separate methods
 * need, not a set that is filled together. Boost.Describe lists give the codec its view of each
 * record, which means that a member added to a struct must also be added to its list. ItemPack
 * comes from the item service's header and is shared with it.
 */
#pragma once
// Client of the gift service "giftservice".

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::giftservice {

using item_inventory::ItemPack;

inline constexpr const char* kService = "giftservice";

// PayType, GiftType, AnimationType and UserType of a Gift.
inline constexpr std::int64_t PayType_Diamond = 0, PayType_RMB = 1, PayType_Gold = 2;
inline constexpr std::int64_t GiftType_Nomal = 0, GiftType_AudioRoom = 1, GiftType_Both = 2;
// The zero values match the defaults in Gift: a Gift left untouched reads as PayType_Diamond,
// GiftType_Nomal, AnimationType_Pic and UserType_Normal.
inline constexpr std::int64_t AnimationType_Pic = 0, AnimationType_Normal = 1, AnimationType_Global = 2;
inline constexpr std::int64_t UserType_Normal = 0, UserType_Member = 1;
// The result of SendGift (IntValue of its reply).
inline constexpr std::int64_t SendGiftRet_Failed = 0, SendGiftRet_OK = 1, SendGiftRet_Charge = 2;

// The stubs build this with designated initializers, which C++ requires in declaration order.
// Moving a member, for example ToUserId above GiftId, stops SendGift from compiling until its
// initializer is reordered too.
struct Request {
  std::string Name;
  std::int64_t UserId = 0;
  std::int64_t GiftId = 0;
  std::int64_t ToUserId = 0;
  std::string ProductId;
  std::int64_t RID = 0;
  std::optional<std::vector<std::int64_t>> ToUserIds;
  std::int64_t Num = 0;
};
BOOST_DESCRIBE_STRUCT(Request, (), (Name, UserId, GiftId, ToUserId, ProductId, RID, ToUserIds, Num))

struct Gift {
  std::int64_t GiftId = 0;
  std::int64_t GiftType = 0;
  std::string Name;
  std::string Desc;
  double Price = 0;
  std::int64_t PayType = 0;
  std::string ProductId;
  std::int64_t SenderCharm = 0;
  std::int64_t ReceiverCharm = 0;
  std::string Icon;
  // Typed packs here, whereas UserGift::Items is plain text; the two can't be assigned to each
  // other.
  std::optional<std::vector<ItemPack>> Items;
  std::int64_t AnimationType = 0;
  std::int64_t UserType = 0;
  bool IsBottom = false;
  std::int64_t UnlockLevel = 0;
};
BOOST_DESCRIBE_STRUCT(Gift, (), (GiftId, GiftType, Name, Desc, Price, PayType, ProductId, SenderCharm, ReceiverCharm,
                                 Icon, Items, AnimationType, UserType, IsBottom, UnlockLevel))
inline codec::Tags CodecTags(const Gift*) {
  // The unnamed pointer only selects this overload by type and is never read. Price, PayType,
  // GiftType and AnimationType are not listed although their zeros are meaningful values, while
  // UserType is listed and its zero is UserType_Normal.
  return codec::Tags().OmitEmpty(&Gift::Desc, &Gift::ProductId, &Gift::Icon, &Gift::UserType, &Gift::IsBottom,
                                 &Gift::UnlockLevel);
}

struct UserGift {
  // Spelled Rid here but RID in Request; the described names differ in the same way, so neither
  // can be renamed to match without changing what the codec sees.
  std::int64_t Rid = 0;
  std::int64_t Sender = 0;
  std::int64_t Receiver = 0;
  std::int64_t GiftId = 0;
  std::int64_t SendTime = 0;
  std::int64_t ClaimTime = 0;
  std::string Items;
};
BOOST_DESCRIBE_STRUCT(UserGift, (), (Rid, Sender, Receiver, GiftId, SendTime, ClaimTime, Items))

struct Response {
  // SendGift reads Data together with IntValue, GetUnclaimedGifts reads UserGifts, and the
  // text-returning stubs that call the service themselves read Data alone.
  std::string Data;
  std::optional<std::vector<Gift>> List;
  std::optional<Gift> OneGift;
  bool BoolValue = false;
  std::int64_t IntValue = 0;
  std::optional<std::vector<UserGift>> UserGifts;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data, List, OneGift, BoolValue, IntValue, UserGifts))

boost::asio::awaitable<std::string> GetGiftListString(std::int64_t user_id, Error* call_error = nullptr);
// (IntValue, Data): a SendGiftRet_ value and the service's text; (0, "server error") after a
// failed call.
boost::asio::awaitable<std::pair<std::int64_t, std::string>> SendGift(std::int64_t user_id, std::int64_t to_user_id,
                                                                      std::int64_t gift_id,
                                                                      Error* call_error = nullptr);
// nullopt after a failed call, and also when the reply carries no list; an empty vector means a
// list arrived with nothing in it.
boost::asio::awaitable<std::optional<std::vector<UserGift>>> GetUnclaimedGifts(std::int64_t user_id,
                                                                              Error* call_error = nullptr);
// The JSON text of GetUnclaimedGifts; "null" when there is no list, also after a failed call.
boost::asio::awaitable<std::string> GetUnclaimedGiftsString(std::int64_t user_id, Error* call_error = nullptr);
// Returns the reply's Data; the result has no separate success flag.
boost::asio::awaitable<std::string> ClaimUserGift(std::int64_t user_id, std::int64_t rid,
                                                  Error* call_error = nullptr);
// One-way.
boost::asio::awaitable<void> CancelChargeGift(std::int64_t user_id, std::int64_t to_user_id, std::string product_id,
                                              Error* call_error = nullptr);
boost::asio::awaitable<std::string> GetReceivedGiftRecord(std::int64_t user_id, Error* call_error = nullptr);

}  // namespace tidedeck::micros::giftservice
