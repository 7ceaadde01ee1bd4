/*
 * Holds one session's user values behind a reader/writer lock and builds the login reply from
 * them. Plain getters and setters go through Read and Write, which lock for the one field; methods
 * that touch several fields take the lock once themselves. A change of the user id has a second
 * step: the value is written, the lock is released, and then ReportUserId tells the watcher, which
 * may read the record back. The watcher is held weakly, so the record neither keeps it alive nor
 * needs it to exist.
 */
#include "base/user/user_info.h"

#include <utility>

namespace tidedeck::user {

namespace {

// The view's lists: null when none are worn.
template <class T>
std::optional<std::vector<T>> ViewList(const std::vector<T>& list) {
  // An empty optional and an empty list are different values in the reply, so an empty list must
  // not be passed through as it is.
  if (list.empty()) return std::nullopt;
  return list;
}

}  // namespace

// Clear runs here before a watcher can be set, so its report finds watcher_ empty and goes
// nowhere.
UserInfo::UserInfo(std::int32_t userIndex) : userIndex_(userIndex) { Clear(); }

// Passes just the index, as the record is past use by then. The locked pointer keeps the watcher
// alive until the call returns; a watcher that has already gone is skipped.
UserInfo::~UserInfo() {
  if (auto w = watcher_.lock()) w->UserRecordGone(userIndex_);
}

// Writes watcher_ without the lock, so it must not run alongside calls that report the id. The
// report at the end covers an id that was set earlier; without it the watcher would hear nothing
// until the next write. A second call replaces the first watcher without telling it.
void UserInfo::WatchUserId(std::weak_ptr<UserIdWatcher> watcher) {
  watcher_ = std::move(watcher);
  ReportUserId();
}

// Must be called with mu_ not held: the watcher may call GetUserId, which takes the lock, and one
// thread cannot lock a std::shared_mutex twice. The watcher gets the record rather than the value,
// so when two writes overlap it reads whichever id is current by then.
void UserInfo::ReportUserId() const {
  if (auto w = watcher_.lock()) w->UserIdChanged(*this);
}

// Write drops the lock on return, which is what lets the report follow. A report is made even when
// the new id equals the old one, so the watcher has to accept repeats.
void UserInfo::SetUserId(std::int64_t v) {
  Write(&UserInfo::userId_, v);
  ReportUserId();
}

// The report comes after the reset, so a watcher that reads the record back finds user id 0 unless
// another write came in between.
void UserInfo::Clear() {
  ClearValues();
  ReportUserId();
}

// Separate from Clear so that the lock ends with this function, before the report. A new field
// needs a line here unless it is meant to outlive the session.
void UserInfo::ClearValues() {
  std::unique_lock lock(mu_);
  userId_ = 0;
  gold_ = 0;
  bankamount_ = 0;
  nickName_.clear();
  faceUrl_.clear();
  faceId_ = 0;
  sex_ = 0;
  session_.clear();
  payamount_ = 0;
  viplevel_ = 0;
  status_ = 0;
  // -1 is the value SetTableChairId tests for as no table; 0 would count as a table there.
  tableId_ = -1;
  chairId_ = -1;
  userWords_.clear();
  // SetRobot and SetLogonTime skip the lock, so they can run in the middle of this reset;
  // whichever store comes last decides the value that stays.
  isRobot_.store(0, std::memory_order_relaxed);
  loginTime_.store(0, std::memory_order_relaxed);
  teacherid_ = 0;
  higherUserID_ = 0;
  grade_ = 0;
  chip_ = 0;
  chipBank_ = 0;
  level_ = 0;
  experience_ = 0;
  autoLoginChip_ = 0;
  mailVipTip_ = false;
  lastTableId_ = -1;
  currency_.clear();
  currencyIsModify_ = 0;
  utmSource_.clear();
  isGuest_ = false;
}

UserInfo_Login UserInfo::GetUserInfo_Login(std::int64_t code, std::int64_t guest, std::int64_t chipSend,
                                           std::int64_t loginAward, std::int64_t isWhite, bool isRegister) {
  // Exclusive although the work is mostly reading, because the next line writes isGuest_. One lock
  // over the whole copy keeps the reply's VIP level, points and expiry from the same update. The
  // getters must not be called from here, as they would lock mu_ again.
  std::unique_lock lock(mu_);
  // A guest value of 2 makes the flag false, even if an earlier login set it, while the reply
  // still carries 2.
  isGuest_ = guest == 1;
  UserInfo_Login v;
  v.UserId = userId_;
  v.Gold = gold_;
  v.Vip = viplevel_;
  v.NickName = nickName_;
  v.FaceUrl = faceUrl_;
  v.FaceId = faceId_;
  v.Sex = sex_;
  v.UserWords = userWords_;
  v.Chip = chip_;
  v.Decorations = ViewList(decorations_);
  v.Charm = charm_;
  v.Level = level_;
  v.VipExpire = vipExpire_;
  v.Badges = ViewList(badges_);
  v.DovrixUid = DovrixUid;
  v.DovrixFaceId = DovrixFaceId;
  v.DovrixName = DovrixName;
  v.DovrixGold = DovrixGold;
  v.BankAmount = bankamount_;
  v.Session = session_;
  v.PayAmount = payamount_;
  v.Code = code;
  v.IsGuest = guest;
  v.TeacherId = teacherid_;
  v.HigherUserID = higherUserID_;
  v.Grade = grade_;
  v.ChipBank = chipBank_;
  v.ChipSend = chipSend;
  v.Experience = experience_;
  v.LoginAward = loginAward;
  v.IsWhite = isWhite;
  v.AutoLoginChip = autoLoginChip_;
  v.MailVipTip = mailVipTip_;
  v.IsRegister = isRegister;
  v.Currency = currency_;
  v.CurrencyIsModify = currencyIsModify_;
  v.VipPoint = vipPoint_;
  return v;
}

// One lock for the three, so a login view never pairs a new level with an old expiry. Reading them
// back through their getters takes three locks, and an update can fall in between.
void UserInfo::SetUserVipLevel(std::int64_t level, std::int64_t point, std::int64_t expire) {
  std::unique_lock lock(mu_);
  viplevel_ = level;
  vipPoint_ = point;
  vipExpire_ = expire;
}

// After (7, 2) and then (-1, -1) the seat is empty but lastTableId_ is still 7, so
// GetUserLastTableId names the table that was left.
void UserInfo::SetTableChairId(std::int64_t tableId, std::int64_t chairId) {
  std::unique_lock lock(mu_);
  tableId_ = tableId;
  chairId_ = chairId;
  if (tableId != -1) lastTableId_ = tableId;
}

// SetRobot stores without the lock, so it is the atomic load, not the lock, that makes this read
// well defined.
bool UserInfo::IsRobot() {
  std::unique_lock lock(mu_);
  return isRobot_.load(std::memory_order_relaxed) == 1;
}

// Statuses 2, 3, 4 and 6 upward pass; 0, 1 and 5 do not, so a record just cleared, with status 0,
// is not a player.
bool UserInfo::IsPlayer() {
  std::unique_lock lock(mu_);
  return status_ > 1 && status_ != 5;
}

bool UserInfo::IsGuest() const { return Read(&UserInfo::isGuest_); }

// From here on each accessor locks for its own read or write only. Two tasks that each read gold
// 100 and store 110 leave 110, not 120, so callers must serialize a get followed by a set.
std::int64_t UserInfo::GetUserId() const { return Read(&UserInfo::userId_); }
std::string UserInfo::GetUserIp() const { return Read(&UserInfo::userIp_); }
// Text and lists are taken by value and moved in, so a caller's copy is made before the lock is
// taken and the time under it stays short.
void UserInfo::SetUserIp(std::string v) { Write(&UserInfo::userIp_, std::move(v)); }
std::int64_t UserInfo::GetUserStatus() const { return Read(&UserInfo::status_); }
void UserInfo::SetUserStatus(std::int64_t v) { Write(&UserInfo::status_, v); }
std::int64_t UserInfo::GetUserGold() const { return Read(&UserInfo::gold_); }
void UserInfo::SetUserGold(std::int64_t v) { Write(&UserInfo::gold_, v); }
std::int64_t UserInfo::GetUserBankamount() const { return Read(&UserInfo::bankamount_); }
void UserInfo::SetUserBankamount(std::int64_t v) { Write(&UserInfo::bankamount_, v); }
std::string UserInfo::GetUserSession() const { return Read(&UserInfo::session_); }
void UserInfo::SetUserSession(std::string v) { Write(&UserInfo::session_, std::move(v)); }
std::string UserInfo::GetUserNickName() const { return Read(&UserInfo::nickName_); }
void UserInfo::SetUserNickName(std::string v) { Write(&UserInfo::nickName_, std::move(v)); }
std::string UserInfo::GetUserFaceUrl() const { return Read(&UserInfo::faceUrl_); }
void UserInfo::SetUserFaceUrl(std::string v) { Write(&UserInfo::faceUrl_, std::move(v)); }
std::int64_t UserInfo::GetUserFaceId() const { return Read(&UserInfo::faceId_); }
void UserInfo::SetUserFaceId(std::int64_t v) { Write(&UserInfo::faceId_, v); }
std::int64_t UserInfo::GetUserSex() const { return Read(&UserInfo::sex_); }
void UserInfo::SetUserSex(std::int64_t v) { Write(&UserInfo::sex_, v); }
double UserInfo::GetUserPayAmount() const { return Read(&UserInfo::payamount_); }
void UserInfo::SetUserPayAmount(double v) { Write(&UserInfo::payamount_, v); }
std::int64_t UserInfo::GetUserVipLevel() const { return Read(&UserInfo::viplevel_); }
std::int64_t UserInfo::GetUserVipPoint() const { return Read(&UserInfo::vipPoint_); }
std::int64_t UserInfo::GetUserVipExpire() const { return Read(&UserInfo::vipExpire_); }
std::int64_t UserInfo::GetUserTableId() const { return Read(&UserInfo::tableId_); }
// Sets the table alone: unlike SetTableChairId it leaves lastTableId_ as it was.
void UserInfo::SetUserTableId(std::int64_t v) { Write(&UserInfo::tableId_, v); }
std::int64_t UserInfo::GetUserChairId() const { return Read(&UserInfo::chairId_); }
void UserInfo::SetUserChairId(std::int64_t v) { Write(&UserInfo::chairId_, v); }
std::int64_t UserInfo::GetUserLastTableId() const { return Read(&UserInfo::lastTableId_); }
void UserInfo::SetUserLastTableId(std::int64_t v) { Write(&UserInfo::lastTableId_, v); }
std::int64_t UserInfo::GetAutoLoginChip() const { return Read(&UserInfo::autoLoginChip_); }
void UserInfo::SetAutoLoginChip(std::int64_t v) { Write(&UserInfo::autoLoginChip_, v); }
bool UserInfo::GetMailVipTip() const { return Read(&UserInfo::mailVipTip_); }
void UserInfo::SetMailVipTip(bool v) { Write(&UserInfo::mailVipTip_, v); }
std::string UserInfo::GetUserWords() const { return Read(&UserInfo::userWords_); }
void UserInfo::SetUserWords(std::string v) { Write(&UserInfo::userWords_, std::move(v)); }
std::int64_t UserInfo::GetUserTeacher() const { return Read(&UserInfo::teacherid_); }
void UserInfo::SetUserTeacher(std::int64_t v) { Write(&UserInfo::teacherid_, v); }
std::int64_t UserInfo::GetHigherUserID() const { return Read(&UserInfo::higherUserID_); }
void UserInfo::SetHigherUserID(std::int64_t v) { Write(&UserInfo::higherUserID_, v); }
std::int64_t UserInfo::GetGrade() const { return Read(&UserInfo::grade_); }
void UserInfo::SetGrade(std::int64_t v) { Write(&UserInfo::grade_, v); }
std::int64_t UserInfo::GetChip() const { return Read(&UserInfo::chip_); }
void UserInfo::SetChip(std::int64_t v) { Write(&UserInfo::chip_, v); }
std::int64_t UserInfo::GetChipBank() const { return Read(&UserInfo::chipBank_); }
void UserInfo::SetChipBank(std::int64_t v) { Write(&UserInfo::chipBank_, v); }
std::int64_t UserInfo::GetUserLevel() const { return Read(&UserInfo::level_); }
void UserInfo::SetUserLevel(std::int64_t v) { Write(&UserInfo::level_, v); }
std::int64_t UserInfo::GetUserExperience() const { return Read(&UserInfo::experience_); }
void UserInfo::SetUserExperience(std::int64_t v) { Write(&UserInfo::experience_, v); }
std::string UserInfo::GetCurrency() const { return Read(&UserInfo::currency_); }
void UserInfo::SetCurrency(std::string v) { Write(&UserInfo::currency_, std::move(v)); }
std::int64_t UserInfo::GetCurrencyIsModify() const { return Read(&UserInfo::currencyIsModify_); }
void UserInfo::SetCurrencyIsModify(std::int64_t v) { Write(&UserInfo::currencyIsModify_, v); }
std::string UserInfo::GetUTMSource() const { return Read(&UserInfo::utmSource_); }
void UserInfo::SetUTMSource(std::string v) { Write(&UserInfo::utmSource_, std::move(v)); }
// The copy is made while the shared lock is held, so a SetDecorations on another thread cannot
// change the list halfway through.
std::vector<UserDecoration> UserInfo::GetDecorations() const { return Read(&UserInfo::decorations_); }
void UserInfo::SetDecorations(std::vector<UserDecoration> v) { Write(&UserInfo::decorations_, std::move(v)); }
std::vector<BadgePosition> UserInfo::GetBadges() const { return Read(&UserInfo::badges_); }
void UserInfo::SetBadges(std::vector<BadgePosition> v) { Write(&UserInfo::badges_, std::move(v)); }
std::int64_t UserInfo::GetScore() const { return Read(&UserInfo::score_); }
void UserInfo::SetScore(std::int64_t v) { Write(&UserInfo::score_, v); }
std::int64_t UserInfo::GetBaseScore() const { return Read(&UserInfo::baseScore_); }
void UserInfo::SetBaseScore(std::int64_t v) { Write(&UserInfo::baseScore_, v); }
std::int64_t UserInfo::GetSetCount() const { return Read(&UserInfo::setCount_); }
void UserInfo::SetSetCount(std::int64_t v) { Write(&UserInfo::setCount_, v); }
std::int64_t UserInfo::GetPartnerId() const { return Read(&UserInfo::partnerId_); }
void UserInfo::SetPartnerId(std::int64_t v) { Write(&UserInfo::partnerId_, v); }
std::int64_t UserInfo::GetVersionCode() const { return Read(&UserInfo::versionCode_); }
void UserInfo::SetVersionCode(std::int64_t v) { Write(&UserInfo::versionCode_, v); }
std::int64_t UserInfo::GetUserCharm() const { return Read(&UserInfo::charm_); }
void UserInfo::SetUserCharm(std::int64_t v) { Write(&UserInfo::charm_, v); }

}  // namespace tidedeck::user
