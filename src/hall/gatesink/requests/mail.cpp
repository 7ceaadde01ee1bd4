// The mail requests: mail between players and the player's system mail, through the user
// services. Rows in the order of the mail table.

#include "hall/protocol/mail.h"

#include <string>
#include <utility>

#include "backend/micros/userservices/userservices.h"
#include "base/common/time.h"
#include "base/log/log.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace us = micros::userservices;

namespace {

// Both sendUserMail and getUserMails answer through this record, so a sender gets the same shape
// back as a reader, and a change to its fields reaches both requests.
void SendMailList(const user& u, const std::string& msg, const us::MailsResult& result) {
  protocol::MailList_resp resp;
  resp.SendImgCount = result.first;
  resp.Mails = result.second;
  ReplyJson(u, msg, resp);
}

// The items are handed over as the optional itself, so "no list" stays distinct from an empty list
// up to the JSON writer.
void SendMailUpdate(const user& u, const std::string& msg,
                    const std::pair<std::int64_t, std::optional<std::vector<protocol::ItemPack>>>& result) {
  protocol::MailUpdate_resp resp;
  resp.RetCode = result.first;
  resp.Items = result.second;
  ReplyJson(u, msg, resp);
}

// A failed send is still answered, but with the empty text and without a log line.
void SendSysMailSent(const user& u, const std::string& msg, bool sent) { u.WriteMsg(msg, sent ? "success" : ""); }

// Only code 1 counts as deleted. Any other, 0 or 2 alike, gets the debug line and the empty text;
// the code itself is neither logged nor sent.
void SendSysMailDeleted(const user& u, const std::string& msg, std::int64_t code) {
  if (code == 1) {
    u.WriteMsg(msg, "success");
    return;
  }
  log::Debug("user.delSysMail failed");
  u.WriteMsg(msg, "");
}

// A player's own system mail goes to the player: unread, dated now, without items, whatever
// the request says of them.
us::SysMail NewSysMail(protocol::SendSysMail_req q) {
  // Fields are copied one by one, so a field added to the request stays out of the mail until it
  // is copied here too.
  us::SysMail mail;
  mail.Title = std::move(q.Title);
  mail.Content = std::move(q.Content);
  mail.SourceName = std::move(q.SourceName);
  mail.Status = us::SysMail_Status_UnRead;
  mail.Crdate = common::GetTimeStamp();
  return mail;
}

}  // namespace

// Each row passes the session's user id as the acting player; request fields only pick a mail,
// fill it or set its status.
void RegisterMail(Routes& r) {
  r.Exact("sendUserMail", Decoded<protocol::SendUserMail_req>(
                              DecodeFailure("sendUserMail unmarshal fail %v", BadData::Level::kError),
                              [](user& u, protocol::SendUserMail_req q) {
                                return us::SendUserMail(u.getUserId(), std::move(q.Title), std::move(q.Content),
                                                        std::move(q.Img));
                              },
                              SendMailList));
  r.Exact("getUserMails",
          Decoded<protocol::GetUserMail_req>(
              DecodeFailure("getUserMails unmarshal fail %v", BadData::Level::kError),
              [](user& u, protocol::GetUserMail_req q) { return us::GetUserMails(u.getUserId(), q.MailId); },
              SendMailList));
  r.Exact("sendSysMail", Decoded<protocol::SendSysMail_req>(
                             DecodeFailure("user.sendSysMail unmarshal fail %v", BadData::Level::kError),
                             [](user& u, protocol::SendSysMail_req q) {
                               // The request is used up here: NewSysMail takes it by value and
                               // moves its texts on. The user id goes beside the mail because
                               // NewSysMail sets none in it.
                               return us::SendSysMail(u.getUserId(), NewSysMail(std::move(q)));
                             },
                             SendSysMailSent));
  // Plain hands no Data to the lambda, so the second argument is 0 for every client.
  r.Exact("getSysMails", Plain([](user& u) { return us::GetSysMails(u.getUserId(), 0); }, SendJson));
  r.Exact("updateSysMail", Decoded<protocol::UpdateSysMail_req>(
                               DecodeFailure("user.updateSysMail unmarshal fail %v", BadData::Level::kError),
                               [](user& u, protocol::UpdateSysMail_req q) {
                                 // The new status comes from the request; the service's code and
                                 // any items come back as the pair that SendMailUpdate takes
                                 // apart.
                                 return us::UpdateSysMail(u.getUserId(), q.SysMsgId, q.Status);
                               },
                               SendMailUpdate));
  r.Exact("delSysMail",
          Decoded<protocol::DelSysMail_req>(
              DecodeFailure("user.delSysMail unmarshal fail %v", BadData::Level::kError),
              [](user& u, protocol::DelSysMail_req q) { return us::DelSysMail(u.getUserId(), q.SysMsgId); },
              SendSysMailDeleted));
  // The answer is plain text, not the JSON record of updateSysMail, so a client cannot read the
  // two replies the same way.
  r.Exact("updateAllSysMail", Plain([](user& u) { return us::UpdateAllSysMail(u.getUserId()); }, SendText));
}

}  // namespace tidedeck::gatesink
