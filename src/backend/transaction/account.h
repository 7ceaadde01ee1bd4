/*
 * Declares the records and transaction objects for account requests. A caller makes an object with
 * its New function, fills the request member, awaits DoAction and reads the answer member, which
 * keeps its defaults wherever no row was read. The members are spelled In, IN, Out or OUT
 * depending on the type. The describe line after each record lists its fields for reflection, so a
 * field added to a record must be added there as well.
 */
#pragma once
// Account transactions: another player's public record, profile changes, social-account and
// phone binding, bank cards and withdrawal limits, share rewards, deletion and feedback.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/micros/item_inventory/item_pack.h"
#include "backend/transaction/trans_base.h"
#include "base/codec/record.h"

namespace tidedeck::transaction {

using ItemPack = micros::item_inventory::ItemPack;

// The body of the hall's game request.
struct GameRequestInfo {
  std::int64_t PartnerID = 0;
  std::int64_t VersionCode = 0;
  std::string GameName;
};
// The empty second argument is the list of base classes. The names in the third are what code
// walking the record sees, so renaming a field also changes its name in encoded data.
BOOST_DESCRIBE_STRUCT(GameRequestInfo, (), (PartnerID, VersionCode, GameName))

struct trans_getInfo_in {
  std::int64_t UserID = 0;
};
BOOST_DESCRIBE_STRUCT(trans_getInfo_in, (), (UserID))
struct trans_getInfo_out {
  // These fields are filled by position from the row, in the order declared here. UserID still at
  // 0 after DoAction means that no row was read into a fresh object.
  std::int64_t UserID = 0;
  std::string NickName;
  std::string ServerName;
  std::int64_t FaceID = 0;
};
BOOST_DESCRIBE_STRUCT(trans_getInfo_out, (), (UserID, NickName, ServerName, FaceID))
struct trans_getInfo : Trans_base {
  trans_getInfo_in In;
  trans_getInfo_out Out;
  // The queue defaults to an empty one, for callers that just await the transaction.
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
// DoAction's reader writes through a plain this, so the caller has to hold the returned pointer
// until the await is over.
inline std::shared_ptr<trans_getInfo> NewTransGetInfo() { return std::make_shared<trans_getInfo>(); }

struct changeFace_in {
  std::int64_t UserID = 0;
  // Sent along with the face, so a caller changing just the picture must still fill in the current
  // value; otherwise the default 0 goes to the procedure.
  std::int64_t Sex = 0;
  std::int64_t FaceID = 0;
  std::string FaceUrl;
};
BOOST_DESCRIBE_STRUCT(changeFace_in, (), (UserID, Sex, FaceID, FaceUrl))
struct changeFace_out {
  std::int64_t RetCode = 0;  // the procedure's return value
  // DoAction does not fill this; RetCode is all it takes from the procedure. A message for the
  // player has to be set by the caller.
  std::string ErrorMsg;
};
BOOST_DESCRIBE_STRUCT(changeFace_out, (), (RetCode, ErrorMsg))
struct changeFace : Trans_base {
  changeFace_in IN;
  changeFace_out Out;
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<changeFace> NewChangeFace() { return std::make_shared<changeFace>(); }

struct trans_changeNickName_in {
  std::int64_t UserID = 0;
  // Bound as a Unicode parameter of width 32, the same width that trans_bindFacebook and the
  // device login use for a nickname.
  std::string NewNickName;
};
BOOST_DESCRIBE_STRUCT(trans_changeNickName_in, (), (UserID, NewNickName))
struct trans_changeNickName_out {
  std::int64_t RetCode = 0;
  // Left as it is by DoAction, as in changeFace_out.
  std::string ErrorMsg;
};
BOOST_DESCRIBE_STRUCT(trans_changeNickName_out, (), (RetCode, ErrorMsg))
struct trans_changeNickName : Trans_base {
  trans_changeNickName_in In;
  trans_changeNickName_out Out;
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<trans_changeNickName> NewTransChangeNickName() {
  return std::make_shared<trans_changeNickName>();
}

struct changeSex_in {
  std::int64_t UserID = 0;
  std::int64_t Sex = 0;
};
BOOST_DESCRIBE_STRUCT(changeSex_in, (), (UserID, Sex))
struct changeSex_out {
  std::int64_t RetCode = 0;
  // Second column of the answer, after RetCode.
  std::int64_t FaceID = 0;
  std::string ErrorMsg;
};
BOOST_DESCRIBE_STRUCT(changeSex_out, (), (RetCode, FaceID, ErrorMsg))
struct changeSex : Trans_base {
  changeSex_in IN;
  changeSex_out Out;
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<changeSex> NewTransChangeSex() { return std::make_shared<changeSex>(); }

struct changeUserWord_in {
  std::int64_t UserID = 0;
  // Bound as a Unicode parameter of width 256.
  std::string UserWords;
};
BOOST_DESCRIBE_STRUCT(changeUserWord_in, (), (UserID, UserWords))
struct changeUserWord_out {
  std::int64_t RetCode = 0;
};
BOOST_DESCRIBE_STRUCT(changeUserWord_out, (), (RetCode))
struct changeUserWord : Trans_base {
  changeUserWord_in IN;
  // Spelled in capitals here, unlike the Out of the other transactions.
  changeUserWord_out OUT;
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<changeUserWord> NewChangeUserWord() { return std::make_shared<changeUserWord>(); }

// The records below do not report State.
struct trans_bindFacebook_in {
  std::int64_t UserID = 0;
  std::string OpenID;
  std::string NickName;
  std::string FaceUrl;
};
BOOST_DESCRIBE_STRUCT(trans_bindFacebook_in, (), (UserID, OpenID, NickName, FaceUrl))
struct trans_bindFacebook_out {
  // 1 is the success value that DoAction tests for; with any other code the fields below keep what
  // they held before.
  std::int64_t RetCode = 0;
  std::string NickName;
  // Set to 0 on success, so a value put here beforehand does not survive a binding that went
  // through.
  std::int64_t FaceId = 0;
  std::string FaceUrl;
  // Absent unless an award was added, which lets a reader of the answer tell no award from an
  // empty list.
  std::optional<std::vector<ItemPack>> Items;
};
BOOST_DESCRIBE_STRUCT(trans_bindFacebook_out, (), (RetCode, NickName, FaceId, FaceUrl, Items))
struct trans_bindFacebook : Trans_base {
  trans_bindFacebook_in In;
  trans_bindFacebook_out Out;
  // RetCode 1 also fills NickName and FaceUrl from In and appends the gold award (item 1).
  boost::asio::awaitable<void> DoAction();
};
inline std::shared_ptr<trans_bindFacebook> NewTransBindFacebook() { return std::make_shared<trans_bindFacebook>(); }

struct trans_bindTel_in {
  std::int64_t UserID = 0;
  std::string Tel;
  std::string SMSCode;  // not sent
};
// SMSCode is described with the rest, so it can arrive in a decoded request, but DoAction does not
// look at it. A caller that depends on the code has to compare it before awaiting DoAction.
BOOST_DESCRIBE_STRUCT(trans_bindTel_in, (), (UserID, Tel, SMSCode))
struct trans_bindTel_out {
  std::int64_t RetCode = 0;
  std::optional<std::vector<ItemPack>> Items;  // filled by the caller
};
BOOST_DESCRIBE_STRUCT(trans_bindTel_out, (), (RetCode, Items))
struct trans_bindTel : Trans_base {
  trans_bindTel_in In;
  trans_bindTel_out Out;
  boost::asio::awaitable<void> DoAction();
};
inline std::shared_ptr<trans_bindTel> NewTransBindTel() { return std::make_shared<trans_bindTel>(); }

struct trans_bindingInfo_in {
  std::int64_t UserID = 0;
};
BOOST_DESCRIBE_STRUCT(trans_bindingInfo_in, (), (UserID))
struct trans_bindingInfo_out {
  // Integers rather than bools, read as columns 0 and 1 in this order.
  std::int64_t IsFacebook = 0;
  std::int64_t IsTel = 0;
};
BOOST_DESCRIBE_STRUCT(trans_bindingInfo_out, (), (IsFacebook, IsTel))
struct trans_bindingInfo : Trans_base {
  trans_bindingInfo_in In;
  trans_bindingInfo_out Out;
  boost::asio::awaitable<void> DoAction();
};
inline std::shared_ptr<trans_bindingInfo> NewTransBindingInfo() { return std::make_shared<trans_bindingInfo>(); }

struct trans_existTel_in {
  // The sole search key, bound with width 32 just as trans_bindTel binds the number it stores.
  // Changing one width without the other could make the two disagree about long input.
  std::string Tel;
  std::int64_t CodeType = 0;  // not sent
};
BOOST_DESCRIBE_STRUCT(trans_existTel_in, (), (Tel, CodeType))
struct trans_existTel_out {
  std::int64_t RetCode = 0;  // 1: the number is already bound
};
BOOST_DESCRIBE_STRUCT(trans_existTel_out, (), (RetCode))
struct trans_existTel : Trans_base {
  trans_existTel_in In;
  trans_existTel_out Out;
  // Takes a queue, unlike the two binding transactions above, yet State stays untouched here too.
  // A completion handler should look at Out.RetCode and not at State.
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<trans_existTel> NewTransExistTel() { return std::make_shared<trans_existTel>(); }

struct feedback_in {
  std::string Email;
  // Sent as it stands, so a request that leaves it out passes 0 to the procedure.
  std::int64_t ToUserId = 0;
  std::string Msg;
  std::string IPAddress;
};
BOOST_DESCRIBE_STRUCT(feedback_in, (), (Email, ToUserId, Msg, IPAddress))
struct feedback_out {
  std::int64_t RetCode = 0;
};
BOOST_DESCRIBE_STRUCT(feedback_out, (), (RetCode))
struct feedback : Trans_base {
  feedback_in In;
  feedback_out Out;
  boost::asio::awaitable<void> DoAction();
};
inline std::shared_ptr<feedback> NewFeedback() { return std::make_shared<feedback>(); }

// One row of the card list. The reader in account.cpp names the six fields one by one, so their
// order here does not affect reading, but a new field needs a pointer there and a matching column.
struct bankInfo {
  std::string RealName;
  std::string BankCard;
  std::string BankName;
  std::string Mobile;
  std::string EMail;
  std::string Address;
};
BOOST_DESCRIBE_STRUCT(bankInfo, (), (RealName, BankCard, BankName, Mobile, EMail, Address))
struct bankInfoList_in {
  std::int64_t UserID = 0;
};
BOOST_DESCRIBE_STRUCT(bankInfoList_in, (), (UserID))
struct bankInfoList_out {
  std::optional<std::vector<bankInfo>> List;  // absent (JSON null) without cards
};
BOOST_DESCRIBE_STRUCT(bankInfoList_out, (), (List))
struct bankInfoList : Trans_base {
  bankInfoList_in In;
  // Out.List grows with each run, so use a new object for each request.
  bankInfoList_out Out;
  // One entry per row; a row that faults is not added.
  boost::asio::awaitable<void> DoAction();
};
inline std::shared_ptr<bankInfoList> NewBankInfoList() { return std::make_shared<bankInfoList>(); }

struct sarnepWithdrawInfo_in {
  std::int64_t UserID = 0;
};
BOOST_DESCRIBE_STRUCT(sarnepWithdrawInfo_in, (), (UserID))
struct sarnepWithdrawInfo_out {
  // Filled by position from a single row, in the order declared here. All seven stay 0 in a fresh
  // object when no row is read, so a caller cannot tell that case from real limits of 0 by these
  // fields alone.
  std::int64_t SurchargeRate = 0;
  std::int64_t StillFreeSurchargeTimes = 0;
  std::int64_t StillTotalAmount = 0;
  std::int64_t StillDailyNoAuditAmount = 0;
  std::int64_t StillDailyNoAuditTimes = 0;
  std::int64_t StillDailyMaxTimes = 0;
  std::int64_t MinWithdrawAmount = 0;
};
BOOST_DESCRIBE_STRUCT(sarnepWithdrawInfo_out, (),
                      (SurchargeRate, StillFreeSurchargeTimes, StillTotalAmount, StillDailyNoAuditAmount,
                       StillDailyNoAuditTimes, StillDailyMaxTimes, MinWithdrawAmount))
struct sarnepWithdrawInfo : Trans_base {
  sarnepWithdrawInfo_in In;
  sarnepWithdrawInfo_out Out;
  // Neither a queue nor State reports the end of this call; the await returning is the sign that
  // Out can be read.
  boost::asio::awaitable<void> DoAction();
};
inline std::shared_ptr<sarnepWithdrawInfo> NewSarnepWithdrawInfo() { return std::make_shared<sarnepWithdrawInfo>(); }

// How often the nickname was changed; -1 without a row, 0 after a fault.
boost::asio::awaitable<std::int64_t> ChangeNameTimes(std::int64_t user_id);
// True when the procedure answered 1.
boost::asio::awaitable<bool> DeleteAccount(std::int64_t user_id);
// The share award (reward 1: claim it, 0: only ask); empty without a row or award text.
boost::asio::awaitable<std::vector<ItemPack>> GetShareItems(std::int64_t user_id, std::int64_t reward);

}  // namespace tidedeck::transaction
