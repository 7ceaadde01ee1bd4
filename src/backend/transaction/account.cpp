/*
 * Runs the account transactions as stored procedure calls: each DoAction binds fields of its
 * request record to named parameters, hands the statement to detail::Transact and fills the answer
 * record on the same object from the result row. The free functions at the end use detail::Query
 * instead and return their value directly. Row readers capture this, or locals by reference, so
 * the transaction object must live until the awaited call ends. Columns are read by position, so
 * each reader has to keep the order of its procedure's result.
 */
#include "backend/transaction/account.h"

#include "backend/transaction/shape.h"
#include "base/codec/json.h"
#include "base/utils/frames.h"

namespace tidedeck::transaction {

// Each transaction hands its row reader, a lambda, to an awaited call, and so keeps it in its
// frame (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN

asio::awaitable<void> trans_getInfo::DoAction(CompletionQueue queue) {
  auto st = sql::Proc("WS_AllUser_GetInfo", {sql::Int("@UserID", In.UserID)});
  co_await detail::Transact(*this, &queue, StateRule::kAfterRead, detail::kRecover, std::move(st),
                            [this](const Columns& c) {
                              // The first column goes to UserID and the fourth to FaceID.
                              // Reordering this list without the procedure would put values into
                              // the wrong fields.
                              c.Read({&Out.UserID, &Out.NickName, &Out.ServerName, &Out.FaceID});
                            });
}

asio::awaitable<void> changeFace::DoAction(CompletionQueue queue) {
  // The last argument asks for the procedure's return value, which then arrives as the first
  // column. trans_changeNickName gets its code through an output parameter instead, so the two
  // statements are not interchangeable.
  auto st = sql::Proc("WS_AllUser_ChangeFace",
                      {sql::Int("@UserID", IN.UserID), sql::Int("@Sex", IN.Sex), sql::Int("@FaceID", IN.FaceID),
                       sql::VarChar("@FaceUrl", 1024, IN.FaceUrl)},
                      /*return_value=*/true);
  co_await detail::Transact(*this, &queue, StateRule::kAfterRead, detail::kRecover, std::move(st),
                            [this](const Columns& c) { c.Read({&Out.RetCode}); });
}

asio::awaitable<void> trans_changeNickName::DoAction(CompletionQueue queue) {
  // @RetCode is an output parameter that starts at 0, and the reader takes it back as the first
  // column.
  auto st = sql::Proc("WS_AllUser_ChangeNickName",
                      {sql::Int("@UserID", In.UserID), sql::NVarChar("@NickName", 32, In.NewNickName),
                       sql::Output(sql::Int("@RetCode", 0))});
  co_await detail::Transact(*this, &queue, StateRule::kAfterRead, detail::kRecover, std::move(st),
                            [this](const Columns& c) { c.Read({&Out.RetCode}); });
}

asio::awaitable<void> changeSex::DoAction(CompletionQueue queue) {
  auto st = sql::Proc("WS_AllUser_ChangeSex", {sql::Int("@UserID", IN.UserID), sql::Int("@Sex", IN.Sex)});
  co_await detail::Transact(*this, &queue, StateRule::kAfterRead, detail::kRecover, std::move(st),
                            [this](const Columns& c) {
                              // The row carries a face id beside the code, so a caller can refresh
                              // both from one answer. Without a row both fields keep their former
                              // values.
                              c.Read({&Out.RetCode, &Out.FaceID});
                            });
}

asio::awaitable<void> changeUserWord::DoAction(CompletionQueue queue) {
  auto st = sql::Proc("WS_AllUser_ChangeUserWord",
                      {sql::Int("@UserID", IN.UserID), sql::NVarChar("@UserWords", 256, IN.UserWords),
                       sql::Output(sql::Int("@RetCode", 0))});
  co_await detail::Transact(*this, &queue, StateRule::kAfterRead, detail::kRecover, std::move(st),
                            [this](const Columns& c) { c.Read({&OUT.RetCode}); });
}

asio::awaitable<void> trans_bindFacebook::DoAction() {
  auto st = sql::Proc("WS_UserFacebook_Bind",
                      {sql::Int("@UserID", In.UserID), sql::VarChar("@OpenID", 64, In.OpenID),
                       sql::NVarChar("@NickName", 32, In.NickName), sql::VarChar("@FaceUrl", 1024, In.FaceUrl)});
  co_await detail::Transact(*this, nullptr, StateRule::kUntouched, detail::kRecoverErr, std::move(st),
                            [this](const Columns& c) {
                              // The code is read first because it decides whether the rest counts.
                              // With any value but 1 the reader returns before touching column 1,
                              // and the name, the face and Items stay as they were.
                              Out.RetCode = c.Integer(0);
                              if (Out.RetCode != 1) return;
                              // Name and picture are echoed from the request, not read from the
                              // row.
                              Out.NickName = In.NickName;
                              Out.FaceUrl = In.FaceUrl;
                              Out.FaceId = 0;
                              std::int64_t gold = c.Integer(1);
                              // Items comes into being with the first award, so an absent list
                              // means that nothing was granted. Packs already in it are kept: with
                              // 500 in column 1, ItemPack{1, 500, 0} is added at the end.
                              if (!Out.Items) Out.Items.emplace();
                              Out.Items->push_back(ItemPack{1, gold, 0});
                            });
}

asio::awaitable<void> trans_bindTel::DoAction() {
  auto st = sql::Proc("WS_UserTel_Bind", {sql::Int("@UserID", In.UserID), sql::VarChar("@Tel", 32, In.Tel),
                                          sql::Output(sql::Int("@RetCode", 0))});
  // No queue is passed and State is left alone, so the caller learns the result from Out.RetCode,
  // which stays 0 until a row is read.
  co_await detail::Transact(*this, nullptr, StateRule::kUntouched, detail::kRecoverErr, std::move(st),
                            [this](const Columns& c) { c.Read({&Out.RetCode}); });
}

asio::awaitable<void> trans_bindingInfo::DoAction() {
  auto st = sql::Proc("WS_AllUser_GetBindInfo", {sql::Int("@UserID", In.UserID)});
  co_await detail::Transact(*this, nullptr, StateRule::kUntouched, detail::kRecoverErr, std::move(st),
                            [this](const Columns& c) {
                              // Both flags keep their default 0 when no row is read.
                              c.Read({&Out.IsFacebook, &Out.IsTel});
                            });
}

asio::awaitable<void> trans_existTel::DoAction(CompletionQueue queue) {
  // The lookup goes by number alone; no user id takes part.
  auto st = sql::Proc("WS_UserTel_Exist", {sql::VarChar("@Tel", 32, In.Tel), sql::Output(sql::Int("@RetCode", 0))});
  co_await detail::Transact(*this, &queue, StateRule::kUntouched, detail::kRecoverErr, std::move(st),
                            [this](const Columns& c) { c.Read({&Out.RetCode}); });
}

asio::awaitable<void> feedback::DoAction() {
  auto st =
      sql::Proc("WS_Feedback_Send", {sql::NVarChar("@EMail", 64, In.Email), sql::Int("@ToUserID", In.ToUserId),
                                     sql::NVarChar("@Msg", 512, In.Msg), sql::VarChar("@IPAddress", 16, In.IPAddress)});
  co_await detail::Transact(*this, nullptr, StateRule::kUntouched, detail::kRecoverErr, std::move(st),
                            [this](const Columns& c) { c.Read({&Out.RetCode}); });
}

asio::awaitable<void> bankInfoList::DoAction() {
  auto st = sql::Proc("Pay_BankInfo_GetList", {sql::Int("@UserID", In.UserID)});
  co_await detail::Transact(
      *this, nullptr, StateRule::kUntouched, detail::kRecoverErr, std::move(st),
      [this](const Columns& c) {
        // A fresh record for each row keeps one card's values out of the next. It joins the list
        // after all six columns are read, so a read that throws leaves no half-filled entry.
        bankInfo info;
        c.Read({&info.RealName, &info.BankCard, &info.BankName, &info.Mobile, &info.EMail, &info.Address});
        // The list is created by the first row: no rows leave it absent, two rows give two
        // entries. It is not cleared here, so running the same object again appends to it.
        if (!Out.List) Out.List.emplace();
        Out.List->push_back(std::move(info));
      },
      /*every_row=*/true);
}

asio::awaitable<void> sarnepWithdrawInfo::DoAction() {
  auto st = sql::Proc("WS_SarnepWithdraw_GetInfo", {sql::Int("@UserID", In.UserID)});
  co_await detail::Transact(
      *this, nullptr, StateRule::kUntouched, detail::kRecoverErr, std::move(st), [this](const Columns& c) {
        // Seven columns in a fixed order; a column added in the middle of the procedure's result
        // would shift all the limits after it.
        c.Read({&Out.SurchargeRate, &Out.StillFreeSurchargeTimes, &Out.StillTotalAmount, &Out.StillDailyNoAuditAmount,
                &Out.StillDailyNoAuditTimes, &Out.StillDailyMaxTimes, &Out.MinWithdrawAmount});
      });
}

asio::awaitable<std::int64_t> ChangeNameTimes(std::int64_t user_id) {
  std::int64_t times = 0;
  auto st = sql::Proc("WS_AllUser_ChangeNameTimes", {sql::Int("@UserID", user_id)});
  Outcome got =
      co_await detail::Query(std::move(st), detail::kRecoverErr, [&](const Columns& c) { times = c.Integer(0); });
  // The outcome is checked before times, because times is still 0 when no row came. A row holding
  // 3 gives 3, no row gives -1, and 0 stands for a fault as well as for a count of zero.
  co_return got == Outcome::kNoRow ? -1 : got == Outcome::kFault ? 0 : times;
}

asio::awaitable<bool> DeleteAccount(std::int64_t user_id) {
  bool deleted = false;
  auto st = sql::Proc("WS_AllUser_DelAccount", {sql::Int("@UserID", user_id)});
  Outcome got = co_await detail::Query(std::move(st), detail::kRecoverErr,
                                       [&](const Columns& c) { deleted = c.Integer(0) == 1; });
  // Both tests are needed for true: the row was read without a fault and held 1. A missing row, a
  // fault and any other code all give false.
  co_return got == Outcome::kRead&& deleted;
}

asio::awaitable<std::vector<ItemPack>> GetShareItems(std::int64_t user_id, std::int64_t reward) {
  std::vector<ItemPack> items;
  auto st = sql::Proc("WS_Share_GetItems", {sql::Int("@UserID", user_id), sql::Int("@Reward", reward)});
  co_await detail::Query(std::move(st), detail::kShareRecover, [&](const Columns& c) {
    std::string text = c.Text(0);
    // Empty text means no award, and leaving here keeps it from being logged as a decoding error.
    if (text.empty()) return;
    // A decoding failure is logged and not passed on, so the caller sees just the list.
    if (Error err = codec::json::Unmarshal(text, items)) log::Error("GetShareItems json unmarshal fail %v", err);
  });
  co_return items;
}

TIDEDECK_LOCAL_FRAMES_END

}  // namespace tidedeck::transaction
