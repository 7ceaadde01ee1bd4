/*
 * Defines the records that travel to and from the service and declares the coroutine stubs that
 * fill and unpack them. Each record is paired with a BOOST_DESCRIBE_STRUCT line, which makes its
 * fields visible to reflection by name, so the two must be changed together. Several records serve
 * more than one method, and a field that a given stub doesn't set goes out with its default.
 * Callers see only the fields a stub picks out, as pairs, tuples or plain values.
 */
#pragma once
// Client of the money service "money": gold and chip balances, bank in and out, cash and
// finance logs, charging gold, gold transfers.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::micros::money {

// Names the target service in every call of this client; most stubs also pass it as the log
// prefix.
inline constexpr const char* kService = "money";

struct Request_base {
  std::int64_t UserId = 0;
  // Stays empty in both stubs that use this record, GetMoney and GetUserChip.
  std::string IpAddress;
};
// The empty first list is for base classes, the second for members. A field left out of it still
// compiles but is invisible to code that walks the description.
BOOST_DESCRIBE_STRUCT(Request_base, (), (UserId, IpAddress))

struct Request_BankInOrOut {
  // Bank-in and bank-out fill this record by position, so reordering the fields would silently put
  // values in the wrong place.
  std::int64_t UserId = 0;
  std::int64_t Amount = 0;
  std::int64_t GameID = 0;
  std::string ServerName;
  std::string IpAddress;
};
BOOST_DESCRIBE_STRUCT(Request_BankInOrOut, (), (UserId, Amount, GameID, ServerName, IpAddress))

struct Request_CashLog {
  std::int64_t UserId = 0;
  // Neither CashLog nor FinanceLog sets this, so it is 0 in both requests.
  std::int64_t ToUserId = 0;
  // Both times are forwarded as text, without parsing or an order check; FinanceLog leaves them
  // empty.
  std::string BeginTime;
  std::string EndTime;
  // The page values are forwarded as the caller gave them, including zero or negative ones.
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(Request_CashLog, (), (UserId, ToUserId, BeginTime, EndTime, PageIndex, PageSize))

struct Request_GiveReduceMoney {
  std::int64_t UserId = 0;
  std::int64_t Amount = 0;
  std::int64_t LogType = 0;  // common::LOGTYPE_
  std::string SourceName;
  std::string Remark;
  // ReduceMoney has no parameter for this and sends 0.
  std::int64_t Tax = 0;
  std::string IpAddress;
};
BOOST_DESCRIBE_STRUCT(Request_GiveReduceMoney, (), (UserId, Amount, LogType, SourceName, Remark, Tax, IpAddress))

struct Request_Transfer {
  // GoldTransfer fills this record by position; the three adjacent int64 fields make a change of
  // order easy to miss.
  std::int64_t UserId = 0;
  std::int64_t ToUserId = 0;
  std::int64_t Amount = 0;
  std::string IpAddress;
};
BOOST_DESCRIBE_STRUCT(Request_Transfer, (), (UserId, ToUserId, Amount, IpAddress))

struct Request_GoldTransferLog {
  std::int64_t UserId = 0;
  // Both transfer-log stubs leave this at 0.
  std::int64_t Days = 0;
};
BOOST_DESCRIBE_STRUCT(Request_GoldTransferLog, (), (UserId, Days))

struct Response_GetMoney {
  // Starts false, so a reply that was never filled in reads as unsuccessful.
  bool Success = false;
  // Gold for GetMoney, but the chip balance for GetUserChip.
  std::int64_t Gold = 0;
};
BOOST_DESCRIBE_STRUCT(Response_GetMoney, (), (Success, Gold))

struct Response_BankInOrOut {
  // The stubs return this code without interpreting it. Its default is 0, so after a failed call a
  // 0 need not have come from the service.
  std::int64_t RetCode = 0;
  // Not part of BankResult, so callers of the stubs don't see it.
  std::int64_t GameID = 0;
  std::int64_t Gold = 0;
  std::int64_t BankAmount = 0;
  std::string OutMsg;
};
BOOST_DESCRIBE_STRUCT(Response_BankInOrOut, (), (RetCode, GameID, Gold, BankAmount, OutMsg))

struct CashInfo {
  std::string Desc;
  std::int64_t Amount = 0;
  std::int64_t Balance = 0;
  std::string Date;
};
BOOST_DESCRIBE_STRUCT(CashInfo, (), (Desc, Amount, Balance, Date))

struct FinanceInfo {
  std::string Crdate;
  std::int64_t Type = 0;
  std::int64_t Amount = 0;
  std::string State;
};
BOOST_DESCRIBE_STRUCT(FinanceInfo, (), (Crdate, Type, Amount, State))

struct TransferInfo {
  // Reaches this client only inside Response_GoldTransferLog::List, which the stubs don't return.
  std::int64_t UserID = 0;
  std::string NickName;
  std::int64_t AcceptUserID = 0;
  std::string AcceptNickName;
  std::int64_t Amount = 0;
  std::int64_t TaxAmount = 0;
  std::string Crdate;
};
BOOST_DESCRIBE_STRUCT(TransferInfo, (), (UserID, NickName, AcceptUserID, AcceptNickName, Amount, TaxAmount, Crdate))

struct Response_CashLog {
  // Handed on as the service sent it, never computed from or compared with the size of List.
  std::int64_t RecordCount = 0;
  // Disengaged means no list at all, engaged and empty means a list of no rows. Callers must test
  // it before dereferencing.
  std::optional<std::vector<CashInfo>> List;
};
BOOST_DESCRIBE_STRUCT(Response_CashLog, (), (RecordCount, List))

struct Response_FinanceLog {
  std::int64_t RecordCount = 0;
  // FinanceLog returns this even after a failed call, so an engaged list alone doesn't prove
  // success.
  std::optional<std::vector<FinanceInfo>> List;
};
BOOST_DESCRIBE_STRUCT(Response_FinanceLog, (), (RecordCount, List))

struct Response_GiveReduceMoney {
  bool Success = false;
  // ReduceMoney returns only Success; this balance and RetCode are dropped.
  std::int64_t Gold = 0;
  std::int64_t RetCode = 0;
};
BOOST_DESCRIBE_STRUCT(Response_GiveReduceMoney, (), (Success, Gold, RetCode))

struct Response_Transfer {
  std::int64_t RetCode = 0;
  // GoldTransfer passes on Success and ErrMsg alone, so RetCode, this amount and Refund end in the
  // stub.
  std::int64_t StillAmount = 0;
  std::int64_t Refund = 0;
  bool Success = false;
  std::string ErrMsg;
};
BOOST_DESCRIBE_STRUCT(Response_Transfer, (), (RetCode, StillAmount, Refund, Success, ErrMsg))

struct Response_GoldTransferLog {
  std::optional<std::vector<TransferInfo>> List;
  // The text that both transfer-log stubs return; List beside it is ignored.
  std::string Data;
};
BOOST_DESCRIBE_STRUCT(Response_GoldTransferLog, (), (List, Data))

// The stubs. Zero values after a failed call, except where a result is "as received": those
// give the reply's fields also after a failure (what part of a reply was decoded, else zero).

// (RecordCount, List).
boost::asio::awaitable<std::pair<std::int64_t, std::optional<std::vector<CashInfo>>>> CashLog(
    std::int64_t user_id, std::string begin_time, std::string end_time, std::int64_t page_index,
    std::int64_t page_size, Error* call_error = nullptr);
// (Success, Gold).
boost::asio::awaitable<std::pair<bool, std::int64_t>> GetMoney(std::int64_t user_id, Error* call_error = nullptr);
// (RetCode, BankAmount), as received.
boost::asio::awaitable<std::pair<std::int64_t, std::int64_t>> BankQuery(std::int64_t user_id,
                                                                        Error* call_error = nullptr);
// (RetCode, Gold, BankAmount, OutMsg), as received.
using BankResult = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>;
// amount goes out unchecked, zero and negative values included. A non-null call_error must outlive
// the awaited call, because the coroutine keeps only the pointer.
boost::asio::awaitable<BankResult> BankIn(std::int64_t user_id, std::int64_t amount, std::int64_t game_id,
                                          std::string server_name, std::string ip_address,
                                          Error* call_error = nullptr);
boost::asio::awaitable<BankResult> BankOut(std::int64_t user_id, std::int64_t amount, std::int64_t game_id,
                                           std::string server_name, std::string ip_address,
                                           Error* call_error = nullptr);
// (RecordCount, List), as received.
boost::asio::awaitable<std::pair<std::int64_t, std::optional<std::vector<FinanceInfo>>>> FinanceLog(
    std::int64_t user_id, std::int64_t page_index, std::int64_t page_size, Error* call_error = nullptr);
// Success of the charge.
boost::asio::awaitable<bool> ReduceMoney(std::int64_t user_id, std::int64_t amount, std::int64_t log_type,
                                         std::string source_name, std::string remark, std::string ip_address,
                                         Error* call_error = nullptr);
// (Success, chip balance), as received.
boost::asio::awaitable<std::pair<bool, std::int64_t>> GetUserChip(std::int64_t user_id, Error* call_error = nullptr);
// (Success, ErrMsg); (false, "server error") after a failed call.
boost::asio::awaitable<std::pair<bool, std::string>> GoldTransfer(std::int64_t user_id, std::int64_t to_user_id,
                                                                  std::int64_t amount, std::string ip_address,
                                                                  Error* call_error = nullptr);
// An empty string may mean a failed call or a reply with empty Data.
boost::asio::awaitable<std::string> GetGoldTransferLog(std::int64_t user_id, Error* call_error = nullptr);
// Uses the same request and reply records as GetGoldTransferLog; only the method name differs.
boost::asio::awaitable<std::string> GetGoldTransferConfig(std::int64_t user_id, Error* call_error = nullptr);

}  // namespace tidedeck::micros::money
