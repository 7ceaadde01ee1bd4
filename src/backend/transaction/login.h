/*
 * Declares the records and transactions for logging in players and robots. The caller fills the
 * request member, awaits DoAction and checks State before using Out. Two answer records are
 * decoded from JSON objects and depend on their described field names; the others are filled by
 * column position in login.cpp. On a trans_login object DoAction comes first, because UTMInsert
 * takes the user id from Out.
 */
#pragma once
// Login transactions: the password check, the device login with its partner-coin update and
// attribution record, the reload of the player's own record, and the robot accounts.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "backend/transaction/trans_base.h"
#include "base/codec/record.h"

namespace tidedeck::transaction {

// Password check ("WS_AllUser_CheckLogin", answered as JSON).
struct checkUserPassword_in {
  std::int64_t UserID = 0;
  // Sent as @EPassword with width 64, in the form the caller supplies; DoAction does not transform
  // it.
  std::string Password;
  // Neither this nor Version is passed to the procedure.
  std::int64_t PartnerId = 0;
  std::int64_t Version = 0;
};
BOOST_DESCRIBE_STRUCT(checkUserPassword_in, (), (UserID, Password, PartnerId, Version))

struct checkUserPassword_out {
  // DoAction does not look at this code: State can be true with any value here, since it just says
  // that an answer was decoded. Callers have to check both.
  std::int64_t RetCode = 0;
  std::int64_t Amount = 0;
  std::int64_t Bank = 0;
  std::string NickName;
  std::int64_t FaceID = 0;
  std::string FaceUrl;
  std::int64_t VipLevel = 0;
  std::int64_t Sex = 0;
  std::string UserWords;
  std::int64_t Code = 0;
  std::int64_t IsGuest = 0;
  // Spelled TeacherID here but TeacherId in the other two player records. The spelling is part of
  // the described name, so aligning them would change which JSON key is matched.
  std::int64_t TeacherID = 0;
  std::int64_t HigherUserID = 0;
  std::int64_t Grade = 0;
  std::int64_t ChipAmount = 0;
  std::int64_t ChipBank = 0;
  std::string Currency;
  std::int64_t CurrencyIsModify = 0;
  std::string UTMSource;
  std::int64_t Charm = 0;
};
BOOST_DESCRIBE_STRUCT(checkUserPassword_out, (),
                      (RetCode, Amount, Bank, NickName, FaceID, FaceUrl, VipLevel, Sex, UserWords, Code, IsGuest,
                       TeacherID, HigherUserID, Grade, ChipAmount, ChipBank, Currency, CurrencyIsModify, UTMSource,
                       Charm))

struct checkUserPassword : Trans_base {
  // Spelled IN here, while the other transactions in this header use In.
  checkUserPassword_in IN;
  checkUserPassword_out Out;
  // State true and Out the first answer object; false when the answer is no JSON list or empty.
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<checkUserPassword> NewCheckUserPassword() { return std::make_shared<checkUserPassword>(); }

// Device login ("WS_AllUser_LoginByIMei").
struct trans_login_in {
  std::string IMei;
  std::string NickName;
  std::int64_t PartnerID = 0;
  std::int64_t Version = 0;
  std::string IpAddress;
  // Not sent by the device login; Out.FaceUrl comes from the answer row.
  std::string FaceUrl;
  std::string Deviceid;
  std::string DeviceName;
  // Pairs in query string form, such as "utm_source=a&utm_medium=b". UTMInsert splits it, and an
  // empty string makes that method return at once without storing a record.
  std::string Referrer;
  std::string MessageToken;
  // This and the fields after it are not read by the methods of trans_login. The coin amount
  // reaches the procedure as DoAction's coin argument, so setting DovrixGold alone has no effect
  // on the login.
  std::int64_t DovrixUid = 0;
  std::string DovrixFaceId;
  std::string DovrixName;
  std::int64_t DovrixGold = 0;
  std::int64_t PlatType = 0;
};
BOOST_DESCRIBE_STRUCT(trans_login_in, (),
                      (IMei, NickName, PartnerID, Version, IpAddress, FaceUrl, Deviceid, DeviceName, Referrer,
                       MessageToken, DovrixUid, DovrixFaceId, DovrixName, DovrixGold, PlatType))

struct trans_login_out {
  std::int64_t RetCode = 0;
  std::string ErrorMsg;
  std::int64_t UserID = 0;
  std::string NickName;
  std::int64_t FaceID = 0;
  std::string FaceUrl;
  // Read from the answer row, so encoding or logging the whole record would expose it.
  std::string Password;
  std::int64_t Money = 0;
  std::int64_t Bank = 0;
  // A double, unlike the integer amounts around it, so it can hold fractions.
  double PayAmount = 0;
  std::int64_t Sex = 0;
  std::int64_t VipLevel = 0;
  std::string ForbidTime;
  std::string SectionToken;
  std::string UserWords;
  std::int64_t Code = 0;
  std::int64_t IsGuest = 0;
  std::int64_t TeacherId = 0;
  std::int64_t HigherUserID = 0;
  std::int64_t Grade = 0;
  std::int64_t Chip = 0;
  std::int64_t ChipBank = 0;
  std::int64_t ChipSend = 0;
  std::int64_t AutoLoginChip = 0;
  bool IsReturn = false;
  bool IsRegister = false;
  std::string Currency;
  std::int64_t CurrencyIsModify = 0;
  std::string UTMSource;
  // Stays 0 in a fresh record when the answer row has just 27 columns.
  std::int64_t Charm = 0;
};
BOOST_DESCRIBE_STRUCT(trans_login_out, (),
                      (RetCode, ErrorMsg, UserID, NickName, FaceID, FaceUrl, Password, Money, Bank, PayAmount, Sex,
                       VipLevel, ForbidTime, SectionToken, UserWords, Code, IsGuest, TeacherId, HigherUserID, Grade,
                       Chip, ChipBank, ChipSend, AutoLoginChip, IsReturn, IsRegister, Currency, CurrencyIsModify,
                       UTMSource, Charm))

struct trans_login : Trans_base {
  trans_login_in In;
  // UTMInsert reads UserID from here. Called before a successful DoAction, it would store the
  // attribution under user 0.
  trans_login_out Out;
  // The device login; coin is the session's partner coins. ErrorMsg and SectionToken stay as they are.
  boost::asio::awaitable<void> DoAction(CompletionQueue queue, std::int64_t coin);
  // Overwrites the account's money with amount.
  boost::asio::awaitable<void> ChangeCoin(std::int64_t amount, std::int64_t user_id);
  // Stores the attribution of In.Referrer for Out.UserID; gives (source, content).
  boost::asio::awaitable<std::pair<std::string, std::string>> UTMInsert();
};
// The methods use this object across awaits, so keep the pointer until they have finished.
inline std::shared_ptr<trans_login> NewTransLogin() { return std::make_shared<trans_login>(); }

// Reload of the player's own record ("WS_AllUser_GetMyInfo", answered as JSON). Only UserID is used.
struct trans_getMyInfo_in {
  std::int64_t DovrixUid = 0;
  std::string DovrixFaceId;
  std::string DovrixName;
  std::int64_t DovrixGold = 0;
  // The key of the reload. The result lands in Out and does not update a trans_login object held
  // by the caller.
  std::int64_t UserID = 0;
};
BOOST_DESCRIBE_STRUCT(trans_getMyInfo_in, (), (DovrixUid, DovrixFaceId, DovrixName, DovrixGold, UserID))

struct trans_getMyInfo_out {
  std::int64_t UserID = 0;
  std::string NickName;
  std::string ServerName;
  std::int64_t FaceID = 0;
  std::string FaceUrl;
  std::int64_t Sex = 0;
  std::int64_t Amount = 0;
  std::int64_t Bank = 0;
  // The reason why the answer text is blanked before it is logged. A new secret field would need
  // the same care.
  std::string EPassword;
  std::int64_t PartnerID = 0;
  double PayMoney = 0;
  std::int64_t VipLevel = 0;
  std::string UserWords;
  std::int64_t Code = 0;
  std::int64_t IsGuest = 0;
  std::int64_t TeacherId = 0;
  std::int64_t HigherUserID = 0;
  std::int64_t Grade = 0;
  std::int64_t ChipAmount = 0;
  std::int64_t ChipBank = 0;
  std::string Currency;
  std::int64_t CurrencyIsModify = 0;
  std::string UTMSource;
  std::int64_t Charm = 0;
};
BOOST_DESCRIBE_STRUCT(trans_getMyInfo_out, (),
                      (UserID, NickName, ServerName, FaceID, FaceUrl, Sex, Amount, Bank, EPassword, PartnerID, PayMoney,
                       VipLevel, UserWords, Code, IsGuest, TeacherId, HigherUserID, Grade, ChipAmount, ChipBank,
                       Currency, CurrencyIsModify, UTMSource, Charm))

struct trans_getMyInfo : Trans_base {
  trans_getMyInfo_in In;
  // Replaced as a whole on success and left alone on failure, so a reused object can still show
  // the previous player's data while State is false.
  trans_getMyInfo_out Out;
  // The queue is not used.
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<trans_getMyInfo> NewTransGetMyInfo() { return std::make_shared<trans_getMyInfo>(); }

// Robot accounts ("prGS_MachineUserLogin", "prGS_MachineUserLogout").
struct trans_robot_login_in {
  std::int64_t GameID = 0;
  std::string ServerName;
  // Both limits are sent as 64-bit values, with no check here that the maximum is not below the
  // minimum.
  std::int64_t MaxBeans = 0;
  std::int64_t MinBeans = 0;
  bool IsChip = false;  // not sent
};
BOOST_DESCRIBE_STRUCT(trans_robot_login_in, (), (GameID, ServerName, MaxBeans, MinBeans, IsChip))

struct trans_robot_login_out {
  // Comes back from the procedure; it is the id to put into trans_robot_logout_in when this robot
  // leaves. The value held before the call is sent along as the start value of the output
  // parameter.
  std::int64_t UserID = 0;
  std::string Password;
  std::int64_t Levels1 = 0;
  std::int64_t Levels2 = 0;
  std::int64_t Levels3 = 0;
};
BOOST_DESCRIBE_STRUCT(trans_robot_login_out, (), (UserID, Password, Levels1, Levels2, Levels3))

struct trans_robot_login : Trans_base {
  trans_robot_login_in In;
  trans_robot_login_out Out;
  // State turns on the row being read, so check it before using the id and password.
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<trans_robot_login> NewTransRobotLogin() { return std::make_shared<trans_robot_login>(); }

struct trans_robot_logout_in {
  std::int64_t GameID = 0;
  std::string ServerName;
  // Must be set by the caller; the default 0 would be sent as it is.
  std::int64_t UserID = 0;
};
BOOST_DESCRIBE_STRUCT(trans_robot_logout_in, (), (GameID, ServerName, UserID))

struct trans_robot_logout : Trans_base {
  // There is no answer record, so State is the sole result.
  trans_robot_logout_in In;
  // State: the call went through.
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<trans_robot_logout> NewTransRobotLogout() { return std::make_shared<trans_robot_logout>(); }

}  // namespace tidedeck::transaction
