/*
 * Runs the login transactions in two styles. The password check and the reload of the player's
 * record fetch JSON text, decode it as a list and keep the first entry, while the device and robot
 * logins go through detail::Transact and read columns by position. State tells the caller whether
 * Out was filled by this run. UTMInsert stores its record under Out.UserID, so it has to follow a
 * device login that set that field. Answers that can hold a password are withheld or blanked
 * before logging.
 */
#include "backend/transaction/login.h"

#include <vector>

#include "backend/transaction/shape.h"
#include "base/codec/json.h"
#include "base/codec/secrets.h"
#include "base/utils/frames.h"

namespace tidedeck::transaction {

namespace {
// Go's strings.Split: "" gives one empty part.
std::vector<std::string> Split(std::string_view s, char sep) {
  // Empty parts are kept, so the result has one part more than there are separators: "a=b" gives
  // two, "a=" gives "a" and an empty part, and "a=b=c" gives three. UTMInsert relies on these
  // counts.
  std::vector<std::string> parts;
  for (;;) {
    auto at = s.find(sep);
    // When no separator is left, at is npos and substr takes the whole rest, so the last part
    // needs no case of its own.
    parts.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    // After a trailing separator this leaves an empty view, which the next turn adds as an empty
    // part.
    s.remove_prefix(at + 1);
  }
}
}  // namespace

// Each transaction hands its row reader or its guarded work, a lambda, to an awaited call, and so
// keeps it in its frame (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN

asio::awaitable<void> checkUserPassword::DoAction(CompletionQueue queue) {
  // The work captures by reference and is awaited on the spot, so this object and the parameters
  // outlive it. Its co_return leaves just the lambda, and the queue call after the guard is still
  // reached.
  co_await detail::Guard(detail::kRecover, [&]() -> asio::awaitable<void> {
    auto st = sql::Proc("WS_AllUser_CheckLogin",
                        {sql::Int("@UserID", IN.UserID), sql::VarChar("@EPassword", 64, IN.Password)});
    // Keeps a failed call apart from an answer that does not decode; the two are logged
    // differently.
    Error call_error;
    std::string text = co_await detail::Center().ExecSqlJson(st.GenSql(), &call_error);
    std::vector<checkUserPassword_out> list;
    // Cleared before the checks, so each early exit below reports failure even when the object was
    // used before.
    State = false;
    if (call_error) {
      // No answer came (the database engine is down or unreachable): nothing to decode.
      log::Release("checkUserPassword.transaction call failed %v", call_error);
      co_return;
    }
    // The answer must be a JSON list. "[]" decodes without error and is caught by the next check.
    if (Error err = codec::json::Unmarshal(text, list)) {
      log::Release("checkUserPassword.transaction load json unmarshal err %v", err);
      log::Release("%s", "");  // the answer of a password check stays out of the log
      co_return;
    }
    if (list.empty()) {
      log::Release("checkUserPassword.transaction row count == 0");
      co_return;
    }
    // Entries after the first are ignored. State turns true after Out is filled, so true means
    // that Out belongs to this run.
    Out = std::move(list.front());
    State = true;
  });
  // The queue may be empty, which is its default. It receives a raw pointer, so the owner has to
  // keep the object alive for as long as the receiver uses it.
  if (queue) queue(this);
}

asio::awaitable<void> trans_login::DoAction(CompletionQueue queue, std::int64_t coin) {
  // The partner coins come from the coin argument, not from In.DovrixGold. In.FaceUrl and
  // In.Referrer are not sent either; the referrer is left to UTMInsert.
  auto st = sql::Proc("WS_AllUser_LoginByIMei", {
                                                    sql::VarChar("@IMei", 64, In.IMei),
                                                    sql::NVarChar("@NickName", 32, In.NickName),
                                                    sql::Int("@PartnerID", In.PartnerID),
                                                    sql::Int("@Version", In.Version),
                                                    sql::VarChar("@IPAddress", 32, In.IpAddress),
                                                    sql::VarChar("@deviceid", 64, In.Deviceid),
                                                    sql::NVarChar("@DeviceName", 32, In.DeviceName),
                                                    sql::Int("@DovrixAmount", coin),
                                                });
  // The columns come in their own order, not the record's; Charm only in rows of 28.
  co_await detail::Transact(*this, &queue, StateRule::kAfterRead, detail::kRecover, std::move(st),
                            [this](const Columns& c) {
                              // These 27 pointers take columns 0 to 26. Bank, for example, is
                              // column 10, though the record declares it right after Money.
                              c.Read({&Out.RetCode,      &Out.UserID,
                                      &Out.NickName,     &Out.FaceID,
                                      &Out.FaceUrl,      &Out.Password,
                                      &Out.Money,        &Out.PayAmount,
                                      &Out.VipLevel,     &Out.ForbidTime,
                                      &Out.Bank,         &Out.Sex,
                                      &Out.UserWords,    &Out.Code,
                                      &Out.IsGuest,      &Out.TeacherId,
                                      &Out.HigherUserID, &Out.Grade,
                                      &Out.Chip,         &Out.ChipBank,
                                      &Out.ChipSend,     &Out.AutoLoginChip,
                                      &Out.IsReturn,     &Out.IsRegister,
                                      &Out.Currency,     &Out.CurrencyIsModify,
                                      &Out.UTMSource});
                              // Index 27 exists just in rows of at least 28 columns. A row of 27
                              // skips this line and Charm keeps its value.
                              if (c.size() > 27) Out.Charm = c.Integer(27);
                            });
}

asio::awaitable<void> trans_login::ChangeCoin(std::int64_t amount, std::int64_t user_id) {
  // Works on the two arguments alone and touches neither Out nor State. The answer of the
  // statement is dropped, so the caller is not told whether a row was changed.
  co_await detail::Guard(detail::kRecover, [&]() -> asio::awaitable<void> {
    // The one statement that is no procedure call; both values are integers.
    co_await detail::Center().ExecSqlJson("update Money set Amount=" + std::to_string(amount) +
                                          "where  UserId=" + std::to_string(user_id));
  });
}

asio::awaitable<std::pair<std::string, std::string>> trans_login::UTMInsert() {
  // Without this exit, Split would give one empty part, which would be logged as invalid, and a
  // blank record would still be stored.
  if (In.Referrer.empty()) co_return std::pair<std::string, std::string>{};
  std::string source, medium, term, content, campaign;
  // Pairs are applied in order and later ones overwrite earlier ones: "gclid=x&utm_source=y" ends
  // with source y and content x, the reverse order with source GoogleAd and content x.
  for (const std::string& item : Split(In.Referrer, '&')) {
    std::vector<std::string> kv = Split(item, '=');
    // Exactly one '=' is required. "utm_term=" passes with an empty value, while "flag" and
    // "a=b=c" are logged and skipped without stopping the rest.
    if (kv.size() != 2) {
      log::Release("loginByIMei.UTMInsert userId=%d keys=%s is invalid", Out.UserID, item);
      continue;
    }
    // References into kv, good until the end of this turn. Values are used as they stand, with no
    // URL decoding here.
    const std::string& key = kv[0];
    const std::string& value = kv[1];
    if (key == "utm_source") {
      source = value;
    } else if (key == "utm_medium") {
      medium = value;
    } else if (key == "utm_term") {
      term = value;
    } else if (key == "utm_content") {
      content = value;
    } else if (key == "utm_campaign") {
      campaign = value;
    } else if (key == "gclid") {
      // A Google click id brings no source name, so a fixed one is stored and the id itself
      // becomes the content.
      source = "GoogleAd";
      content = value;
    } else if (key == "adjust_external_click_id") {
      content = value;
      std::vector<std::string> parts = Split(value, '_');
      // The part before the first '_' is added to the source: "abc_123" gives "Adjust_abc", and
      // "abc" alone gives "Adjust". The content keeps the whole value in both cases.
      source = parts.size() > 1 ? gofmt::Sprintf("%s_%s", "Adjust", parts[0]) : "Adjust";
    } else {
      log::Release("loginByIMei.UTMInsert userId=%d [%s]=[%s] not exist", Out.UserID, key, value);
      // An unknown key still counts as attribution: "ref=friend" gives source "ref" and content
      // "friend", unless a later pair replaces them.
      source = key;
      content = value;
    }
  }
  // Reached even when each pair was skipped; the record then has empty fields.
  auto st = sql::Proc("WS_UTM_Insert", {
                                           sql::Int("@UserID", Out.UserID),
                                           sql::NVarChar("@Source", 128, source),
                                           sql::NVarChar("@Medium", 128, medium),
                                           sql::NVarChar("@Term", 128, term),
                                           sql::NVarChar("@Content", 256, content),
                                           sql::NVarChar("@Campaign", 128, campaign),
                                       });
  // No reader is passed because no row is needed. The outcome is not examined, so the caller gets
  // the parsed pair whether or not the record was stored.
  co_await detail::Query(std::move(st), detail::kRecoverErr, nullptr);
  co_return std::pair{std::move(source), std::move(content)};
}

asio::awaitable<void> trans_getMyInfo::DoAction(CompletionQueue) {
  // Cleared before the call. There is no guard here as in checkUserPassword, so an exception from
  // the call reaches the awaiting caller, with State already false.
  State = false;
  auto st = sql::Proc("WS_AllUser_GetMyInfo", {sql::Int("@UserID", In.UserID)});
  std::string text = co_await detail::Center().ExecSqlJson(st.GenSql());
  // Empty text is sorted out before decoding, so a missing answer is a debug note and not a
  // decoding failure.
  if (text.empty()) {
    log::Debug("trans_getMyInfo.DoAction failed data == null");
    co_return;
  }
  std::vector<trans_getMyInfo_out> list;
  Error err = codec::json::Unmarshal(text, list);
  if (err || list.empty()) {
    // The record includes EPassword, so the text passes through BlankSecrets before it is logged.
    log::Release("trans_getMyInfo.DoAction Unmarshal failed err = %v,data = %s", err, codec::json::BlankSecrets(text));
    co_return;
  }
  Out = std::move(list.front());
  State = true;
}

asio::awaitable<void> trans_robot_login::DoAction(CompletionQueue queue) {
  // The output parameters start from the current values in Out and come back as columns in the
  // same order. The two bean limits are bound as BigInt, so they may exceed 2147483647, the top of
  // a 32-bit integer.
  auto st = sql::Proc("prGS_MachineUserLogin", {
                                                   sql::Int("@intGameID", In.GameID),
                                                   sql::NVarChar("@chvServerName", 128, In.ServerName),
                                                   sql::BigInt("@intMaxBeans", In.MaxBeans),
                                                   sql::BigInt("@intMinBeans", In.MinBeans),
                                                   sql::Output(sql::Int("@intUserID", Out.UserID)),
                                                   sql::Output(sql::VarChar("@chvPwd", 32, Out.Password)),
                                                   sql::Output(sql::Int("@intLevels1", Out.Levels1)),
                                                   sql::Output(sql::Int("@intLevels2", Out.Levels2)),
                                                   sql::Output(sql::Int("@intLevels3", Out.Levels3)),
                                               });
  co_await detail::Transact(*this, &queue, StateRule::kAfterRead, detail::kRecover, std::move(st),
                            [this](const Columns& c) {
                              // Must list the fields in the order of the output parameters above.
                              c.Read({&Out.UserID, &Out.Password, &Out.Levels1, &Out.Levels2, &Out.Levels3});
                            });
}

asio::awaitable<void> trans_robot_logout::DoAction(CompletionQueue queue) {
  auto st = sql::Proc("prGS_MachineUserLogout", {
                                                    sql::Int("@intGameID", In.GameID),
                                                    sql::NVarChar("@chvServerName", 128, In.ServerName),
                                                    sql::Int("@intUserID", In.UserID),
                                                });
  // No row is expected, hence no reader, and State follows the call itself rather than a read.
  co_await detail::Transact(*this, &queue, StateRule::kAfterCall, detail::kRecover, std::move(st), nullptr);
}

TIDEDECK_LOCAL_FRAMES_END

}  // namespace tidedeck::transaction
