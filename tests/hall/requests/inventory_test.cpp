// The item requests against the fake item and user services.

#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/userservices/userservices.h"
#include "base/codec/json.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Row;
namespace item = micros::item_inventory;
namespace us = micros::userservices;

// Checks the item and decoration messages of player 101, from the client's Data through the
// service call to the reply text. Item messages go to item_inventory, while decorations are read
// and set through userservices. Small builders make the service answers, and each test passes them
// to Run inside its rows. Expected requests are often partial, such as {"Count":9} or {}, and name
// just the fields that matter to that row. Failures are covered closely, since the reply to a
// dropped call, a refusal or bad Data differs from message to message.
class InventoryTable : public handlertable::HandlerTable {};

// Builds the answer for Consume, Sell and the successful Gift row. The handlers shape it
// differently: Used(true) becomes "Succeeded":true for the first two and "RetCode":1 for
// giftItems.
item::Response_Consume Used(bool ok, std::string text = "") {
  item::Response_Consume r;
  r.Success = ok;
  r.ErrorMsg = std::move(text);
  return r;
}

// Passing nullopt gives a player who exists but has no decoration list, which getUserDecorations
// answers with "null". That is not the same as a response without UserInfo, which means the user
// was not found.
us::Response PlayerWearing(std::optional<std::vector<us::UserDecoration>> worn) {
  us::Response r;
  // UserInfo starts out empty and must be created before its fields are written through the arrow.
  r.UserInfo.emplace();
  r.UserInfo->UserId = 101;
  r.UserInfo->Decorations = std::move(worn);
  return r;
}

TEST_F(InventoryTable, ItemDefinitionsAndTheBag) {
  // A full definition and a bare one: the bare one leaves its empty optional fields out, the
  // effect's fields stand inline; keys in text order ("10" before "2").
  const item::Item frame{.Id = 10, .ActiveId = 1, .Type = item::Item_Decoration, .Name = "Frame", .Desc = "gold <b>",
                         .Start = 100, .Duration = 3600, .Value = 5, .IsShow = 1, .ShowPrice = 200,
                         .IconUrl = "icon.png", .DecorationType = item::Item_Decoration_HeadFrame,
                         .EffectInfo = item::EffectInfo{.ExtraPower = 3, .Extra = "glow"}};
  // Start, Duration, Value, IconUrl, DecorationType and the effect's fields vanish from the reply
  // when unset, but ActiveId, Desc, IsShow, IsGift and ShowPrice stay as 0 or "".
  const item::Item speaker{.Id = 2, .Type = item::Item_Speaker, .Name = "Speaker"};
  item::Response_GetItems defs;
  // The map itself runs in number order, 2 before 10, so the reply's order has to come from
  // sorting the keys as text.
  defs.Itms = std::map<std::int64_t, item::Item>{{10, frame}, {2, speaker}};
  item::Response_GetItems none;
  // Makes the map present but empty, a different case from an answer that never came; both rows
  // expect the empty text.
  none.Itms.emplace();

  item::Response_GetUserItems bag;
  // The values are positional: ItemId, Count, Start, Duration. Item 102 has zero Start and
  // Duration, and the bag writes them out, unlike the item definitions above.
  bag.Itms = std::vector<item::UserItem>{{102, 3, 0, 0}, {103, 1, 1700000000, 86400}};
  const std::string kBag =
      R"([{"ItemId":102,"Count":3,"Start":0,"Duration":0},{"ItemId":103,"Count":1,"Start":1700000000,"Duration":86400}])";
  item::Response_GetUserItems empty_bag;
  empty_bag.Itms.emplace();
  Run({
      Row("getSysItems", "")
          .Rpc("item_inventory", "GetItems", R"({"UserId":0})", defs)
          .Replies(R"({"10":{"Id":10,"ActiveId":1,"Type":4,"Name":"Frame","Desc":"gold \u003cb\u003e","Start":100,)"
                   R"("Duration":3600,"Value":5,"IsShow":1,"IsGift":0,"ShowPrice":200,"IconUrl":"icon.png",)"
                   R"("DecorationType":1,"ExtraPower":3,"Extra":"glow"},)"
                   R"("2":{"Id":2,"ActiveId":0,"Type":5,"Name":"Speaker","Desc":"","IsShow":0,"IsGift":0,"ShowPrice":0}})"),
      // Nothing to show is the empty text, not {} or [].
      Row("getSysItems", "").Rpc("item_inventory", "GetItems", "{}", none).Replies(""),
      Row("getSysItems", "").RpcDrops("item_inventory", "GetItems", "{}").Replies(""),
      Row("getUserItems", "").Rpc("item_inventory", "GetUserItems", R"({"UserId":101})", bag).Replies(kBag),
      Row("getUserItems", "").Rpc("item_inventory", "GetUserItems", "{}", empty_bag).Replies(""),
      Row("getUserItems", "").RpcDrops("item_inventory", "GetUserItems", "{}").Replies(""),
      // Any name holding the fragment, answered under that name.
      Row("refreshgetUserItemsNow", "").Rpc("item_inventory", "GetUserItems", R"({"UserId":101})", bag).Replies(kBag),
  });
}

// Both messages answer with one record, and its ItemId is taken from the request, so it is there
// even when the call is dropped. When the Data does not decode there is no id to take and the
// record holds ItemId 0. A refusal by the service passes its ErrorMsg on as ErrMsg and is logged
// as the record's bare values, as in {102 false not enough}.
TEST_F(InventoryTable, ConsumingAndSelling) {
  // In the last row the Data holds a real tab. The expected reply is a raw string, so its \t is
  // the two-character JSON escape, while the log line is expected with the tab itself.
  Run({
      Row("consumeItem", R"({"ItemId":102,"Count":2})")
          .Rpc("item_inventory", "Consume", R"({"UserId":101,"ItemId":102,"BulletId":0,"Count":2,"IsGift":0})",
               Used(true))
          .Replies(R"({"ItemId":102,"Succeeded":true,"ErrMsg":""})"),
      Row("consumeItem", R"({"ItemId":102,"Count":9})")
          .Rpc("item_inventory", "Consume", R"({"Count":9})", Used(false, "not enough"))
          .Replies(R"({"ItemId":102,"Succeeded":false,"ErrMsg":"not enough"})")
          .Logs("[D]inventory.Consume failed {102 false not enough}"),
      Row("consumeItem", R"({"ItemId":102})")
          .RpcDrops("item_inventory", "Consume", R"({"ItemId":102})")
          .Replies(R"({"ItemId":102,"Succeeded":false,"ErrMsg":"Comsume failed rpc call"})"),
      // Bad Data is answered with the record too, its text escaped inside.
      Row("consumeItem", R"({"ItemId":"x"})")
          .NoRpc("item_inventory", "Consume")
          .Replies(R"({"ItemId":0,"Succeeded":false,"ErrMsg":"consumeItem Unmarshal data failed {\"ItemId\":\"x\"}"})")
          .Logs(R"([R]consumeItem Unmarshal data failed {"ItemId":"x"})"),
      Row("sellItem", R"({"ItemId":103,"Count":1})")
          .Rpc("item_inventory", "Sell", R"({"UserId":101,"ItemId":103,"Count":1,"LogType":0})", Used(true))
          .Replies(R"({"ItemId":103,"Succeeded":true,"ErrMsg":""})"),
      Row("sellItem", R"({"ItemId":103,"Count":1})")
          .RpcDrops("item_inventory", "Sell", R"({"ItemId":103})")
          .Replies(R"({"ItemId":103,"Succeeded":false,"ErrMsg":"Sell failed rpc call"})")
          .Logs("[D]inventory.sellItem failed {103 false Sell failed rpc call}"),
      Row("sellItem", "a\tb")
          .NoRpc("item_inventory", "Sell")
          .Replies(R"({"ItemId":0,"Succeeded":false,"ErrMsg":"sellItem Unmarshal data failed a\tb"})")
          .Logs("[R]sellItem Unmarshal data failed a\tb"),
  });
}

// Here the service's result turns into RetCode 1 or 0 and its error text into Data. Undecodable
// Data is answered with plain text instead of such a record, unlike consumeItem and sellItem.
TEST_F(InventoryTable, GiftsAndGiftCards) {
  // Only the error text is set, and the row expects RetCode 0. The quotes in it show that the
  // reply escapes the text and the log does not.
  item::Response_Gift refused;
  refused.ErrorMsg = R"(cannot give "that")";
  item::Response cards;
  cards.Data = "[card]";
  Run({
      // The giver is the session's player, whatever the request says.
      Row("giftItems", R"({"UserId":999,"ToUserId":102,"ItemId":102,"Count":1})")
          .Rpc("item_inventory", "Gift", R"({"UserId":101,"ToUserId":102,"ItemId":102,"Count":1})", Used(true))
          .Replies(R"({"RetCode":1,"Data":""})"),
      Row("giftItems", R"({"ToUserId":102,"ItemId":101,"Count":1})")
          .Rpc("item_inventory", "Gift", R"({"ItemId":101})", refused)
          .Replies(R"({"RetCode":0,"Data":"cannot give \"that\""})")
          .Logs(R"([D]inventory.giftItems failed {0 cannot give "that"})"),
      Row("giftItems", R"({"ToUserId":102})")
          .RpcDrops("item_inventory", "Gift", R"({"ToUserId":102})")
          .Replies(R"({"RetCode":0,"Data":""})"),
      Row("giftItems", "[1]")
          .NoRpc("item_inventory", "Gift")
          .Replies("giftItems Unmarshal data failed [1]")
          .Logs("[R]giftItems Unmarshal data failed [1]"),
      Row("getGiftCardHistory", "")
          .Rpc("item_inventory", "GetGiftCardHistory", R"({"UserId":101})", cards)
          .Replies("[card]"),
      Row("getGiftCardHistory", "").RpcDrops("item_inventory", "GetGiftCardHistory", "{}").Replies(""),
  });
}

// Setting a decoration takes two service calls, GetUserInfo and then SetUserDecoration, where the
// client's Type is sent as DecorationType. The two "not json" rows prove the order: with the
// lookup dropped the reply is "user not found", and with it answered the same Data gives the
// decoding error.
TEST_F(InventoryTable, Decorations) {
  // Left without UserInfo on purpose: the call succeeds, yet the player counts as not found.
  us::Response unknown;
  Run({
      Row("getUserDecorations", "")
          .Rpc("userservices", "GetUserInfo", R"({"UserId":101})", PlayerWearing(std::vector<us::UserDecoration>{{1, 101}}))
          .Replies(R"([{"Type":1,"ItemId":101}])"),
      Row("getUserDecorations", "").Rpc("userservices", "GetUserInfo", "{}", PlayerWearing(std::nullopt)).Replies("null"),
      Row("getUserDecorations", "")
          .Rpc("userservices", "GetUserInfo", "{}", unknown)
          .Replies("user not found")
          .Logs("[R]user.getUserDecorations fail to query user info"),
      Row("setUserDecoration", R"({"Type":1,"ItemId":101})")
          .Rpc("userservices", "GetUserInfo", R"({"UserId":101})", PlayerWearing(std::nullopt))
          .Rpc("userservices", "SetUserDecoration", R"({"UserId":101,"DecorationType":1,"ItemId":101})", us::Response{})
          .Replies("ok"),
      // The player is looked up first: an unknown one is not found, whatever the Data.
      Row("setUserDecoration", "not json")
          .RpcDrops("userservices", "GetUserInfo", "{}")
          .NoRpc("userservices", "SetUserDecoration")
          .Replies("user not found")
          .Logs("[R]user.setUserDecoration fail to query user info"),
      Row("setUserDecoration", "not json")
          .Rpc("userservices", "GetUserInfo", "{}", PlayerWearing(std::nullopt))
          .NoRpc("userservices", "SetUserDecoration")
          .Replies("setUserDecoration Unmarshal data failed not json")
          .Logs("[R]setUserDecoration Unmarshal data failed not json"),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
