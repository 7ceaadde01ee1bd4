/*
 * Each stub packs its arguments into a request record, awaits one Call to the service and hands
 * back selected reply fields. The stubs part ways on failure: some test the returned Error and
 * give fixed values, others ignore it and give the reply's fields as they stand. Bank and
 * TransferText hold the shared body of stubs that differ only in the method name. There is no
 * retry, no range check and no shared mutable state here; call_error is passed on to Call
 * unchanged.
 */
#include "backend/micros/money/money.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::money {

namespace {
// method and req are taken by value because an asio awaitable starts only when awaited: by then
// the temporaries built in BankIn or BankOut are gone, and references to them would dangle.
boost::asio::awaitable<BankResult> Bank(std::string method, Request_BankInOrOut req, Error* call_error) {
  Response_BankInOrOut reply;
  // The Error is dropped on purpose of the "as received" contract, so the next line runs after a
  // failure too.
  co_await Call(kService, std::move(method), req, &reply, kService, call_error);
  co_return BankResult{reply.RetCode, reply.Gold, reply.BankAmount, std::move(reply.OutMsg)};
}

// The Data of a transfer-log reply; the line's prefix is the method's name.
boost::asio::awaitable<std::string> TransferText(std::string method, std::int64_t user_id, Error* call_error) {
  // Days keeps its default 0; neither caller has a value for it.
  Request_GoldTransferLog req{.UserId = user_id};
  Response_GoldTransferLog reply;
  // method is passed twice as an lvalue, as the method name and as the prefix. Moving it in one
  // argument could empty it before the other is read.
  if (Error err = co_await Call(kService, method, req, &reply, method, call_error)) co_return "";
  co_return std::move(reply.Data);
}
}  // namespace

boost::asio::awaitable<std::pair<std::int64_t, std::optional<std::vector<CashInfo>>>> CashLog(
    std::int64_t user_id, std::string begin_time, std::string end_time, std::int64_t page_index,
    std::int64_t page_size, Error* call_error) {
  // Designated initializers skip ToUserId, which goes out as 0.
  Request_CashLog req{.UserId = user_id,
                      .BeginTime = std::move(begin_time),
                      .EndTime = std::move(end_time),
                      .PageIndex = page_index,
                      .PageSize = page_size};
  Response_CashLog reply;
  // A failure gives 0 and a disengaged optional, which is not the same as an engaged, empty list.
  if (Error err = co_await Call(kService, "CashLog", req, &reply, kService, call_error))
    co_return std::pair{std::int64_t{0}, std::optional<std::vector<CashInfo>>{}};
  co_return std::pair{reply.RecordCount, std::move(reply.List)};
}

boost::asio::awaitable<std::pair<bool, std::int64_t>> GetMoney(std::int64_t user_id, Error* call_error) {
  Request_base req{.UserId = user_id};
  Response_GetMoney reply;
  if (Error err = co_await Call(kService, "GetMoney", req, &reply, kService, call_error))
    co_return std::pair{false, std::int64_t{0}};
  // Gold is passed on even when Success is false: a reply of (false, 50) comes back as (false,
  // 50), not (false, 0).
  co_return std::pair{reply.Success, reply.Gold};
}

boost::asio::awaitable<std::pair<std::int64_t, std::int64_t>> BankQuery(std::int64_t user_id, Error* call_error) {
  // Shares the record of BankIn and BankOut but sets only UserId, so Amount and GameID are 0 and
  // both strings are empty.
  Request_BankInOrOut req{.UserId = user_id};
  Response_BankInOrOut reply;
  co_await Call(kService, "BankQuery", req, &reply, kService, call_error);
  co_return std::pair{reply.RetCode, reply.BankAmount};
}

boost::asio::awaitable<BankResult> BankIn(std::int64_t user_id, std::int64_t amount, std::int64_t game_id,
                                          std::string server_name, std::string ip_address, Error* call_error) {
  // Positional initialization follows the field order of Request_BankInOrOut: BankIn(7, 500, 3, …)
  // sends UserId 7, Amount 500, GameID 3. All three are int64, so a swap would still compile.
  return Bank("BankIn", {user_id, amount, game_id, std::move(server_name), std::move(ip_address)}, call_error);
}

boost::asio::awaitable<BankResult> BankOut(std::int64_t user_id, std::int64_t amount, std::int64_t game_id,
                                           std::string server_name, std::string ip_address, Error* call_error) {
  return Bank("BankOut", {user_id, amount, game_id, std::move(server_name), std::move(ip_address)}, call_error);
}

boost::asio::awaitable<std::pair<std::int64_t, std::optional<std::vector<FinanceInfo>>>> FinanceLog(
    std::int64_t user_id, std::int64_t page_index, std::int64_t page_size, Error* call_error) {
  // Borrows the cash log's request record; BeginTime and EndTime stay empty because this stub
  // takes no time range.
  Request_CashLog req{.UserId = user_id, .PageIndex = page_index, .PageSize = page_size};
  Response_FinanceLog reply;
  co_await Call(kService, "FinanceLog", req, &reply, kService, call_error);
  co_return std::pair{reply.RecordCount, std::move(reply.List)};
}

boost::asio::awaitable<bool> ReduceMoney(std::int64_t user_id, std::int64_t amount, std::int64_t log_type,
                                         std::string source_name, std::string remark, std::string ip_address,
                                         Error* call_error) {
  Request_GiveReduceMoney req{.UserId = user_id,
                              .Amount = amount,
                              .LogType = log_type,
                              .SourceName = std::move(source_name),
                              .Remark = std::move(remark),
                              .IpAddress = std::move(ip_address)};
  Response_GiveReduceMoney reply;
  // False stands for a failed call as well as for a reply without Success, so the bool alone can't
  // tell them apart.
  if (Error err = co_await Call(kService, "ReduceMoney", req, &reply, kService, call_error)) co_return false;
  co_return reply.Success;
}

boost::asio::awaitable<std::pair<bool, std::int64_t>> GetUserChip(std::int64_t user_id, Error* call_error) {
  Request_base req{.UserId = user_id};
  // The chip balance arrives in the field named Gold, since this reply has the same record as
  // GetMoney.
  Response_GetMoney reply;
  co_await Call(kService, "GetUserChip", req, &reply, kService, call_error);
  co_return std::pair{reply.Success, reply.Gold};
}

boost::asio::awaitable<std::pair<bool, std::string>> GoldTransfer(std::int64_t user_id, std::int64_t to_user_id,
                                                                  std::int64_t amount, std::string ip_address,
                                                                  Error* call_error) {
  // Positional again: the first id becomes UserId and the second ToUserId, so swapping them would
  // reverse the transfer without a compile error.
  Request_Transfer req{user_id, to_user_id, amount, std::move(ip_address)};
  Response_Transfer reply;
  if (Error err = co_await Call(kService, "GoldTransfer", req, &reply, "GoldTransfer", call_error))
    co_return std::pair{false, std::string("server error")};
  co_return std::pair{reply.Success, std::move(reply.ErrMsg)};
}

boost::asio::awaitable<std::string> GetGoldTransferLog(std::int64_t user_id, Error* call_error) {
  // Not a coroutine itself: it returns TransferText's awaitable, whose frame owns the method name.
  return TransferText("GetGoldTransferLog", user_id, call_error);
}

boost::asio::awaitable<std::string> GetGoldTransferConfig(std::int64_t user_id, Error* call_error) {
  return TransferText("GetGoldTransferConfig", user_id, call_error);
}

}  // namespace tidedeck::micros::money
