/*
 * Defines the records and constants exchanged with the item service, and the coroutines that use
 * them. Most operations have their own request type, while the plain lookups share a small general
 * one. Item definitions and player holdings are separate records: a holding carries an item id and
 * a count, and the definition carries the name, type and effects. The codec sees the members named
 * in the Boost.Describe lists, so a struct and its list must change together.
 */
#pragma once
// Client of the item service "item_inventory": item definitions, a player's bag, consuming,
// selling, giving and granting items, gift-card history.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::item_inventory {

// The service name used for every call; it is separate from the differently spelled label used for
// failure lines, so the two must not be merged.
inline constexpr const char* kService = "item_inventory";

// Type of an Item.
inline constexpr std::int64_t Item_Gold = 1, Item_Chip = 2, Item_Vitality = 3, Item_Decoration = 4, Item_Speaker = 5,
                              Item_Consume = 6, Item_VirtualGift = 7, Item_Addminutes = 8, Item_Physical = 9,
                              Item_GiftCard = 10, Item_Cash = 11, Item_BattlePassExp = 12, Item_MatchTicket = 13,
                              Item_CashCoupon = 14, Item_Vip = 15;
// DecorationType of an Item.
inline constexpr std::int64_t Item_Decoration_Invalid = 0, Item_Decoration_HeadFrame = 1,
                              Item_Decoration_ChatBubble = 2, Item_Decoration_AudioRoomDataCard = 3,
                              Item_Decoration_AudioRoomBackground = 4, Item_Decoration_EntryEffects = 5,
                              Item_Decoration_CardBack = 6, Item_Decoration_PokerTable = 7, Item_Decoration_Dice = 8,
                              Item_Decoration_Chessman = 9, Item_Decoration_Chessboard = 10,
                              Item_Decoration_FishCannon = 11;
// SpecialEffect and SpecialType of an EffectInfo.
inline constexpr std::int64_t SpecialEffect_Frozen = 1, SpecialEffect_BatchCatch = 2, SpecialEffect_Slot = 3,
                              SpecialEffect_Prizewheel = 4;
// SpecialEffect_ and SpecialType_ are separate number ranges that overlap: 3 is SpecialEffect_Slot
// in one and SpecialType_Lightening in the other, and the slot value of SpecialType is 5. Compare
// each member with its own set.
inline constexpr std::int64_t SpecialType_Screw = 1, SpecialType_Bomb = 2, SpecialType_Lightening = 3,
                              SpecialType_Trident = 4, SpecialType_Slot = 5, SpecialType_Blackhole = 6,
                              SpecialType_Laser = 7;

// Shared by GetGiftCardHistory, GetUserItems and GetItems. The first two set UserId; GetItems
// leaves everything at its default.
struct Request {
  std::int64_t UserId = 0;
  std::string Name;
  std::string ExtraData;
};
BOOST_DESCRIBE_STRUCT(Request, (), (UserId, Name, ExtraData))

struct Request_Consume {
  // Consume fills these by position, so the order here must match its argument list. All are
  // 64-bit integers, and the compiler would accept a mismatch.
  std::int64_t UserId = 0;
  std::int64_t ItemId = 0;
  std::int64_t BulletId = 0;
  std::int64_t Count = 0;
  // An integer, not a bool, so the caller's number is kept as given.
  std::int64_t IsGift = 0;
};
BOOST_DESCRIBE_STRUCT(Request_Consume, (), (UserId, ItemId, BulletId, Count, IsGift))

struct Request_Sell {
  // Also filled by position, in Sell; a member inserted in the middle would shift the values after
  // it.
  std::int64_t UserId = 0;
  std::int64_t ItemId = 0;
  std::int64_t Count = 0;
  std::int64_t LogType = 0;
};
BOOST_DESCRIBE_STRUCT(Request_Sell, (), (UserId, ItemId, Count, LogType))

struct Request_Gift {
  std::int64_t UserId = 0;
  // UserId above is the giver and ToUserId the receiver, as Gift passes them in that order.
  std::int64_t ToUserId = 0;
  std::int64_t ItemId = 0;
  std::int64_t Count = 0;
};
BOOST_DESCRIBE_STRUCT(Request_Gift, (), (UserId, ToUserId, ItemId, Count))

struct Request_AddItems {
  std::int64_t UserId = 0;
  // Optional, so no list at all and an empty list remain distinct; AddItems moves the caller's
  // value in unchanged.
  std::optional<std::vector<ItemPack>> Items;
  std::int64_t LogType = 0;
  std::string Desc;
  // AddItems takes no argument for this, so requests built there hold 0.
  std::int64_t ExpireTime = 0;
};
BOOST_DESCRIBE_STRUCT(Request_AddItems, (), (UserId, Items, LogType, Desc, ExpireTime))

struct Response {
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Response, (), (Data))

struct Response_AddItems {
  // No ErrorMsg here, unlike the replies below, which is why AddItems returns a bare bool and
  // doesn't go through Verdict.
  bool Success = false;
};
BOOST_DESCRIBE_STRUCT(Response_AddItems, (), (Success))

// The reply of Consume, Sell and Gift.
struct Response_Consume {
  // Verdict reads these two members by name from whichever reply type it is given, so renaming one
  // breaks Consume, Sell and Gift together.
  bool Success = false;
  std::string ErrorMsg;
};
BOOST_DESCRIBE_STRUCT(Response_Consume, (), (Success, ErrorMsg))
struct Response_Sell : Response_Consume {};
// Adds no members of its own, hence the empty last list. Naming Response_Consume as the base is
// what exposes Success and ErrorMsg; without it the description would be empty.
BOOST_DESCRIBE_STRUCT(Response_Sell, (Response_Consume), ())
struct Response_Gift : Response_Consume {};
BOOST_DESCRIBE_STRUCT(Response_Gift, (Response_Consume), ())

struct EffectInfo {
  std::int64_t ExtraPower = 0;
  // Holds a SpecialEffect_ value. Both constant sets start at 1, so the default 0 here and in
  // SpecialType matches none of them.
  std::int64_t SpecialEffect = 0;
  std::int64_t SpecialType = 0;
  std::int64_t Param1 = 0;
  std::int64_t Param2 = 0;
  std::string Extra;
};
BOOST_DESCRIBE_STRUCT(EffectInfo, (), (ExtraPower, SpecialEffect, SpecialType, Param1, Param2, Extra))
inline codec::Tags CodecTags(const EffectInfo*) { return codec::Tags().OmitEmptyAll(); }

// An item definition.
struct Item {
  std::int64_t Id = 0;
  std::int64_t ActiveId = 0;
  // Holds one of the Item_ type constants, which start at 1; the default 0 is none of them.
  std::int64_t Type = 0;
  std::string Name;
  std::string Desc;
  std::int64_t Start = 0;
  std::int64_t Duration = 0;
  std::int64_t Value = 0;
  std::int64_t IsShow = 0;
  std::int64_t IsGift = 0;
  std::int64_t ShowPrice = 0;
  std::string IconUrl;
  // Takes an Item_Decoration_ value; the default 0 is Item_Decoration_Invalid.
  std::int64_t DecorationType = 0;
  // The member has the same name as its type, so the type is written fully qualified; the bare
  // name would change meaning inside the struct.
  codec::Embed<::tidedeck::micros::item_inventory::EffectInfo> EffectInfo;
};
BOOST_DESCRIBE_STRUCT(Item, (), (Id, ActiveId, Type, Name, Desc, Start, Duration, Value, IsShow, IsGift, ShowPrice,
                                 IconUrl, DecorationType, EffectInfo))
inline codec::Tags CodecTags(const Item*) {
  // Only the listed members get the omit-empty tag. Type, IsShow, IsGift and ShowPrice are left
  // out, so their zeros are not covered by it. A new member needs its own entry here if it should
  // be, whereas EffectInfo tags all its members at once.
  return codec::Tags().OmitEmpty(&Item::Start, &Item::Duration, &Item::Value, &Item::IconUrl, &Item::DecorationType);
}

// One holding of a player.
struct UserItem {
  // Refers to a definition by id; GetItems returns the definitions separately, so showing a
  // holding's name takes both results.
  std::int64_t ItemId = 0;
  std::int64_t Count = 0;
  std::int64_t Start = 0;
  std::int64_t Duration = 0;
};
BOOST_DESCRIBE_STRUCT(UserItem, (), (ItemId, Count, Start, Duration))

struct Response_GetItems {
  // A map keyed by integer id, unlike the vector of the same name in the player reply below. The
  // spelling Itms is part of the description and is read by GetItems.
  std::optional<std::map<std::int64_t, Item>> Itms;
};
BOOST_DESCRIBE_STRUCT(Response_GetItems, (), (Itms))

struct Response_GetUserItems {
  std::optional<std::vector<UserItem>> Itms;
};
BOOST_DESCRIBE_STRUCT(Response_GetUserItems, (), (Itms))

// The stubs: results as the service gave them; the fixed values after a failed call.
boost::asio::awaitable<std::string> GetGiftCardHistory(std::int64_t user_id, Error* call_error = nullptr);
// (Success, ErrorMsg); (false, "Comsume failed rpc call") after a failed call.
boost::asio::awaitable<std::pair<bool, std::string>> Consume(std::int64_t user_id, std::int64_t item_id,
                                                             std::int64_t bullet_id, std::int64_t count,
                                                             std::int64_t is_gift, Error* call_error = nullptr);
// (Success, ErrorMsg); (false, "Sell failed rpc call") after a failed call.
boost::asio::awaitable<std::pair<bool, std::string>> Sell(std::int64_t user_id, std::int64_t item_id,
                                                          std::int64_t count, std::int64_t log_type,
                                                          Error* call_error = nullptr);
// False after a failed call as well as when the service reports no success, so a caller should
// check call_error before granting again: after a failed call the result alone doesn't show
// whether the items were added.
boost::asio::awaitable<bool> AddItems(std::int64_t user_id, std::optional<std::vector<ItemPack>> items,
                                      std::string desc, std::int64_t log_type, Error* call_error = nullptr);
// nullopt after a failed call or when the reply has no list.
boost::asio::awaitable<std::optional<std::vector<UserItem>>> GetUserItems(std::int64_t user_id,
                                                                         Error* call_error = nullptr);
// (Success, ErrorMsg); (false, "") after a failed call.
boost::asio::awaitable<std::pair<bool, std::string>> Gift(std::int64_t user_id, std::int64_t to_user_id,
                                                          std::int64_t item_id, std::int64_t count,
                                                          Error* call_error = nullptr);
// Definitions for all players, so there is no user id; nullopt has the same two causes as in
// GetUserItems.
boost::asio::awaitable<std::optional<std::map<std::int64_t, Item>>> GetItems(Error* call_error = nullptr);

}  // namespace tidedeck::micros::item_inventory
