#pragma once
// The in-memory record of one connected player or robot, and its login view.
//
// One UserInfo per client session: the gate makes it with the connection index (the record
// starts cleared), fills it at login and clears it when the session ends. Every accessor takes
// the record's own reader/writer lock, so one call is atomic; a sequence of calls is not. The
// record's lock is always the last lock taken.
//
//   auto info = std::make_shared<user::UserInfo>(index);
//   info->SetUserId(42);
//   std::string view = codec::json::Marshal(info->GetUserInfo_Login(code, guest, 0, award, white, false));
//
// Lists are copied on the way in and out: a caller never shares a list with the record.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/user/badge_position.h"
#include "base/user/decoration.h"
#include "base/user/user_id_watcher.h"

namespace tidedeck::user {

// The public part of the login view; its fields lead the JSON object of UserInfo_Login.
struct UserInfo_Base {
  std::int64_t UserId = 0;
  std::int64_t Gold = 0;
  std::int64_t Vip = 0;
  std::string NickName;
  std::string FaceUrl;
  std::int64_t FaceId = 0;
  std::int64_t Sex = 0;
  std::string UserWords;
  std::int64_t Chip = 0;
  std::optional<std::vector<UserDecoration>> Decorations;  // null when none are worn
  std::int64_t Charm = 0;
  std::int64_t Level = 0;
  std::int64_t VipExpire = 0;
  std::optional<std::vector<BadgePosition>> Badges;  // null when none are worn
};
BOOST_DESCRIBE_STRUCT(UserInfo_Base, (), (UserId, Gold, Vip, NickName, FaceUrl, FaceId, Sex, UserWords, Chip,
                                          Decorations, Charm, Level, VipExpire, Badges))

// The login reply's record, sent to the player as JSON.
struct UserInfo_Login : UserInfo_Base {
  std::int64_t DovrixUid = 0;
  std::string DovrixFaceId;
  std::string DovrixName;
  std::int64_t DovrixGold = 0;
  std::int64_t BankAmount = 0;
  std::string Session;
  double PayAmount = 0;
  std::int64_t Code = 0;
  std::int64_t IsGuest = 0;
  std::int64_t TeacherId = 0;
  std::int64_t HigherUserID = 0;
  std::int64_t Grade = 0;
  std::int64_t ChipBank = 0;
  std::int64_t ChipSend = 0;
  std::int64_t Experience = 0;
  std::int64_t LoginAward = 0;
  std::int64_t IsWhite = 0;
  std::int64_t AutoLoginChip = 0;
  bool MailVipTip = false;
  bool IsRegister = false;
  std::string Currency;
  std::int64_t CurrencyIsModify = 0;
  std::int64_t VipPoint = 0;
};
BOOST_DESCRIBE_STRUCT(UserInfo_Login, (UserInfo_Base),
                      (DovrixUid, DovrixFaceId, DovrixName, DovrixGold, BankAmount, Session, PayAmount, Code,
                       IsGuest, TeacherId, HigherUserID, Grade, ChipBank, ChipSend, Experience, LoginAward,
                       IsWhite, AutoLoginChip, MailVipTip, IsRegister, Currency, CurrencyIsModify, VipPoint))

class UserInfo {
 public:
  // A cleared record for the connection index.
  explicit UserInfo(std::int32_t userIndex);
  ~UserInfo();
  UserInfo(const UserInfo&) = delete;
  UserInfo& operator=(const UserInfo&) = delete;

  // From now on every write of the user id (SetUserId, Clear) is reported to the watcher, as
  // long as it lives; the current value is reported at once.
  void WatchUserId(std::weak_ptr<UserIdWatcher> watcher);

  // Resets the session's values; the index, the address, the partner identity, the worn
  // decorations and badges, VIP points and expiry, partner and version ids, the table scores
  // and the charm stay until the next login overwrites them.
  void Clear();

  // The login view. Sets the guest flag exactly when guest is 1; "IsGuest" carries guest as given.
  UserInfo_Login GetUserInfo_Login(std::int64_t code, std::int64_t guest, std::int64_t chipSend,
                                   std::int64_t loginAward, std::int64_t isWhite, bool isRegister);

  std::int64_t GetUserId() const;
  void SetUserId(std::int64_t v);
  std::string GetUserIp() const;
  void SetUserIp(std::string v);
  std::int64_t GetUserStatus() const;
  void SetUserStatus(std::int64_t v);
  std::int64_t GetUserGold() const;
  void SetUserGold(std::int64_t v);
  std::int64_t GetUserBankamount() const;
  void SetUserBankamount(std::int64_t v);
  std::string GetUserSession() const;
  void SetUserSession(std::string v);
  std::string GetUserNickName() const;
  void SetUserNickName(std::string v);
  std::string GetUserFaceUrl() const;
  void SetUserFaceUrl(std::string v);
  std::int64_t GetUserFaceId() const;
  void SetUserFaceId(std::int64_t v);
  std::int64_t GetUserSex() const;
  void SetUserSex(std::int64_t v);
  double GetUserPayAmount() const;
  void SetUserPayAmount(double v);
  std::int64_t GetUserVipLevel() const;
  std::int64_t GetUserVipPoint() const;
  std::int64_t GetUserVipExpire() const;
  // Level, points and expiry together.
  void SetUserVipLevel(std::int64_t level, std::int64_t point, std::int64_t expire);
  std::int64_t GetUserTableId() const;
  void SetUserTableId(std::int64_t v);
  std::int64_t GetUserChairId() const;
  void SetUserChairId(std::int64_t v);
  std::int64_t GetUserLastTableId() const;
  void SetUserLastTableId(std::int64_t v);
  // Both seats; the last table becomes tableId unless it is -1.
  void SetTableChairId(std::int64_t tableId, std::int64_t chairId);
  std::int64_t GetAutoLoginChip() const;
  void SetAutoLoginChip(std::int64_t v);
  bool GetMailVipTip() const;
  void SetMailVipTip(bool v);
  std::string GetUserWords() const;
  void SetUserWords(std::string v);
  std::int64_t GetUserTeacher() const;
  void SetUserTeacher(std::int64_t v);
  std::int64_t GetHigherUserID() const;
  void SetHigherUserID(std::int64_t v);
  std::int64_t GetGrade() const;
  void SetGrade(std::int64_t v);
  std::int64_t GetChip() const;
  void SetChip(std::int64_t v);
  std::int64_t GetChipBank() const;
  void SetChipBank(std::int64_t v);
  std::int64_t GetUserLevel() const;
  void SetUserLevel(std::int64_t v);
  std::int64_t GetUserExperience() const;
  void SetUserExperience(std::int64_t v);
  std::string GetCurrency() const;
  void SetCurrency(std::string v);
  std::int64_t GetCurrencyIsModify() const;
  void SetCurrencyIsModify(std::int64_t v);
  std::string GetUTMSource() const;
  void SetUTMSource(std::string v);
  std::vector<UserDecoration> GetDecorations() const;
  void SetDecorations(std::vector<UserDecoration> v);
  std::vector<BadgePosition> GetBadges() const;
  void SetBadges(std::vector<BadgePosition> v);
  std::int64_t GetScore() const;
  void SetScore(std::int64_t v);
  std::int64_t GetBaseScore() const;
  void SetBaseScore(std::int64_t v);
  std::int64_t GetSetCount() const;
  void SetSetCount(std::int64_t v);
  std::int64_t GetPartnerId() const;
  void SetPartnerId(std::int64_t v);
  std::int64_t GetVersionCode() const;
  void SetVersionCode(std::int64_t v);
  std::int64_t GetUserCharm() const;
  void SetUserCharm(std::int64_t v);

  // isRobot is 1. Takes the lock for writing, as the flag tests always have.
  bool IsRobot();
  // A playing status: above 1 and not 5. Takes the lock for writing.
  bool IsPlayer();

  // These take no lock. The index never changes; the robot mark is set before the session is
  // published and the login time on the session's own task, so they are atomics only to keep
  // a concurrent Clear well defined.
  void SetRobot() { isRobot_.store(1, std::memory_order_relaxed); }
  std::int32_t GetUserIndex() const { return userIndex_; }
  std::int64_t GetLogonTime() const { return loginTime_.load(std::memory_order_relaxed); }
  void SetLogonTime(std::int64_t t) { loginTime_.store(t, std::memory_order_relaxed); }
  // The guest flag, read under the lock.
  bool IsGuest() const;

  // The player's identity on the partner voice-chat platform. Plain fields without accessor:
  // the logins write them on the session's own task before the login reply, and only that
  // task reads them (GetUserInfo_Login copies them under the lock). Clear keeps them.
  std::int64_t DovrixUid = 0;
  std::string DovrixFaceId;
  std::string DovrixName;
  std::int64_t DovrixGold = 0;

 private:
  template <class T>
  T Read(const T UserInfo::*field) const {
    std::shared_lock lock(mu_);
    return this->*field;
  }
  template <class T, class V>
  void Write(T UserInfo::*field, V&& v) {
    std::unique_lock lock(mu_);
    this->*field = std::forward<V>(v);
  }

  void ReportUserId() const;
  void ClearValues();

  mutable std::shared_mutex mu_;
  const std::int32_t userIndex_;
  std::weak_ptr<UserIdWatcher> watcher_;  // set before the record is shared
  std::int64_t userId_ = 0;
  std::int64_t gold_ = 0;
  std::int64_t bankamount_ = 0;
  std::string nickName_;
  std::string faceUrl_;
  std::int64_t faceId_ = 0;
  std::int64_t sex_ = 0;
  std::string session_;
  double payamount_ = 0;
  std::int64_t viplevel_ = 0;
  std::int64_t status_ = 0;
  std::int64_t tableId_ = -1;
  std::int64_t chairId_ = -1;
  std::string userIp_;
  std::string userWords_;
  std::atomic<std::int64_t> isRobot_{0};
  std::atomic<std::int64_t> loginTime_{0};
  std::int64_t teacherid_ = 0;
  std::int64_t higherUserID_ = 0;
  std::int64_t grade_ = 0;
  std::int64_t chip_ = 0;
  std::int64_t chipBank_ = 0;
  std::int64_t level_ = 0;
  std::int64_t experience_ = 0;
  std::int64_t autoLoginChip_ = 0;
  bool mailVipTip_ = false;
  std::int64_t lastTableId_ = -1;
  std::string currency_;
  std::int64_t currencyIsModify_ = 0;
  std::string utmSource_;
  bool isGuest_ = false;
  std::vector<UserDecoration> decorations_;
  std::vector<BadgePosition> badges_;
  std::int64_t score_ = 0;
  std::int64_t setCount_ = 0;
  std::int64_t baseScore_ = 0;
  std::int64_t vipPoint_ = 0;
  std::int64_t vipExpire_ = 0;
  std::int64_t partnerId_ = 0;
  std::int64_t versionCode_ = 0;
  std::int64_t charm_ = 0;
};

}  // namespace tidedeck::user
