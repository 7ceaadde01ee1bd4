// The client records' two encodings where they differ from the plain rules (nested embeds,
// omit-empty JSON, JSON keys), their helper functions, and the stub results that need a
// second answer beside the stub table's.
#include <gtest/gtest.h>

#include "backend/micros/activityservice/activityservice.h"
#include "backend/micros/audioroom/audioroom.h"
#include "backend/micros/badge/badge.h"
#include "backend/micros/dotservice/dotservice.h"
#include "backend/micros/giftservice/giftservice.h"
#include "backend/micros/highly_profitable/highly_profitable.h"
#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/task/task.h"
#include "backend/micros/userlabel/userlabel.h"
#include "backend/micros/userservices/userservices.h"
#include "base/codec/codec_test_util.h"
#include "base/codec/json.h"
#include "base/codec/msgpack.h"
#include "base/common/time.h"
#include "testkit/await.h"
#include "testkit/service_harness.h"

namespace tidedeck::micros {
namespace {

using codectest::Bytes;
using codectest::Hex;
using item_inventory::ItemPack;

// Task and its Task_Period each have a Duration. Keeping the period in a map of its own stops the
// two values from colliding under one key; the test gives them different values, -1 and 50, so a
// mix-up shows.
TEST(ClientRecordsTest, TaskPeriodTravelsNestedAndShowsOnlyItsStartInJson) {
  const task::Task t{.Id = 3, .Title = "t", .Duration = -1, .Task_Period = task::Task_Period{100, 50},
                     .TaskScope = task::TaskScope{.GameNames = std::vector<std::string>{"slot"}}};
  const std::string body = codec::msgpack::Encode(t);
  // The first byte, 8f, opens a MessagePack map of 15 entries, so adding or removing a field of
  // the record changes this byte as well as the field's own bytes. The period takes one of those
  // entries, while the scope's fields sit directly in the outer map.
  EXPECT_EQ(Hex(body), Hex(Bytes("8f a2 4964 03 a5 5363656e65 00 a5 5469746c65 a1 74 a4 44657363 a0"
                                 " a6 416374696f6e 00 a6 546172676574 00 aa 5265706561746162 6c65 c2"
                                 " a8 4475726174696f6e ff a7 50726554 61736b 00 a6 417761726473 c0"
                                 " a5 4578747261 a0"
                                 " ab 5461736b5f506572696f64 82 a5 5374617274 64 a8 4475726174696f6e 32"
                                 " a9 47616d654e616d6573 91 a4 736c6f74 a8 47616d654e616d65 a0"
                                 " aa 52616e6b437264617465 a0")));
  // Decode returns an error that is false on success. Reading the bytes back shows that the inner
  // Duration does not overwrite the task's own on the way in.
  task::Task back;
  ASSERT_FALSE(codec::msgpack::Decode(body, back));
  EXPECT_EQ(back.Duration, -1);
  EXPECT_EQ(back.Task_Period.Start, 100);
  EXPECT_EQ(back.Task_Period.Duration, 50);

  // Duration appears once, with the task's -1, and the period's 50 is nowhere in the text.
  // GameNames is set and shows; the scope's other fields are empty and stay out.
  EXPECT_EQ(codec::json::Marshal(t),
            R"({"Id":3,"Scene":0,"Title":"t","Desc":"","Action":0,"Target":0,"Repeatable":false,"Duration":-1,)"
            R"("Awards":null,"Extra":"","Start":100,"GameNames":["slot"]})");

  // A player's task has no field of its own named like the period's: inline in both forms.
  const task::UserTask u{.TaskId = 3, .Status = 1, .Task_Period = task::Task_Period{100, 50}};
  // Start and Duration stand among the record's own keys here, with no Task_Period key around
  // them, so a reader of this record must not look for a nested map.
  EXPECT_EQ(codectest::MapKeys(codec::msgpack::Encode(u)), "TaskId Scheduled Status Start Duration");
  EXPECT_EQ(codec::json::Marshal(u), R"({"TaskId":3,"Scheduled":0,"Status":1,"Start":100,"Duration":50})");
}

TEST(ClientRecordsTest, ItemPackAndTaskScopeSendEveryFieldAndLeaveEmptyOnesOutOfJson) {
  const ItemPack pack{.ItemId = 5};
  // Count and Day travel as explicit zeros in MessagePack, although the JSON below drops them.
  // Leaving out empty fields is a rule of the JSON form alone.
  EXPECT_EQ(Hex(codec::msgpack::Encode(pack)), Hex(Bytes("83 a6 4974656d4964 05 a5 436f756e74 00 a3 446179 00")));
  EXPECT_EQ(codec::json::Marshal(pack), R"({"ItemId":5})");

  const task::TaskScope scope{.GameName = "slot"};
  // An unset GameNames goes out as nil (c0) and an empty text as a zero-length string (a0), so the
  // map has three entries however few fields are filled.
  EXPECT_EQ(Hex(codec::msgpack::Encode(scope)),
            Hex(Bytes("83 a9 47616d654e616d6573 c0 a8 47616d654e616d65 a4 736c6f74 aa 52616e6b437264617465 a0")));
  EXPECT_EQ(codec::json::Marshal(scope), R"({"GameName":"slot"})");
  EXPECT_EQ(codec::json::Marshal(task::TaskScope{}), "{}");

  // As a named field the scope is one nested map in the action.
  const task::Request_Action action{.UserId = 7, .Action = 25, .Param = scope};
  // Four keys in all: the scope's own fields would show up beside Progress if it were flattened,
  // as it is inside Task.
  EXPECT_EQ(codectest::MapKeys(codec::msgpack::Encode(action)), "UserId Action Progress Param");
}

// JSON forms of the records whose fields carry tags.
struct JsonCase {
  const char* name;
  // Each record is marshalled while the table is being built, which lets records of unrelated
  // types share one array of plain strings.
  std::string json;
  std::string want;
};

TEST(ClientRecordsTest, JsonFormsFollowTheTags) {
  // The expected texts show two kinds of empty field: some vanish, others stay as 0, "", false or
  // null. Changing a field from one kind to the other changes what readers of the JSON receive.
  const JsonCase cases[] = {
      {"empty badge request keeps only the scope record",
       codec::json::Marshal(badge::Request{}), R"({"Param":{}})"},
      {"badge scope with its embedded rank",
       codec::json::Marshal(badge::Scope{.GiftId = 2, .RankInfo = badge::RankInfo{.Rank = 1}}),
       R"({"GiftId":2,"Rank":1})"},
      {"player summary leaves out words, room count and decorations",
       codec::json::Marshal(userservices::UserHotInfo{.UserId = 7, .Gold = 9}),
       R"({"UserId":7,"NickName":"","Vip":0,"FaceUrl":"","FaceId":0,"Sex":0,"Switches":null,"Currency":"",)"
       R"("Gold":9,"VipPoint":0,"VipExpire":0,"Badges":null,"Charm":0,"Diamond":0})"},
      {"VIP privilege keys", codec::json::Marshal(userservices::VipPrivilege{3, 0}), R"({"pid":3,"p":0})"},
      {"purchase limit inline and omitted when zero",
       codec::json::Marshal(userservices::PurchasePackage{.PackageId = 1}),
       R"({"PackageId":1,"Name":"","Desc":"","ProductId":"","Price":0,"Items":null,"BuyAble":false})"},
      {"tracking point scope inline, empty fields out",
       codec::json::Marshal(dotservice::Request_AddDot{.UserId = 7, .DotScope = dotservice::DotScope{.Action = 1}}),
       R"({"UserId":7,"Action":1})"},
      {"user-label scope inline, empty fields out",
       codec::json::Marshal(userlabel::Request_TriggerEvent{.UserId = 7, .TypeId = 1,
                                                            .Scope = userlabel::Scope{.PayPrice = 0.5}}),
       R"({"UserId":7,"TypeId":1,"PayPrice":0.5})"},
      {"audio-room request without ids", codec::json::Marshal(audioroom::Request{.Msg = "m"}),
       R"({"Msg":"m","Data":""})"},
      {"gift leaves out its optional texts and flags",
       codec::json::Marshal(giftservice::Gift{.GiftId = 1, .Price = 2.5}),
       R"({"GiftId":1,"GiftType":0,"Name":"","Price":2.5,"PayType":0,"SenderCharm":0,"ReceiverCharm":0,)"
       R"("Items":null,"AnimationType":0})"},
      {"item with its effect inline",
       codec::json::Marshal(item_inventory::Item{.Id = 1, .Value = 3, .EffectInfo = item_inventory::EffectInfo{.Extra = "x"}}),
       R"({"Id":1,"ActiveId":0,"Type":0,"Name":"","Desc":"","Value":3,"IsShow":0,"IsGift":0,"ShowPrice":0,"Extra":"x"})"},
      {"novice task with its scope inline",
       codec::json::Marshal(activityservice::NoviceTask{.DayIndex = 1}),
       R"({"DayIndex":1,"Action":0,"Guide":"","Target":0,"Awards":null})"},
      {"highly-profitable stage without price, status and totals",
       codec::json::Marshal(highly_profitable::HighlyProfitable{.ProductId = "p"}),
       R"({"ProductId":"p","Tasks":null,"PaidRewards":null,"SuccessRewards":null})"},
  };
  // The texts are compared whole, so key order matters as well as values. EXPECT lets the
  // remaining cases run after a mismatch, and the name tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(c.json, c.want) << c.name;
}

TEST(ClientRecordsTest, GameListTests) {
  const task::TaskScope slot{.GameName = "slot"}, other{.GameName = "Slot"};
  const std::vector<std::string> names{"fish", "slot"};

  task::Task any;  // no games: counts everywhere
  EXPECT_TRUE(any.IsAplicable(slot));
  // A list that is present but empty must give the same answer as one that was never set.
  any.TaskScope.GameNames = std::vector<std::string>{};
  EXPECT_TRUE(any.IsAplicable(slot));
  // The wanted name is second in the list, so a check of the first entry alone would fail here.
  task::Task listed{.TaskScope = task::TaskScope{.GameNames = names}};
  EXPECT_TRUE(listed.IsAplicable(slot));
  EXPECT_FALSE(listed.IsAplicable(other)) << "names match byte for byte";

  activityservice::NoviceTask none;  // no games: applies nowhere
  // The opposite default to Task: with no games listed, a novice task matches nothing. The two
  // checks cannot be swapped for one another.
  EXPECT_FALSE(none.IsApplicative(slot));
  none.TaskScope.GameNames = std::vector<std::string>{};
  EXPECT_FALSE(none.IsApplicative(slot));
  activityservice::NoviceTask novice{.TaskScope = task::TaskScope{.GameNames = names}};
  EXPECT_TRUE(novice.IsApplicative(slot));
  EXPECT_FALSE(novice.IsApplicative(other));
}

TEST(ClientRecordsTest, TaskIsOpenWithinItsPeriodBothEndsIncluded) {
  // The task's own Duration bounds the period, not the period's.
  task::Task t{.Duration = 10, .Task_Period = task::Task_Period{1000, 99999}};
  // The last open second is 1000 + 10 = 1010. Were the period's 99999 used instead, 1011 would
  // still count as open.
  EXPECT_FALSE(t.IsOpenAt(999));
  EXPECT_TRUE(t.IsOpenAt(1000));
  EXPECT_TRUE(t.IsOpenAt(1010));
  EXPECT_FALSE(t.IsOpenAt(1011));
  EXPECT_FALSE(t.IsOpen()) << "the clock is long past the period";
  // A zero start skips the range check altogether; otherwise 0 + 10 would have ended long ago and
  // the task would be closed.
  t.Task_Period.Start = 0;
  EXPECT_TRUE(t.IsOpen()) << "no start: always open";
}

TEST(ClientRecordsTest, VipAndSummaryHelpers) {
  // The clock is read once and the expiry set an hour ahead, so a slow run does not change the
  // result of IsVip, which reads the clock itself.
  const std::int64_t now = common::GetTimeStamp();
  userservices::UserVip vip{.Expire = now + 3600};
  EXPECT_TRUE(vip.IsVip());
  EXPECT_TRUE(vip.IsVipAt(now + 3599));
  EXPECT_FALSE(vip.IsVipAt(now + 3600)) << "the expiry second is expired";
  vip.Expire = now;
  EXPECT_FALSE(vip.IsVip());

  // ExtraFriend is listed twice, with 5 and 9, to pin down which entry a duplicate resolves to.
  userservices::VipInfo info{.Privileges = std::vector<userservices::VipPrivilege>{
                                 {userservices::VipPrivilege_ExtraFriend, 5},
                                 {userservices::VipPrivilege_ExtraBankruptcy, 2},
                                 {userservices::VipPrivilege_ExtraFriend, 9}}};
  EXPECT_EQ(info.GetPrivilegeParam(userservices::VipPrivilege_ExtraFriend), 5) << "the first entry wins";
  // A privilege that is not in the list yields 0, and so does a record with no privileges set. A
  // caller cannot tell either from an entry whose parameter is 0.
  EXPECT_EQ(info.GetPrivilegeParam(userservices::VipPrivilege_PrivateRoomKick), 0);
  EXPECT_EQ(userservices::VipInfo{}.GetPrivilegeParam(1), 0);

  EXPECT_EQ(userservices::UserHotInfo{.Gold = 42}.GetUserGold(), 42);
}

// Stub results that depend on what a working reply holds.
class ClientRepliesTest : public ::testing::Test {
 protected:
  testkit::ServiceHarness& h = testkit::ServiceHarness::Get();
  // Sets the reply that the host gives to one method, encoded as the stubs expect to decode it. It
  // has to run before the stub is awaited; a second call for the same method replaces the earlier
  // reply.
  template <class Rep>
  void Answer(const std::string& service, const std::string& method, const Rep& reply) {
    // Tests call Answer several times for one service, so registering a name again has to be
    // harmless.
    h.Register(service);
    h.Host().Reply(service, method, codec::msgpack::Encode(reply));
  }
};

TEST_F(ClientRepliesTest, EmptyBadgeTexts) {
  for (const char* method : {"GetSysBadgeList", "GetUserBadgeList", "WearBadge"})
    Answer(badge::kService, method, badge::Response{});
  EXPECT_EQ(testkit::Await(badge::GetSysBadgeList()), "") << "passed on as it came";
  // The same empty reply that GetSysBadgeList hands on as "" becomes an empty JSON list in these
  // two stubs.
  EXPECT_EQ(testkit::Await(badge::GetUserBadgeList(7)), "[]");
  EXPECT_EQ(testkit::Await(badge::WearBadge(7, 1, 1)), "[]");
}

TEST_F(ClientRepliesTest, RepliesWithoutTheirListOrRecord) {
  // Success is true but no list comes with it; the result then marshals as null, not as [].
  Answer(userservices::kService, "GetUserRecordList", userservices::Response_record{.Success = true});
  EXPECT_EQ(codec::json::Marshal(testkit::Await(userservices::GetUserRecordList(7))), "null");

  // A successful reply without the VIP record still counts as no result: the text form gives ""
  // and the record form gives nullopt.
  Answer(userservices::kService, "GetUserVip", userservices::Reponse_vip{.Success = true});
  EXPECT_EQ(testkit::Await(userservices::GetUserVip(7)), "");
  EXPECT_EQ(testkit::Await(userservices::GetUserVipInfo(7)), std::nullopt);

  Answer(userservices::kService, "GetVipList", userservices::Reponse_vip{});
  EXPECT_EQ(testkit::Await(userservices::GetVipList()), "");
  // A list that is present but empty gives "[]", while the absent list above gives "", so the stub
  // keeps the two apart.
  Answer(userservices::kService, "GetVipList",
         userservices::Reponse_vip{.VipList = std::vector<userservices::VipInfo>{}});
  EXPECT_EQ(testkit::Await(userservices::GetVipList()), "[]");

  // An absent gift list turns into the text "null" here, unlike the "" of GetVipList, so callers
  // of the two stubs meet different empty forms.
  Answer(giftservice::kService, "GetUnclaimedGifts", giftservice::Response{});
  EXPECT_EQ(testkit::Await(giftservice::GetUnclaimedGiftsString(7)), "null");
}

TEST_F(ClientRepliesTest, TaskStubsCallNothingForUserZero) {
  // The service would answer true, so the false expected for user 0 below can only come from the
  // stub itself.
  Answer(task::kService, "IsActionTaskActive", task::Response{.Success = true});
  // Counted relative to this point, because the host may already have seen calls from earlier
  // tests.
  const std::size_t before = h.Host().CallCount();
  EXPECT_EQ(testkit::Await(task::DoTaskAction(0, task::TaskAction_login, 1, {})), std::pair(false, std::int64_t{0}));
  EXPECT_FALSE(testkit::Await(task::IsActionTaskActive(0, task::TaskAction_novice_guidance, "slot")));
  // This stub returns nothing to compare; only the call count further down can show that it sent
  // nothing.
  testkit::Await(task::RemoveTaskByAction(0, task::TaskAction_novice_guidance, "slot"));
  // A later call of user 1 is the next one the service sees.
  EXPECT_TRUE(testkit::Await(task::IsActionTaskActive(1, task::TaskAction_novice_guidance, "slot")));
  ASSERT_TRUE(h.Host().WaitForCalls(before + 1));
  const auto calls = h.Host().Calls();
  // Had one of the three calls for user 0 gone out and arrived, the count would be at least before
  // + 2.
  ASSERT_EQ(calls.size(), before + 1);
  // The count alone does not say whose call arrived; the decoded user id ties it to user 1.
  EXPECT_EQ(calls.back().Decode<task::Request_Action>().UserId, 1);
}

}  // namespace
}  // namespace tidedeck::micros
