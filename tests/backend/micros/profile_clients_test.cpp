// The stubs of the badge, user, tracking-point, push-token, user-label, audio-room and gift
// services in the stub table: each row names what the stub must send and
// what it gives after a working call, after a failed reply and when nothing arrived, as JSON.
#include "backend/micros/audioroom/audioroom.h"
#include "backend/micros/badge/badge.h"
#include "backend/micros/dotservice/dotservice.h"
#include "backend/micros/giftservice/giftservice.h"
#include "backend/micros/remotemessage/remotemessage.h"
#include "backend/micros/userlabel/userlabel.h"
#include "backend/micros/userservices/userservices.h"
#include "backend/micros/stub_table.h"

namespace tidedeck::micros {
namespace {

using stubtable::JsonCall;
using stubtable::Reply;
using stubtable::Row;
using stubtable::RunTable;
using stubtable::SentRecord;

namespace bs = badge;
namespace us = userservices;
namespace gs = giftservice;

// The mail returned in the replies for SendUserMail and GetUserMails. Sender 8 and receiver 7
// differ so that an exchange of the two is noticed, and the fields left unset check how defaults
// are written.
const us::UserMail kMail{.Id = 5, .Title = "hi", .FromUserId = 8, .ToUserId = 7};
// The list form of kMail, with one element. Unset fields are written out as empty text, false or 0
// and not skipped, and the keys follow a fixed order because texts are compared whole. The rows
// put "1, " before it, since those stubs give a return code and then the mails.
constexpr const char* kMailJson =
    R"([{"Id":5,"Title":"hi","FromUserId":8,"ToUserId":7,"Content":"","IsRead":false,"Crdate":0,"OpUserId":0,"OpUserName":""}])";
// Used in both directions: SendSysMail must send it as SysMailOne, and GetSysMails gets it back in
// a list. The tool is item 4, count 1, day 0, and the expected JSON has no Day key for it. The
// UpdateSysMail row uses day 7 instead, and there the key does appear.
const us::SysMail kSysMail{.Id = 9, .Title = "t", .Status = 1, .Tools = std::vector<us::ItemPack>{{4, 1, 0}}};
// Serves two stubs, GetUserVip and GetUserVipInfo, which call the same remote method and differ in
// what they give after a failure: an empty text from the first, null from the second.
const us::UserVip kVip{.Level = 2, .Point = 300, .Expire = 1700000000, .DailyPackageClaimDay = 5};
// Expected from both VIP stubs after a good reply, so their successful results must agree to the
// letter. Any change to a value in kVip has to be repeated here.
constexpr const char* kVipJson = R"({"Level":2,"Point":300,"Expire":1700000000,"DailyPackageClaimDay":5})";
// Items holds the text "[]", not a list. The two time fields stay unset and are expected as 0.
const gs::UserGift kGift{.Rid = 11, .Sender = 8, .Receiver = 7, .GiftId = 100, .Items = "[]"};
// The outer brackets come from the list of one gift. Items keeps its quotes inside the JSON
// because it is a string whose content happens to look like an array. Both unclaimed-gift stubs
// are compared with this text.
constexpr const char* kGiftsJson =
    R"([{"Rid":11,"Sender":8,"Receiver":7,"GiftId":100,"SendTime":0,"ClaimTime":0,"Items":"[]"}])";

// The badge stubs fall back in two ways. Those that pass on the service's text give "[]" after a
// failure, so a caller still receives a valid empty JSON list, while GetBadgeWearAndShow, which
// decodes a list of badges, gives null. WearBadge gives only the text; the code 1 in its reply
// does not show in the result.
TEST(ClientStubsTest, Badge) {
  // SentRecord takes a whole request, so a field not named in it is expected at its default. The
  // result is compared as JSON, except that plain text appears without quotes, as in "sys-badges".
  // The position record {1, 2, 3} is filled by order: position, badge, level. The Logs text is the
  // start of the error line and must match to its final space.
  RunTable({.name = "badgeservice", .lost_connection = true},
           {
               Row("GetSysBadgeList", SentRecord(bs::Request{}),
                   JsonCall([](Error* e) { return bs::GetSysBadgeList(e); }),
                   "sys-badges", "[]")
                   .WithReply(Reply(bs::Response{.Data = "sys-badges"}))
                   .Logs("badgeservice failed to call: "),
               Row("GetBadgeWearAndShow", SentRecord(bs::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return bs::GetBadgeWearAndShow(7, e); }),
                   R"([{"Position":1,"BadgeId":2,"Level":3}])", "null")
                   .WithReply(Reply(bs::Response{.Badges = std::vector<bs::BadgePosition>{{1, 2, 3}}}))
                   .Logs("badgeservice failed to call: "),
               Row("GetUserBadgeList", SentRecord(bs::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return bs::GetUserBadgeList(7, e); }),
                   "user-badges", "[]")
                   .WithReply(Reply(bs::Response{.Data = "user-badges"}))
                   .Logs("badgeservice failed to call: "),
               Row("WearBadge", SentRecord(bs::Request{.UserId = 7, .BadgeId = 12, .Position = 2}),
                   JsonCall([](Error* e) { return bs::WearBadge(7, 12, 2, e); }),
                   "worn", "[]")
                   .WithReply(Reply(bs::Response{.RetCode = 1, .Data = "worn"}))
                   .Logs("badgeservice failed to call: "),
           });
}

// Covers levels, mail, records, the player summary, switches and VIP, which all live behind one
// service name but use different request and reply types. The log prefixes do not follow the
// service name: level stubs write "level", mail and record stubs write "mail", and the VIP stubs
// name their method, GetPurchasePackageList with "vipsvc" where the others have "vipservice". Each
// is compared as it stands, so tidying a message in a stub breaks its row.
TEST(ClientStubsTest, UserServices) {
  // Several results are easy to misread. SaveCountry gives the reply's text and LockCountry its
  // return code, yet both print 1, with 0 after a failure. GiftDailyAward expects "ok" although
  // its reply says Success is false, so there the text tells only that the call worked.
  // CheckDailyAward falls back to -1, which cannot be confused with a code of 0. PurchaseLimit{1,
  // 2} is flattened into two keys of the package. ChangeSwitchStatus prints its argument in the
  // log line as {watch 1}, so changing the argument changes the expected log.
  RunTable({.name = "userservices", .lost_connection = true},
           {
               // Levels.
               Row("GetLevelList", SentRecord(us::Request{}),
                   JsonCall([](Error* e) { return us::GetLevelList(e); }),
                   "levels", "")
                   .WithReply(Reply(us::Response{.Data = "levels"}))
                   .Logs("level failed to call: "),
               Row("GetUserLevel", SentRecord(us::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return us::GetUserLevel(7, e); }),
                   R"({"Level":3,"Experience":40,"IsWhite":1,"IsFacebook":true,"LoginAward":2,"IsAdd":true})", R"({"Level":0,"Experience":0,"IsWhite":0,"IsFacebook":false,"LoginAward":0,"IsAdd":false})")
                   .WithReply(Reply(us::Response{.LevelBase = {.Level = 3, .Experience = 40, .IsWhite = 1, .IsFacebook = true, .LoginAward = 2, .IsAdd = true}}))
                   .Logs("level failed to call: ")
                   .Received(),
               Row("LoginAward", SentRecord(us::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return us::LoginAward(7, e); }),
                   "true, 1", "false, 0")
                   .WithReply(Reply(us::Response{.RetCode = 1, .Success = true}))
                   .Logs("level failed to call: ")
                   .Received(),
               // Mail and records.
               Row("SendUserMail", SentRecord(us::Request_mail{.UserId = 7, .Title = "hi", .Content = "body", .Image = "img.png"}),
                   JsonCall([](Error* e) { return us::SendUserMail(7, "hi", "body", "img.png", e); }),
                   std::string("1, ") + kMailJson, "0, null")
                   .WithReply(Reply(us::Response_mail{.RetCode = 1, .UserMails = std::vector{kMail}}))
                   .Logs("mail failed to call: "),
               Row("GetUserMails", SentRecord(us::Request_mail{.UserId = 7, .MailId = 5}),
                   JsonCall([](Error* e) { return us::GetUserMails(7, 5, e); }),
                   std::string("1, ") + kMailJson, "0, null")
                   .WithReply(Reply(us::Response_mail{.RetCode = 1, .UserMails = std::vector{kMail}}))
                   .Logs("mail failed to call: "),
               Row("SendSysMail", SentRecord(us::Request_mail{.UserId = 7, .SysMailOne = kSysMail}),
                   JsonCall([](Error* e) { return us::SendSysMail(7, kSysMail, e); }),
                   "true", "false")
                   .WithReply(Reply(us::Response_mail{.Success = true}))
                   .Logs("mail failed to call: "),
               Row("GetSysMails", SentRecord(us::Request_mail{.UserId = 7, .MailId = 9}),
                   JsonCall([](Error* e) { return us::GetSysMails(7, 9, e); }),
                   R"([{"Id":9,"Title":"t","Content":"","Status":1,"SourceName":"","Crdate":0,"Tools":[{"ItemId":4,"Count":1}]}])", "null")
                   .WithReply(Reply(us::Response_mail{.SysMails = std::vector{kSysMail}}))
                   .Logs("mail failed to call: "),
               Row("UpdateSysMail", SentRecord(us::Request_mail{.UserId = 7, .MailId = 9, .Status = 2}),
                   JsonCall([](Error* e) { return us::UpdateSysMail(7, 9, 2, e); }),
                   R"(1, [{"ItemId":4,"Count":1,"Day":7}])", "0, null")
                   .WithReply(Reply(us::Response_mail{.RetCode = 1, .Items = std::vector<us::ItemPack>{{4, 1, 7}}}))
                   .Logs("mail failed to call: "),
               Row("DelSysMail", SentRecord(us::Request_mail{.UserId = 7, .MailId = 9}),
                   JsonCall([](Error* e) { return us::DelSysMail(7, 9, e); }),
                   "1", "0")
                   .WithReply(Reply(us::Response_mail{.RetCode = 1}))
                   .Logs("mail failed to call: "),
               Row("UpdateAllSysMail", SentRecord(us::Request_mail{.UserId = 7}),
                   JsonCall([](Error* e) { return us::UpdateAllSysMail(7, e); }),
                   R"({"Data":"done","Success":true,"RetCode":1,"UserMails":null,"SysMails":null,"SysMailOne":null,"Items":null})", R"({"Data":"","Success":false,"RetCode":0,"UserMails":null,"SysMails":null,"SysMailOne":null,"Items":null})")
                   .WithReply(Reply(us::Response_mail{.Data = "done", .Success = true, .RetCode = 1}))
                   .Logs("mail failed to call: ")
                   .Received(),
               Row("GetUserRecordList", SentRecord(us::Request_record{.UserId = 7}),
                   JsonCall([](Error* e) { return us::GetUserRecordList(7, e); }),
                   R"([{"RecordId":0,"Count":12}])", "[]")
                   .WithReply(Reply(us::Response_record{.Success = true, .RecordList = std::vector<us::Record>{{0, 12}}}))
                   .Logs("mail failed to call: "),
               // The player summary.
               Row("GetUserInfo", SentRecord(us::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return us::GetUserInfo(7, e); }),
                   R"({"UserId":7,"NickName":"ann","Vip":0,"FaceUrl":"","FaceId":0,"Sex":0,)" R"("Decorations":[{"Type":1,"ItemId":301}],"Switches":null,"Currency":"","Gold":0,"VipPoint":0,)" R"("VipExpire":0,"Badges":null,"Charm":0,"Diamond":0})", "null")
                   .WithReply(Reply(us::Response{.UserInfo = us::UserHotInfo{ .UserId = 7, .NickName = "ann", .Decorations = std::vector<us::UserDecoration>{{1, 301}}}}))
                   .Logs("userservices failed to call: "),
               Row("SaveCountry", SentRecord(us::Request{.UserId = 7, .CountryName = "NL", .Currency = "EUR"}),
                   JsonCall([](Error* e) { return us::SaveCountry(7, "NL", "EUR", e); }),
                   "1", "0")
                   .WithReply(Reply(us::Response{.Data = "1"}))
                   .Logs("userservices failed to call: "),
               Row("LockCountry", SentRecord(us::Request{.UserId = 7, .Currency = "EUR"}),
                   JsonCall([](Error* e) { return us::LockCountry(7, "EUR", e); }),
                   "1", "0")
                   .WithReply(Reply(us::Response{.RetCode = 1}))
                   .Logs("userservices failed to call: "),
               Row("UpdateUserInfo", SentRecord(us::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return us::UpdateUserInfo(7, e); }),
                   "", "")
                   .Logs("userservices failed to call: ")
                   .OneWay(),
               Row("SetUserDecoration", SentRecord(us::Request{.UserId = 7, .DecorationType = 1, .ItemId = 301}),
                   JsonCall([](Error* e) { return us::SetUserDecoration(7, 1, 301, e); }),
                   "true", "false")
                   .WithReply(Reply(us::Response{.Success = true}))
                   .Logs("userservices failed to call: "),
               Row("ChangeSwitchStatus", SentRecord(us::Request_Switch{.UserId = 7, .SwitchInfo = us::SwitchInfo{"watch", 1}}),
                   JsonCall([](Error* e) { return us::ChangeSwitchStatus(7, {"watch", 1}, e); }),
                   "", "")
                   .Logs("userservices.ChangeSwitchStatus switchInfo: {watch 1}, failed to call: ")
                   .OneWay(),
               Row("GetSwitchLevelInfo", SentRecord(us::Request{}),
                   JsonCall([](Error* e) { return us::GetSwitchLevelInfo(e); }),
                   R"([{"SwitchType":"watch","ShowLevel":5,"PopLevel":10}])", "null")
                   .WithReply(Reply(us::Response{.SwitchLevelList = std::vector<us::SwitchLevel>{{"watch", 5, 10}}}))
                   .Logs("userservices failed to call: "),
               // VIP.
               Row("GetUserVip", SentRecord(us::Request_vip{.UserId = 7}),
                   JsonCall([](Error* e) { return us::GetUserVip(7, e); }),
                   kVipJson, "")
                   .WithReply(Reply(us::Reponse_vip{.UserVip = kVip}))
                   .Logs("vipservice.GetUserVip failed to call: "),
               Row("GetUserVip", SentRecord(us::Request_vip{.UserId = 7}),
                   JsonCall([](Error* e) { return us::GetUserVipInfo(7, e); }),
                   kVipJson, "null")
                   .WithReply(Reply(us::Reponse_vip{.UserVip = kVip}))
                   .Logs("vipservice.GetUserVip failed to call: "),
               Row("GetVipList", SentRecord(us::Request_vip{}),
                   JsonCall([](Error* e) { return us::GetVipList(e); }),
                   R"([{"Level":1,"Point":100,"Privileges":[{"pid":1,"p":2}],"DailyPackage":null,"UpgragePackage":null}])", "")
                   .WithReply(Reply(us::Reponse_vip{.VipList = std::vector<us::VipInfo>{ {.Level = 1, .Point = 100, .Privileges = std::vector<us::VipPrivilege>{{1, 2}}}}}))
                   .Logs("vipservice.GetVipList failed to call: "),
               Row("GetPurchasePackageList", SentRecord(us::Request_vip{.UserId = 7}),
                   JsonCall([](Error* e) { return us::GetPurchasePackageList(7, e); }),
                   R"([{"PackageId":3,"Name":"p","Desc":"","ProductId":"","Price":1.5,"Items":null,)" R"("PurchaseLimitType":1,"PurchaseLimitCount":2,"BuyAble":true}])", "")
                   .WithReply(Reply(us::Reponse_vip{.PurchasePackages = std::vector<us::PurchasePackage>{ {.PackageId = 3, .Name = "p", .Price = 1.5, .PurchaseLimit = us::PurchaseLimit{1, 2}, .BuyAble = true}}}))
                   .Logs("vipsvc.GetPurchasePackageList failed to call: "),
               Row("CheckDailyAward", SentRecord(us::Request_vip{.UserId = 7}),
                   JsonCall([](Error* e) { return us::CheckDailyAward(7, e); }),
                   "true, 2", "false, -1")
                   .WithReply(Reply(us::Reponse_vip{.Code = us::VipAward_ReceivedAward, .Success = true}))
                   .Logs("vipservice.CheckDailyAward failed to call: "),
               Row("GiftDailyAward", SentRecord(us::Request_vip{.UserId = 7}),
                   JsonCall([](Error* e) { return us::GiftDailyAward(7, e); }),
                   "ok", "fail")
                   .WithReply(Reply(us::Reponse_vip{.Success = false}))
                   .Logs("vipservice.GiftDailyAward failed to call: "),
           });
}

// Four services with a single stub each, so every one gets its own table under its own service
// name. Three of the stubs give nothing back and expect an empty text in both columns; for them
// the request record and the log line are what the row really checks. Only the audio-room stub
// returns something.
TEST(ClientStubsTest, SmallServices) {
  // AddDot waits for a reply but gives none of it to the caller: the code 1 sent back does not
  // appear in the expected text. The scope is filled by position, both in the expected request and
  // in the call, so the two must keep the same order as the struct.
  RunTable({.name = "dotservice", .lost_connection = true},
           {
               Row("AddDot", SentRecord(dotservice::Request_AddDot{.UserId = 7, .DotScope = dotservice::DotScope{"shop", 1, "x", "1.2.3.4"}}),
                   JsonCall([](Error* e) { return dotservice::AddDot(7, {"shop", 1, "x", "1.2.3.4"}, e); }),
                   "", "")
                   .WithReply(Reply(dotservice::Response{.RetCode = 1}))
                   .Logs("dotservice failed to call: "),
           });
  // The call names the device type by its constant while the expected request has the bare number
  // 1, so the row also fixes the value that goes over the wire. The reply's text "stored" must not
  // reach the caller, who gets an empty result.
  RunTable({.name = "remotemessage", .lost_connection = true},
           {
               Row("SetUserToken", SentRecord(remotemessage::Request{.UserId = 7, .DeviceType = 1, .Token = "tok"}),
                   JsonCall([](Error* e) { return remotemessage::SetUserToken(7, remotemessage::DeviceType_IOS, "tok", e); }),
                   "", "")
                   .WithReply(Reply(remotemessage::Response{.Data = "stored"}))
                   .Logs("remotemessage.SetUserToken failed to call: "),
           });
  // TriggerEvent is one-way, so the row scripts no reply. The type is expected as the number 1,
  // which pins the wire value of Type_Login. The log prefix is written "userLabel", with a capital
  // letter that the service name does not have.
  RunTable({.name = "userlabel", .lost_connection = true},
           {
               Row("TriggerEvent", SentRecord(userlabel::Request_TriggerEvent{ .UserId = 7, .TypeId = 1, .Scope = userlabel::Scope{.GameId = 3, .OnlineSeconds = 60, .PayPrice = 0.5, .IPAddress = "1.2.3.4", .IsReturn = true}}),
                   JsonCall([](Error* e) {
                // The scope is written out a second time instead of being shared with the expected
                // request, so both places must be changed together. A price of 0.5 has an exact
                // binary form, which lets it be compared without rounding trouble.
                return userlabel::TriggerEvent(
                    7, userlabel::Type_Login,
                    {.GameId = 3, .OnlineSeconds = 60, .PayPrice = 0.5, .IPAddress = "1.2.3.4", .IsReturn = true}, e);
     }),
                   "", "")
                   .Logs("userLabel failed to call: ")
                   .OneWay(),
           });
  // The message name and its data travel as two separate texts, and different strings show that
  // they are not exchanged. On success the caller gets the reply's text, "entered"; the fallback
  // is an empty text and not an empty JSON list as in the badge table.
  RunTable({.name = "audioroom", .lost_connection = true},
           {
               Row("OnAudioRoomMsg", SentRecord(audioroom::Request{.UserId = 7, .Msg = "enterRoom", .Data = "room 5"}),
                   JsonCall([](Error* e) { return audioroom::OnAudioRoomMsg(7, "enterRoom", "room 5", e); }),
                   "entered", "")
                   .WithReply(Reply(audioroom::Response{.Data = "entered"}))
                   .Logs("audioroom failed to call: ")
                   .Received(),
           });
}

// Covers listing, sending, claiming and cancelling gifts. Most of the stubs pass on the reply's
// text and fall back to an empty one. The unclaimed gifts are fetched by two stubs through the
// same remote method, and both give null after a failure, so a caller of the string form must be
// ready for the word null and not for an empty text.
TEST(ClientStubsTest, Gifts) {
  // SendGift takes the receiver before the gift, so the call (7, 8, 100) must become ToUserId 8
  // and GiftId 100. Its result joins code and text: "1, sent" shows that SendGiftRet_OK is 1, and
  // a failure gives 0 with "server error". ClaimUserGift sends the gift's record number 11 as RID,
  // not the gift id 100. CancelChargeGift is one-way and has no result to compare. The log line of
  // GetReceivedGiftRecord names its method, unlike the others in this table.
  RunTable({.name = "giftservice", .lost_connection = true},
           {
               Row("GetGiftListString", SentRecord(gs::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return gs::GetGiftListString(7, e); }),
                   "gifts", "")
                   .WithReply(Reply(gs::Response{.Data = "gifts"}))
                   .Logs("giftservice failed to call: "),
               Row("SendGift", SentRecord(gs::Request{.UserId = 7, .GiftId = 100, .ToUserId = 8}),
                   JsonCall([](Error* e) { return gs::SendGift(7, 8, 100, e); }),
                   "1, sent", "0, server error")
                   .WithReply(Reply(gs::Response{.Data = "sent", .IntValue = gs::SendGiftRet_OK}))
                   .Logs("giftservice failed to call: "),
               Row("GetUnclaimedGifts", SentRecord(gs::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return gs::GetUnclaimedGifts(7, e); }),
                   kGiftsJson, "null")
                   .WithReply(Reply(gs::Response{.UserGifts = std::vector{kGift}}))
                   .Logs("giftservice failed to call: "),
               Row("GetUnclaimedGifts", SentRecord(gs::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return gs::GetUnclaimedGiftsString(7, e); }),
                   kGiftsJson, "null")
                   .WithReply(Reply(gs::Response{.UserGifts = std::vector{kGift}}))
                   .Logs("giftservice failed to call: "),
               Row("ClaimUserGift", SentRecord(gs::Request{.UserId = 7, .RID = 11}),
                   JsonCall([](Error* e) { return gs::ClaimUserGift(7, 11, e); }),
                   "claimed", "")
                   .WithReply(Reply(gs::Response{.Data = "claimed"}))
                   .Logs("giftservice failed to call: "),
               Row("CancelChargeGift", SentRecord(gs::Request{.UserId = 7, .ToUserId = 8, .ProductId = "pack.1"}),
                   JsonCall([](Error* e) { return gs::CancelChargeGift(7, 8, "pack.1", e); }),
                   "", "")
                   .Logs("giftservice failed to call: ")
                   .OneWay(),
               Row("GetReceivedGiftRecord", SentRecord(gs::Request{.UserId = 7}),
                   JsonCall([](Error* e) { return gs::GetReceivedGiftRecord(7, e); }),
                   "records", "")
                   .WithReply(Reply(gs::Response{.Data = "records"}))
                   .Logs("giftservice failed to call GetReceivedGiftRecord: "),
           });
}

}  // namespace
}  // namespace tidedeck::micros
