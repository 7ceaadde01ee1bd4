// The mail requests against the fake user services.

#include <string>
#include <vector>

#include "backend/micros/userservices/userservices.h"
#include "base/common/time.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace mail_test {

using handlertable::HandlerTable;
using handlertable::Row;
namespace us = micros::userservices;

// Passed as the service name by the Rpc, RpcDrops and NoRpc expectations below, so they all refer
// to one fake service.
constexpr const char* kSvc = "userservices";
using handlertable::kEmptyData;

// The code is not a status here: PlayerMail passes 2 and expects it back as "SendImgCount":2. An
// empty list passed in would still set UserMails, which differs from the unset list that is
// replied as null.
us::Response_mail Mails(std::int64_t code, std::vector<us::UserMail> mails) {
  us::Response_mail r;
  r.RetCode = code;
  r.UserMails = std::move(mails);
  return r;
}

// The values reappear one by one in PlayerMail's kList, so a change here needs the same change
// there. Content holds <, > and & to exercise the escaping.
us::UserMail Mail() {
  us::UserMail m;
  m.Id = 7;
  m.Title = "Hello";
  m.FromUserId = 101;
  m.ToUserId = 0;
  m.Content = "see <you> & soon";
  m.IsRead = true;
  m.Crdate = 1700000000;
  m.OpUserId = 9;
  m.OpUserName = "Support";
  return m;
}

// Adds nothing to HandlerTable; the name gives these tests their own suite. GoogleTest builds a
// new fixture object for each test.
class MailTable : public HandlerTable {};

// Both requests answer with the same reply shape, so one expected text serves the two successful
// rows. The keys title and mailid in the Data show that field names are matched without regard to
// case.
TEST_F(MailTable, PlayerMail) {
  // The mail list's keys in their order, byte for byte, with the process's HTML-safe escapes.
  const std::string kList =
      R"({"SendImgCount":2,"Mails":[{"Id":7,"Title":"Hello","FromUserId":101,"ToUserId":0,)"
      R"("Content":"see \u003cyou\u003e \u0026 soon","IsRead":true,"Crdate":1700000000,"OpUserId":9,)"
      R"("OpUserName":"Support"}]})";
  // An answer without mails and a dropped call give the same reply, SendImgCount 0 and Mails null;
  // in the getUserMails rows the "[D]mail failed to call" line marks the dropped one. Some
  // expected requests list just the fields that matter to their row, such as UserId alone although
  // the Data also carries MailId 3.
  Run({
      Row("sendUserMail", R"({"title":"Hello","Content":"body","Img":"a.png"})")
          .Rpc(kSvc, "SendUserMail", R"({"UserId":101,"Title":"Hello","Content":"body","Image":"a.png","MailId":0})",
               Mails(2, {Mail()}))
          .Replies(kList),
      Row("getUserMails", R"({"mailid":3})")
          .Rpc(kSvc, "GetUserMails", R"({"UserId":101,"MailId":3,"Title":""})", Mails(2, {Mail()}))
          .Replies(kList),
      Row("getUserMails", R"({"MailId":3})")
          .Rpc(kSvc, "GetUserMails", R"({"UserId":101})", us::Response_mail{})
          .Replies(R"({"SendImgCount":0,"Mails":null})"),
      Row("getUserMails", R"({"MailId":3})")
          .RpcDrops(kSvc, "GetUserMails", R"({"UserId":101})")
          .Replies(R"({"SendImgCount":0,"Mails":null})")
          .Logs("[D]mail failed to call"),
      Row("sendUserMail", "{}")
          .RpcDrops(kSvc, "SendUserMail", R"({"UserId":101})")
          .Replies(R"({"SendImgCount":0,"Mails":null})"),
  });
}

TEST_F(MailTable, SystemMail) {
  // Only Success is set, because sendSysMail goes by that flag: this answer gives "success", a
  // default one gives an empty reply.
  us::Response_mail sent;
  sent.Success = true;
  // A sender name with quotes and a backslash stays one JSON text on its way back.
  us::SysMail stored;
  stored.Id = 4;
  stored.Title = "Prize";
  // A real newline in memory; the expected reply is a raw string, so it shows the two characters
  // of the JSON escape instead.
  stored.Content = "Line 1\nLine 2";
  // Comes back as "Status":2 in the getSysMails reply.
  stored.Status = us::SysMail_Status_Gift;
  stored.SourceName = R"(Ann "the Boss" \ Lee)";
  stored.Crdate = 1700000100;
  // Day 0 does not appear in the expected reply, while the Day 7 of the item in updated does.
  stored.Tools = std::vector<us::ItemPack>{{.ItemId = 1, .Count = 5, .Day = 0}};
  us::Response_mail listed;
  listed.SysMails = std::vector<us::SysMail>{stored};
  us::Response_mail updated;
  updated.RetCode = 1;
  updated.Items = std::vector<us::ItemPack>{{.ItemId = 3, .Count = 1, .Day = 7}};
  us::Response_mail deleted;
  // delSysMail goes by RetCode, not Success: 1 gives "success", while the 2 in refused gives an
  // empty reply and the failure line.
  deleted.RetCode = 1;
  us::Response_mail refused;
  refused.RetCode = 2;
  // Sets three plain fields and leaves the optional ones unset, so the reply to updateAllSysMail
  // has to show every unset one as null.
  us::Response_mail all;
  all.Data = "done";
  all.Success = true;
  all.RetCode = 1;

  // Written by the first row's Before hook and read by its Then hook. Both capture it by
  // reference, so it must be declared outside the row and outlive Run.
  std::int64_t before = 0;
  Run({
      // The request's Status, Crdate and Tools are read and dropped: an unread mail without
      // items, dated now, to the player.
      Row("sendSysMail", R"({"Title":"Hi","Content":"text","Status":2,"SourceName":"Ann \"the Boss\" Lee","Crdate":5,)"
                         R"("Tools":[{"ItemId":1,"Count":100}]})")
          .Before([&](HandlerTable&) { before = common::GetTimeStamp(); })
          .Rpc(kSvc, "SendSysMail", R"({"UserId":101,"MailId":0,"Title":""})", sent)
          .Replies("success")
          .Then([&](HandlerTable& t) {
            // The row's own expectation covers just the outer fields UserId, MailId and Title. The
            // mail itself is nested in SysMailOne, so it is decoded from the recorded call,
            // filtered by method first so that only SendSysMail requests are decoded as such.
            for (const auto& call : t.host().Calls()) {
              if (call.method != "SendSysMail") continue;
              const auto req = call.Decode<us::Request_mail>();
              // Leaves the lambda when the mail is absent, so the next line never dereferences an
              // empty optional.
              ASSERT_TRUE(req.SysMailOne.has_value());
              const us::SysMail& mail = *req.SysMailOne;
              EXPECT_EQ(mail.Id, 0);
              EXPECT_EQ(mail.Title, "Hi");
              EXPECT_EQ(mail.Content, "text");
              EXPECT_EQ(mail.SourceName, R"(Ann "the Boss" Lee)");
              // The Data asked for Status 2, so this fails if the player's value is passed on.
              EXPECT_EQ(mail.Status, us::SysMail_Status_UnRead);
              // The Data named 100 of item 1; the field must be absent, not merely an empty list.
              EXPECT_FALSE(mail.Tools.has_value());
              // Together with the next check this brackets the send time. The Crdate 5 from the
              // Data would fall below before and fail.
              EXPECT_GE(mail.Crdate, before);
              EXPECT_LE(mail.Crdate, common::GetTimeStamp());
            }
          }),
      Row("sendSysMail", R"({"Title":"Hi"})")
          .Rpc(kSvc, "SendSysMail", R"({"UserId":101})", us::Response_mail{})
          .Replies(""),
      Row("sendSysMail", R"({"Title":"Hi"})").RpcDrops(kSvc, "SendSysMail", R"({"UserId":101})").Replies(""),

      Row("getSysMails", "")
          .Rpc(kSvc, "GetSysMails", R"({"UserId":101,"MailId":0})", listed)
          .Replies(R"([{"Id":4,"Title":"Prize","Content":"Line 1\nLine 2","Status":2,)"
                   R"("SourceName":"Ann \"the Boss\" \\ Lee","Crdate":1700000100,"Tools":[{"ItemId":1,"Count":5}]}])"),
      Row("getSysMails", "").RpcDrops(kSvc, "GetSysMails", R"({"UserId":101})").Replies("null"),

      Row("updateSysMail", R"({"SysMsgId":4,"Status":2})")
          .Rpc(kSvc, "UpdateSysMail", R"({"UserId":101,"MailId":4,"Status":2})", updated)
          .Replies(R"({"RetCode":1,"Items":[{"ItemId":3,"Count":1,"Day":7}]})"),
      Row("updateSysMail", R"({"SysMsgId":4,"Status":1})")
          .RpcDrops(kSvc, "UpdateSysMail", R"({"MailId":4})")
          .Replies(R"({"RetCode":0,"Items":null})"),

      Row("delSysMail", R"({"SysMsgId":4})")
          .Rpc(kSvc, "DelSysMail", R"({"UserId":101,"MailId":4})", deleted)
          .Replies("success")
          .LogsNothingWith("user.delSysMail failed"),
      Row("delSysMail", R"({"SysMsgId":4})")
          .Rpc(kSvc, "DelSysMail", R"({"MailId":4})", refused)
          .Replies("")
          .Logs("[D]user.delSysMail failed"),
      Row("delSysMail", R"({"SysMsgId":4})")
          .RpcDrops(kSvc, "DelSysMail", R"({"MailId":4})")
          .Replies("")
          .Logs("[D]user.delSysMail failed"),

      // The whole reply as the service's JSON text; all zero after a failed call.
      Row("updateAllSysMail", "")
          .Rpc(kSvc, "UpdateAllSysMail", R"({"UserId":101})", all)
          .Replies(R"({"Data":"done","Success":true,"RetCode":1,"UserMails":null,"SysMails":null,)"
                   R"("SysMailOne":null,"Items":null})"),
      Row("updateAllSysMail", "")
          .RpcDrops(kSvc, "UpdateAllSysMail", R"({"UserId":101})")
          .Replies(R"({"Data":"","Success":false,"RetCode":0,"UserMails":null,"SysMails":null,)"
                   R"("SysMailOne":null,"Items":null})"),
  });
}

// Data that does not decode: an error line with the decoder's error, replied as it stands, and
// no call.
TEST_F(MailTable, UndecodableRequests) {
  // One row of the table: the player's request name, the service method that must stay uncalled,
  // and the start of the error text.
  struct Case {
    const char* msg;
    const char* method;
    // Ends in a space, because the decoder's error is appended directly. The two player-mail
    // prefixes have no "user." in front, the other three do.
    const char* line;
  };
  // getSysMails and updateAllSysMail are left out because they take no Data: SystemMail sends them
  // an empty one and expects the call to go through.
  const Case cases[] = {
      {"sendUserMail", "SendUserMail", "sendUserMail unmarshal fail "},
      {"getUserMails", "GetUserMails", "getUserMails unmarshal fail "},
      {"sendSysMail", "SendSysMail", "user.sendSysMail unmarshal fail "},
      {"updateSysMail", "UpdateSysMail", "user.updateSysMail unmarshal fail "},
      {"delSysMail", "DelSysMail", "user.delSysMail unmarshal fail "},
  };
  std::vector<Row> rows;
  for (const auto& c : cases) {
    // The same text serves twice: as the whole reply and, behind "[E]", as the log line.
    const std::string text = std::string(c.line) + kEmptyData;
    rows.push_back(Row(c.msg, "").NoRpc(kSvc, c.method).Replies(text).Logs("[E]" + text));
  }
  // A field of the wrong type names the field, not the Data.
  rows.push_back(Row("delSysMail", R"({"SysMsgId":"seven"})")
                     .NoRpc(kSvc, "DelSysMail")
                     .Replies("user.delSysMail unmarshal fail json: cannot unmarshal string into Go struct field "
                              "DelSysMail_req.SysMsgId of type int")
                     .LogsNothingWith("seven"));
  Run(rows);
}

}  // namespace mail_test
}  // namespace tidedeck::gatesink
