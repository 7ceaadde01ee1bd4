// The local platform's mailboxes on "userservices": the player's letters to the service desk and
// the system mails, held in memory per player. Each player starts with a letter from the desk
// and two system mails, one of them carrying gold, which opening it for its gift pays.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "backend/micros/userservices/userservices.h"
#include "base/common/time.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace us = micros::userservices;

// Item id used for gold in the welcome gift's item pack; the pack reaches Grant through Update
// when the mail is opened for its gift.
constexpr std::int64_t kGoldItem = 1;

// Public methods take mu_ and then call Open or Find, which expect it held. std::mutex is not
// recursive, so a public method must not call another one. Reads return copies, so no reference
// into a box outlives the lock.
class Mailboxes {
 public:
  // The player's letters with an id above after, and how many of them carry an image.
  std::pair<std::int64_t, std::vector<us::UserMail>> Letters(std::int64_t user_id, std::int64_t after) {
    std::lock_guard lk(mu_);
    Box& box = Open(user_id);
    std::vector<us::UserMail> out;
    // Ids start at 1, so an after of 0 selects every letter. The comparison is strict: passing the
    // id of the newest letter gives an empty list.
    for (const auto& m : box.letters)
      if (m.Id > after) out.push_back(m);
    // The image count is the running total for the whole box, whatever after is.
    return {box.images, out};
  }

  void Write(std::int64_t user_id, const std::string& title, const std::string& content, bool image) {
    std::lock_guard lk(mu_);
    // Opening the box before taking an id puts the starting mail first: for the very first player
    // the desk letter and system mails get 1, 2 and 3, and this letter gets 4.
    Box& box = Open(user_id);
    box.letters.push_back(us::UserMail{.Id = next_++,
                                       .Title = title,
                                       .FromUserId = user_id,
                                       .ToUserId = 0,
                                       .Content = content,
                                       .Crdate = common::GetTimeStamp()});
    if (image) ++box.images;
  }

  void Send(std::int64_t user_id, us::SysMail mail) {
    std::lock_guard lk(mu_);
    // Any id the caller set is replaced, so ids stay unique across letters and mails.
    mail.Id = next_++;
    Open(user_id).mails.push_back(std::move(mail));
  }

  std::vector<us::SysMail> Mails(std::int64_t user_id) {
    std::lock_guard lk(mu_);
    std::vector<us::SysMail> out;
    // Deleted mails stay in the vector with status Del and are filtered out here and in Find.
    for (const auto& m : Open(user_id).mails)
      if (m.Status != us::SysMail_Status_Del) out.push_back(m);
    return out;
  }

  // Sets a mail's status; the items of a mail opened for its gift the first time. Code 0: no
  // such mail.
  std::pair<std::int64_t, std::optional<std::vector<us::ItemPack>>> Update(std::int64_t user_id, std::int64_t id,
                                                                           std::int64_t status) {
    std::lock_guard lk(mu_);
    us::SysMail* mail = Find(user_id, id);
    // The range test relies on UnRead being the lowest status value and Del the highest. A refused
    // update changes nothing and yields no items.
    if (!mail || status < us::SysMail_Status_UnRead || status > us::SysMail_Status_Del) return {0, std::nullopt};
    std::optional<std::vector<us::ItemPack>> items;
    // The old status must be compared before it is overwritten below; afterwards it would already
    // equal Gift and no items would ever be returned.
    if (status == us::SysMail_Status_Gift && mail->Status != us::SysMail_Status_Gift) items = mail->Tools;
    mail->Status = status;
    return {1, std::move(items)};
  }

  void ReadAll(std::int64_t user_id) {
    std::lock_guard lk(mu_);
    // Only unread mails change. One already at Gift keeps that status, so a further Gift request
    // for it still returns no items.
    for (auto& m : Open(user_id).mails)
      if (m.Status == us::SysMail_Status_UnRead) m.Status = us::SysMail_Status_Read;
  }

  bool Delete(std::int64_t user_id, std::int64_t id) {
    std::lock_guard lk(mu_);
    us::SysMail* mail = Find(user_id, id);
    if (!mail) return false;
    // Marking instead of erasing is enough because Find skips Del: a second delete of the same id
    // returns false.
    mail->Status = us::SysMail_Status_Del;
    return true;
  }

 private:
  struct Box {
    std::vector<us::UserMail> letters;
    std::int64_t images = 0;
    std::vector<us::SysMail> mails;
  };

  // The caller must hold mu_. Any first access, even a read, creates and fills the box;
  // try_emplace reports fresh only once per player, so the starting mail is never added twice. The
  // returned reference survives later insertions because std::map does not move its nodes.
  Box& Open(std::int64_t user_id) {
    auto [it, fresh] = boxes_.try_emplace(user_id);
    if (fresh) {
      const std::int64_t now = common::GetTimeStamp();
      it->second.letters.push_back(us::UserMail{.Id = next_++,
                                                .Title = "Welcome",
                                                .FromUserId = 0,
                                                .ToUserId = user_id,
                                                .Content = "Write to us here any time.",
                                                .Crdate = now,
                                                .OpUserId = 1,
                                                .OpUserName = "Service desk"});
      it->second.mails.push_back(
          us::SysMail{.Id = next_++,
                      .Title = "Welcome gift",
                      .Content = "10000 gold to start with.",
                      .Status = us::SysMail_Status_UnRead,
                      .SourceName = "Tidedeck",
                      .Crdate = now,
                      .Tools = std::vector<us::ItemPack>{{.ItemId = kGoldItem, .Count = 10000}}});
      it->second.mails.push_back(us::SysMail{.Id = next_++,
                                             .Title = "Maintenance",
                                             .Content = "The tables close for an hour on Monday at 03:00.",
                                             .Status = us::SysMail_Status_UnRead,
                                             .SourceName = "Tidedeck",
                                             .Crdate = now});
    }
    return it->second;
  }

  // The pointer leads into the mails vector, so it is good only while mu_ is held and nothing is
  // appended to that box.
  us::SysMail* Find(std::int64_t user_id, std::int64_t id) {
    auto& mails = Open(user_id).mails;
    auto it = std::find_if(mails.begin(), mails.end(),
                           [&](const us::SysMail& m) { return m.Id == id && m.Status != us::SysMail_Status_Del; });
    return it == mails.end() ? nullptr : &*it;
  }

  std::mutex mu_;
  std::map<std::int64_t, Box> boxes_;
  // One counter serves letters and system mails of all players, so an id is never reused between
  // boxes.
  std::int64_t next_ = 1;
};

}  // namespace

void ServeMail(Backends& b) {
  auto& h = b.harness;
  const std::string svc = us::kService;
  h.Register(svc);
  // Each handler that uses the mailboxes captures this pointer by value, which keeps the one
  // shared instance alive after ServeMail returns.
  auto boxes = std::make_shared<Mailboxes>();
  using Req = us::Request_mail;
  using Rep = us::Response_mail;
  On<Req, Rep>(h, svc, "SendUserMail", [boxes](const Req& q, Rep& p) {
    boxes->Write(q.UserId, q.Title, q.Content, !q.Image.empty());
    // The reply holds the whole correspondence, the new letter included, and RetCode carries the
    // image count, so 0 there is not a failure.
    std::tie(p.RetCode, p.UserMails) = boxes->Letters(q.UserId, 0);
    return Error();
  });
  On<Req, Rep>(h, svc, "GetUserMails", [boxes](const Req& q, Rep& p) {
    // MailId is the lower bound here, so a client can ask for just the letters newer than the last
    // one it has.
    std::tie(p.RetCode, p.UserMails) = boxes->Letters(q.UserId, q.MailId);
    return Error();
  });
  On<Req, Rep>(h, svc, "SendSysMail", [boxes](const Req& q, Rep& p) {
    // A request without a mail leaves the reply untouched and is not reported as an error.
    if (!q.SysMailOne) return Error();
    boxes->Send(q.UserId, *q.SysMailOne);
    p.Success = true;
    return Error();
  });
  On<Req, Rep>(h, svc, "GetSysMails", [boxes](const Req& q, Rep& p) {
    p.SysMails = boxes->Mails(q.UserId);
    p.Success = true;
    return Error();
  });
  // A mail opened for its gift pays its items the first time.
  On<Req, Rep>(h, svc, "UpdateSysMail", [boxes, &ledger = b.ledger](const Req& q, Rep& p) {
    // Update has released the mailbox lock by the time Grant runs, so the ledger is not called
    // while mu_ is held.
    std::tie(p.RetCode, p.Items) = boxes->Update(q.UserId, q.MailId, q.Status);
    p.Success = p.RetCode == 1;
    if (p.Items) Grant(ledger, q.UserId, *p.Items, "mail gift");
    return Error();
  });
  On<Req, Rep>(h, svc, "DelSysMail", [boxes](const Req& q, Rep& p) {
    p.RetCode = boxes->Delete(q.UserId, q.MailId) ? 1 : 0;
    p.Success = p.RetCode == 1;
    return Error();
  });
  On<Req, Rep>(h, svc, "UpdateAllSysMail", [boxes](const Req& q, Rep& p) {
    boxes->ReadAll(q.UserId);
    p.Success = true;
    p.RetCode = 1;
    return Error();
  });
}

}  // namespace tidedeck::devplatform
