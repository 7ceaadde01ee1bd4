#pragma once
// Client request and reply records of the mail requests (mail between players and system
// mail). JSON keys are the field names; requests are read without regard to case.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "backend/micros/userservices/userservices.h"
#include "base/codec/record.h"

namespace tidedeck::protocol {

using micros::item_inventory::ItemPack;

struct SendUserMail_req {
  std::string Title;
  std::string Content;
  std::string Img;
};
BOOST_DESCRIBE_STRUCT(SendUserMail_req, (), (Title, Content, Img))

struct GetUserMail_req {
  std::int64_t MailId = 0;
};
BOOST_DESCRIBE_STRUCT(GetUserMail_req, (), (MailId))

// Status, Crdate and Tools are read but a player's system mail is always sent unread, dated
// now and without items.
struct SendSysMail_req {
  std::string Title;
  std::string Content;
  std::int64_t Status = 0;
  std::string SourceName;
  std::int64_t Crdate = 0;
  std::optional<std::vector<ItemPack>> Tools;
};
BOOST_DESCRIBE_STRUCT(SendSysMail_req, (), (Title, Content, Status, SourceName, Crdate, Tools))

struct UpdateSysMail_req {
  std::int64_t SysMsgId = 0;
  std::int64_t Status = 0;
};
BOOST_DESCRIBE_STRUCT(UpdateSysMail_req, (), (SysMsgId, Status))

struct DelSysMail_req {
  std::int64_t SysMsgId = 0;
};
BOOST_DESCRIBE_STRUCT(DelSysMail_req, (), (SysMsgId))

// The answer of "sendUserMail" and "getUserMails".
struct MailList_resp {
  std::int64_t SendImgCount = 0;
  std::optional<std::vector<micros::userservices::UserMail>> Mails;
};
BOOST_DESCRIBE_STRUCT(MailList_resp, (), (SendImgCount, Mails))

// The answer of "updateSysMail": the service's code and the items the mail granted.
struct MailUpdate_resp {
  std::int64_t RetCode = 0;
  std::optional<std::vector<ItemPack>> Items;
};
BOOST_DESCRIBE_STRUCT(MailUpdate_resp, (), (RetCode, Items))

}  // namespace tidedeck::protocol
