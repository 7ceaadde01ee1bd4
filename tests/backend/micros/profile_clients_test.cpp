// The stubs of the badge, user, tracking-point, push-token, user-label, audio-room and gift
// services in the stub table.
#include "backend/micros/audioroom/audioroom.h"
#include "backend/micros/badge/badge.h"
#include "backend/micros/dotservice/dotservice.h"
#include "backend/micros/giftservice/giftservice.h"
#include "backend/micros/remotemessage/remotemessage.h"
#include "backend/micros/userlabel/userlabel.h"
#include "backend/micros/userservices/userservices.h"
#include "stub_table.h"

namespace tidedeck::micros::testing {
namespace {

namespace bs = badge;
namespace us = userservices;
namespace gs = giftservice;

const us::UserMail kMail{.Id = 5, .Title = "hi", .FromUserId = 8, .ToUserId = 7};
constexpr const char* kMailJson =
    R"([{"Id":5,"Title":"hi","FromUserId":8,"ToUserId":7,"Content":"","IsRead":false,"Crdate":0,"OpUserId":0,"OpUserName":""}])";
const us::SysMail kSysMail{.Id = 9, .Title = "t", .Status = 1, .Tools = std::vector<us::ItemPack>{{4, 1, 0}}};
const us::UserVip kVip{.Level = 2, .Point = 300, .Expire = 1700000000, .DailyPackageClaimDay = 5};
constexpr const char* kVipJson = R"({"Level":2,"Point":300,"Expire":1700000000,"DailyPackageClaimDay":5})";
const gs::UserGift kGift{.Rid = 11, .Sender = 8, .Receiver = 7, .GiftId = 100, .Items = "[]"};
constexpr const char* kGiftsJson =
    R"([{"Rid":11,"Sender":8,"Receiver":7,"GiftId":100,"SendTime":0,"ClaimTime":0,"Items":"[]"}])";

const StubRow kBadgeRows[] = {
    {.name = "GetSysBadgeList", .service = "badgeservice", .method = "GetSysBadgeList",
     .call = Run([](Error* e) { return bs::GetSysBadgeList(e); }),
     .sent = Request(bs::Request{}),
     .reply = Reply(bs::Response{.Data = "sys-badges"}),
     .result = "sys-badges", .failed = "[]", .log = "badgeservice failed to call: "},
    {.name = "GetBadgeWearAndShow", .service = "badgeservice", .method = "GetBadgeWearAndShow",
     .call = Run([](Error* e) { return bs::GetBadgeWearAndShow(7, e); }),
     .sent = Request(bs::Request{.UserId = 7}),
     .reply = Reply(bs::Response{.Badges = std::vector<bs::BadgePosition>{{1, 2, 3}}}),
     .result = R"([{"Position":1,"BadgeId":2,"Level":3}])", .failed = "null",
     .log = "badgeservice failed to call: "},
    {.name = "GetUserBadgeList", .service = "badgeservice", .method = "GetUserBadgeList",
     .call = Run([](Error* e) { return bs::GetUserBadgeList(7, e); }),
     .sent = Request(bs::Request{.UserId = 7}),
     .reply = Reply(bs::Response{.Data = "user-badges"}),
     .result = "user-badges", .failed = "[]", .log = "badgeservice failed to call: "},
    {.name = "WearBadge", .service = "badgeservice", .method = "WearBadge",
     .call = Run([](Error* e) { return bs::WearBadge(7, 12, 2, e); }),
     .sent = Request(bs::Request{.UserId = 7, .BadgeId = 12, .Position = 2}),
     .reply = Reply(bs::Response{.RetCode = 1, .Data = "worn"}),
     .result = "worn", .failed = "[]", .log = "badgeservice failed to call: "},
};
INSTANTIATE_TEST_SUITE_P(Badge, StubTable, ::testing::ValuesIn(kBadgeRows), RowName);

const StubRow kUserServicesRows[] = {
    // Levels.
    {.name = "GetLevelList", .service = "userservices", .method = "GetLevelList",
     .call = Run([](Error* e) { return us::GetLevelList(e); }),
     .sent = Request(us::Request{}),
     .reply = Reply(us::Response{.Data = "levels"}),
     .result = "levels", .failed = "", .log = "level failed to call: "},
    {.name = "GetUserLevel", .service = "userservices", .method = "GetUserLevel",
     .call = Run([](Error* e) { return us::GetUserLevel(7, e); }),
     .sent = Request(us::Request{.UserId = 7}),
     .reply = Reply(us::Response{.LevelBase = {.Level = 3, .Experience = 40, .IsWhite = 1, .IsFacebook = true,
                                               .LoginAward = 2, .IsAdd = true}}),
     .result = R"({"Level":3,"Experience":40,"IsWhite":1,"IsFacebook":true,"LoginAward":2,"IsAdd":true})",
     .failed = R"({"Level":0,"Experience":0,"IsWhite":0,"IsFacebook":false,"LoginAward":0,"IsAdd":false})",
     .log = "level failed to call: ", .received = true},
    {.name = "LoginAward", .service = "userservices", .method = "LoginAward",
     .call = Run([](Error* e) { return us::LoginAward(7, e); }),
     .sent = Request(us::Request{.UserId = 7}),
     .reply = Reply(us::Response{.RetCode = 1, .Success = true}),
     .result = "true, 1", .failed = "false, 0", .log = "level failed to call: ", .received = true},

    // Mail and records.
    {.name = "SendUserMail", .service = "userservices", .method = "SendUserMail",
     .call = Run([](Error* e) { return us::SendUserMail(7, "hi", "body", "img.png", e); }),
     .sent = Request(us::Request_mail{.UserId = 7, .Title = "hi", .Content = "body", .Image = "img.png"}),
     .reply = Reply(us::Response_mail{.RetCode = 1, .UserMails = std::vector{kMail}}),
     .result = std::string("1, ") + kMailJson, .failed = "0, null", .log = "mail failed to call: "},
    {.name = "GetUserMails", .service = "userservices", .method = "GetUserMails",
     .call = Run([](Error* e) { return us::GetUserMails(7, 5, e); }),
     .sent = Request(us::Request_mail{.UserId = 7, .MailId = 5}),
     .reply = Reply(us::Response_mail{.RetCode = 1, .UserMails = std::vector{kMail}}),
     .result = std::string("1, ") + kMailJson, .failed = "0, null", .log = "mail failed to call: "},
    {.name = "SendSysMail", .service = "userservices", .method = "SendSysMail",
     .call = Run([](Error* e) { return us::SendSysMail(7, kSysMail, e); }),
     .sent = Request(us::Request_mail{.UserId = 7, .SysMailOne = kSysMail}),
     .reply = Reply(us::Response_mail{.Success = true}),
     .result = "true", .failed = "false", .log = "mail failed to call: "},
    {.name = "GetSysMails", .service = "userservices", .method = "GetSysMails",
     .call = Run([](Error* e) { return us::GetSysMails(7, 9, e); }),
     .sent = Request(us::Request_mail{.UserId = 7, .MailId = 9}),
     .reply = Reply(us::Response_mail{.SysMails = std::vector{kSysMail}}),
     .result = R"([{"Id":9,"Title":"t","Content":"","Status":1,"SourceName":"","Crdate":0,"Tools":[{"ItemId":4,"Count":1}]}])",
     .failed = "null", .log = "mail failed to call: "},
    {.name = "UpdateSysMail", .service = "userservices", .method = "UpdateSysMail",
     .call = Run([](Error* e) { return us::UpdateSysMail(7, 9, 2, e); }),
     .sent = Request(us::Request_mail{.UserId = 7, .MailId = 9, .Status = 2}),
     .reply = Reply(us::Response_mail{.RetCode = 1, .Items = std::vector<us::ItemPack>{{4, 1, 7}}}),
     .result = R"(1, [{"ItemId":4,"Count":1,"Day":7}])", .failed = "0, null", .log = "mail failed to call: "},
    {.name = "DelSysMail", .service = "userservices", .method = "DelSysMail",
     .call = Run([](Error* e) { return us::DelSysMail(7, 9, e); }),
     .sent = Request(us::Request_mail{.UserId = 7, .MailId = 9}),
     .reply = Reply(us::Response_mail{.RetCode = 1}),
     .result = "1", .failed = "0", .log = "mail failed to call: "},
    {.name = "UpdateAllSysMail", .service = "userservices", .method = "UpdateAllSysMail",
     .call = Run([](Error* e) { return us::UpdateAllSysMail(7, e); }),
     .sent = Request(us::Request_mail{.UserId = 7}),
     .reply = Reply(us::Response_mail{.Data = "done", .Success = true, .RetCode = 1}),
     .result = R"({"Data":"done","Success":true,"RetCode":1,"UserMails":null,"SysMails":null,"SysMailOne":null,"Items":null})",
     .failed = R"({"Data":"","Success":false,"RetCode":0,"UserMails":null,"SysMails":null,"SysMailOne":null,"Items":null})",
     .log = "mail failed to call: ", .received = true},
    {.name = "GetUserRecordList", .service = "userservices", .method = "GetUserRecordList",
     .call = Run([](Error* e) { return us::GetUserRecordList(7, e); }),
     .sent = Request(us::Request_record{.UserId = 7}),
     .reply = Reply(us::Response_record{.Success = true, .RecordList = std::vector<us::Record>{{0, 12}}}),
     .result = R"([{"RecordId":0,"Count":12}])", .failed = "[]", .log = "mail failed to call: "},

    // The player summary.
    {.name = "GetUserInfo", .service = "userservices", .method = "GetUserInfo",
     .call = Run([](Error* e) { return us::GetUserInfo(7, e); }),
     .sent = Request(us::Request{.UserId = 7}),
     .reply = Reply(us::Response{.UserInfo = us::UserHotInfo{
                                     .UserId = 7, .NickName = "ann", .Decorations = std::vector<us::UserDecoration>{{1, 301}}}}),
     .result = R"({"UserId":7,"NickName":"ann","Vip":0,"FaceUrl":"","FaceId":0,"Sex":0,)"
               R"("Decorations":[{"Type":1,"ItemId":301}],"Switches":null,"Currency":"","Gold":0,"VipPoint":0,)"
               R"("VipExpire":0,"Badges":null,"Charm":0,"Diamond":0})",
     .failed = "null", .log = "userservices failed to call: "},
    {.name = "SaveCountry", .service = "userservices", .method = "SaveCountry",
     .call = Run([](Error* e) { return us::SaveCountry(7, "NL", "EUR", e); }),
     .sent = Request(us::Request{.UserId = 7, .CountryName = "NL", .Currency = "EUR"}),
     .reply = Reply(us::Response{.Data = "1"}),
     .result = "1", .failed = "0", .log = "userservices failed to call: "},
    {.name = "LockCountry", .service = "userservices", .method = "LockCountry",
     .call = Run([](Error* e) { return us::LockCountry(7, "EUR", e); }),
     .sent = Request(us::Request{.UserId = 7, .Currency = "EUR"}),
     .reply = Reply(us::Response{.RetCode = 1}),
     .result = "1", .failed = "0", .log = "userservices failed to call: "},
    {.name = "UpdateUserInfo", .service = "userservices", .method = "UpdateUserInfo",
     .call = Run([](Error* e) { return us::UpdateUserInfo(7, e); }),
     .sent = Request(us::Request{.UserId = 7}),
     .log = "userservices failed to call: ", .oneway = true},
    {.name = "SetUserDecoration", .service = "userservices", .method = "SetUserDecoration",
     .call = Run([](Error* e) { return us::SetUserDecoration(7, 1, 301, e); }),
     .sent = Request(us::Request{.UserId = 7, .DecorationType = 1, .ItemId = 301}),
     .reply = Reply(us::Response{.Success = true}),
     .result = "true", .failed = "false", .log = "userservices failed to call: "},
    {.name = "ChangeSwitchStatus", .service = "userservices", .method = "ChangeSwitchStatus",
     .call = Run([](Error* e) { return us::ChangeSwitchStatus(7, {"watch", 1}, e); }),
     .sent = Request(us::Request_Switch{.UserId = 7, .SwitchInfo = us::SwitchInfo{"watch", 1}}),
     .log = "userservices.ChangeSwitchStatus switchInfo: {watch 1}, failed to call: ", .oneway = true},
    {.name = "GetSwitchLevelInfo", .service = "userservices", .method = "GetSwitchLevelInfo",
     .call = Run([](Error* e) { return us::GetSwitchLevelInfo(e); }),
     .sent = Request(us::Request{}),
     .reply = Reply(us::Response{.SwitchLevelList = std::vector<us::SwitchLevel>{{"watch", 5, 10}}}),
     .result = R"([{"SwitchType":"watch","ShowLevel":5,"PopLevel":10}])", .failed = "null",
     .log = "userservices failed to call: "},

    // VIP.
    {.name = "GetUserVip", .service = "userservices", .method = "GetUserVip",
     .call = Run([](Error* e) { return us::GetUserVip(7, e); }),
     .sent = Request(us::Request_vip{.UserId = 7}),
     .reply = Reply(us::Reponse_vip{.UserVip = kVip}),
     .result = kVipJson, .failed = "", .log = "vipservice.GetUserVip failed to call: "},
    {.name = "GetUserVipInfo", .service = "userservices", .method = "GetUserVip",
     .call = Run([](Error* e) { return us::GetUserVipInfo(7, e); }),
     .sent = Request(us::Request_vip{.UserId = 7}),
     .reply = Reply(us::Reponse_vip{.UserVip = kVip}),
     .result = kVipJson, .failed = "null", .log = "vipservice.GetUserVip failed to call: "},
    {.name = "GetVipList", .service = "userservices", .method = "GetVipList",
     .call = Run([](Error* e) { return us::GetVipList(e); }),
     .sent = Request(us::Request_vip{}),
     .reply = Reply(us::Reponse_vip{.VipList = std::vector<us::VipInfo>{
                                        {.Level = 1, .Point = 100, .Privileges = std::vector<us::VipPrivilege>{{1, 2}}}}}),
     .result = R"([{"Level":1,"Point":100,"Privileges":[{"pid":1,"p":2}],"DailyPackage":null,"UpgragePackage":null}])",
     .failed = "", .log = "vipservice.GetVipList failed to call: "},
    {.name = "GetPurchasePackageList", .service = "userservices", .method = "GetPurchasePackageList",
     .call = Run([](Error* e) { return us::GetPurchasePackageList(7, e); }),
     .sent = Request(us::Request_vip{.UserId = 7}),
     .reply = Reply(us::Reponse_vip{.PurchasePackages = std::vector<us::PurchasePackage>{
                                        {.PackageId = 3, .Name = "p", .Price = 1.5,
                                         .PurchaseLimit = us::PurchaseLimit{1, 2}, .BuyAble = true}}}),
     .result = R"([{"PackageId":3,"Name":"p","Desc":"","ProductId":"","Price":1.5,"Items":null,)"
               R"("PurchaseLimitType":1,"PurchaseLimitCount":2,"BuyAble":true}])",
     .failed = "", .log = "vipsvc.GetPurchasePackageList failed to call: "},
    {.name = "CheckDailyAward", .service = "userservices", .method = "CheckDailyAward",
     .call = Run([](Error* e) { return us::CheckDailyAward(7, e); }),
     .sent = Request(us::Request_vip{.UserId = 7}),
     .reply = Reply(us::Reponse_vip{.Code = us::VipAward_ReceivedAward, .Success = true}),
     .result = "true, 2", .failed = "false, -1", .log = "vipservice.CheckDailyAward failed to call: "},
    {.name = "GiftDailyAward", .service = "userservices", .method = "GiftDailyAward",
     .call = Run([](Error* e) { return us::GiftDailyAward(7, e); }),
     .sent = Request(us::Request_vip{.UserId = 7}),
     .reply = Reply(us::Reponse_vip{.Success = false}),
     .result = "ok", .failed = "fail", .log = "vipservice.GiftDailyAward failed to call: "},
};
INSTANTIATE_TEST_SUITE_P(UserServices, StubTable, ::testing::ValuesIn(kUserServicesRows), RowName);

const StubRow kSmallServiceRows[] = {
    {.name = "AddDot", .service = "dotservice", .method = "AddDot",
     .call = Run([](Error* e) { return dotservice::AddDot(7, {"shop", 1, "x", "1.2.3.4"}, e); }),
     .sent = Request(dotservice::Request_AddDot{.UserId = 7, .DotScope = dotservice::DotScope{"shop", 1, "x", "1.2.3.4"}}),
     .reply = Reply(dotservice::Response{.RetCode = 1}),
     .log = "dotservice failed to call: "},
    {.name = "SetUserToken", .service = "remotemessage", .method = "SetUserToken",
     .call = Run([](Error* e) { return remotemessage::SetUserToken(7, remotemessage::DeviceType_IOS, "tok", e); }),
     .sent = Request(remotemessage::Request{.UserId = 7, .DeviceType = 1, .Token = "tok"}),
     .reply = Reply(remotemessage::Response{.Data = "stored"}),
     .log = "remotemessage.SetUserToken failed to call: "},
    {.name = "TriggerEvent", .service = "userlabel", .method = "TriggerEvent",
     .call = Run([](Error* e) {
       return userlabel::TriggerEvent(
           7, userlabel::Type_Login,
           {.GameId = 3, .OnlineSeconds = 60, .PayPrice = 0.5, .IPAddress = "1.2.3.4", .IsReturn = true}, e);
     }),
     .sent = Request(userlabel::Request_TriggerEvent{
         .UserId = 7, .TypeId = 1,
         .Scope = userlabel::Scope{.GameId = 3, .OnlineSeconds = 60, .PayPrice = 0.5, .IPAddress = "1.2.3.4",
                                   .IsReturn = true}}),
     .log = "userLabel failed to call: ", .oneway = true},
    {.name = "OnAudioRoomMsg", .service = "audioroom", .method = "OnAudioRoomMsg",
     .call = Run([](Error* e) { return audioroom::OnAudioRoomMsg(7, "enterRoom", "room 5", e); }),
     .sent = Request(audioroom::Request{.UserId = 7, .Msg = "enterRoom", .Data = "room 5"}),
     .reply = Reply(audioroom::Response{.Data = "entered"}),
     .result = "entered", .failed = "", .log = "audioroom failed to call: ", .received = true},
};
INSTANTIATE_TEST_SUITE_P(SmallServices, StubTable, ::testing::ValuesIn(kSmallServiceRows), RowName);

const StubRow kGiftRows[] = {
    {.name = "GetGiftListString", .service = "giftservice", .method = "GetGiftListString",
     .call = Run([](Error* e) { return gs::GetGiftListString(7, e); }),
     .sent = Request(gs::Request{.UserId = 7}),
     .reply = Reply(gs::Response{.Data = "gifts"}),
     .result = "gifts", .failed = "", .log = "giftservice failed to call: "},
    {.name = "SendGift", .service = "giftservice", .method = "SendGift",
     .call = Run([](Error* e) { return gs::SendGift(7, 8, 100, e); }),
     .sent = Request(gs::Request{.UserId = 7, .GiftId = 100, .ToUserId = 8}),
     .reply = Reply(gs::Response{.Data = "sent", .IntValue = gs::SendGiftRet_OK}),
     .result = "1, sent", .failed = "0, server error", .log = "giftservice failed to call: "},
    {.name = "GetUnclaimedGifts", .service = "giftservice", .method = "GetUnclaimedGifts",
     .call = Run([](Error* e) { return gs::GetUnclaimedGifts(7, e); }),
     .sent = Request(gs::Request{.UserId = 7}),
     .reply = Reply(gs::Response{.UserGifts = std::vector{kGift}}),
     .result = kGiftsJson, .failed = "null", .log = "giftservice failed to call: "},
    {.name = "GetUnclaimedGiftsString", .service = "giftservice", .method = "GetUnclaimedGifts",
     .call = Run([](Error* e) { return gs::GetUnclaimedGiftsString(7, e); }),
     .sent = Request(gs::Request{.UserId = 7}),
     .reply = Reply(gs::Response{.UserGifts = std::vector{kGift}}),
     .result = kGiftsJson, .failed = "null", .log = "giftservice failed to call: "},
    {.name = "ClaimUserGift", .service = "giftservice", .method = "ClaimUserGift",
     .call = Run([](Error* e) { return gs::ClaimUserGift(7, 11, e); }),
     .sent = Request(gs::Request{.UserId = 7, .RID = 11}),
     .reply = Reply(gs::Response{.Data = "claimed"}),
     .result = "claimed", .failed = "", .log = "giftservice failed to call: "},
    {.name = "CancelChargeGift", .service = "giftservice", .method = "CancelChargeGift",
     .call = Run([](Error* e) { return gs::CancelChargeGift(7, 8, "pack.1", e); }),
     .sent = Request(gs::Request{.UserId = 7, .ToUserId = 8, .ProductId = "pack.1"}),
     .log = "giftservice failed to call: ", .oneway = true},
    {.name = "GetReceivedGiftRecord", .service = "giftservice", .method = "GetReceivedGiftRecord",
     .call = Run([](Error* e) { return gs::GetReceivedGiftRecord(7, e); }),
     .sent = Request(gs::Request{.UserId = 7}),
     .reply = Reply(gs::Response{.Data = "records"}),
     .result = "records", .failed = "", .log = "giftservice failed to call GetReceivedGiftRecord: "},
};
INSTANTIATE_TEST_SUITE_P(Gifts, StubTable, ::testing::ValuesIn(kGiftRows), RowName);

}  // namespace
}  // namespace tidedeck::micros::testing
