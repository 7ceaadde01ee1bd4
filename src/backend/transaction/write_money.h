#pragma once
// Money and chip writes, the player's game status and the bet records.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "backend/transaction/trans_base.h"
#include "base/codec/record.h"

namespace tidedeck::transaction {

struct WriteResult {
  bool ok = false;  // a row came back and its RetCode is 1
  std::int64_t RetCode = 0;
  std::int64_t Balance = 0;
  // Not ok because the statement went out and no answer came back, or a row came that could
  // not be read: the database may have applied it. Without it a failed write was refused or
  // never sent.
  bool unknown = false;
};

struct ModifyResult {
  std::int64_t Balance = 0;
  std::int64_t ModifyAmount = 0;  // the change the procedure really applied
};

// Gold ("Game_Money_WriteMoney"). A refused write (RetCode other than 1) is not ok but keeps
// the row's RetCode and Balance; without a row or after a fault the result is all zero.
boost::asio::awaitable<WriteResult> WriteMoneySync(std::int64_t userID, std::int64_t gameID, std::int64_t amount,
                                                   std::int64_t tax, std::int64_t status, std::int64_t scoreType,
                                                   std::string srcName, std::string userIP);
// Chips ("Game_Chip_Write"), as WriteMoneySync.
boost::asio::awaitable<WriteResult> WriteChipSync(std::int64_t userID, std::int64_t gameID, std::int64_t amount,
                                                  std::int64_t tax, std::int64_t status, std::int64_t scoreType,
                                                  std::string srcName, std::string userIP);
// Gold, reporting the change applied ("Game_Money_WriteMoney_GetModifyAmount"); (0, 0) without a
// row or after a fault.
boost::asio::awaitable<ModifyResult> WriteMoneySyncWithModifyAmount(std::int64_t userID, std::int64_t gameID,
                                                                    std::int64_t amount, std::int64_t tax,
                                                                    std::int64_t status, std::int64_t scoreType,
                                                                    std::string srcName, std::string userIP);

// Records where the player is (isOnline 1 on entry or login, 0 on exit). User id 0 sends
// nothing and logs the stack trace.
boost::asio::awaitable<void> Trans_SetGameStatus(std::int64_t userID, std::int64_t gameID, std::int64_t isOnline,
                                                 std::string serverName, bool isChipRoom);

struct trans_write_bet_record_in {
  std::int64_t UserID = 0;
  std::int64_t GameID = 0;
  std::int64_t BetSecBefore = 0;
  std::int64_t BetAmount = 0;
  std::string BetDesc;
  std::int64_t WinAmount = 0;
  std::string ResultDesc;
  std::int64_t Tax = 0;
  double WinRate = 0;
  std::string TransType;
  std::string IpAddress;
  std::int64_t TimeStamp = 0;  // not sent
  std::string RoomName;
  bool IsChip = false;  // chooses the procedure
};
BOOST_DESCRIBE_STRUCT(trans_write_bet_record_in, (),
                      (UserID, GameID, BetSecBefore, BetAmount, BetDesc, WinAmount, ResultDesc, Tax, WinRate, TransType,
                       IpAddress, TimeStamp, RoomName, IsChip))

struct trans_write_bet_record : Trans_base {
  trans_write_bet_record_in IN;
  // Writes the record; the queue is not used and State is not set.
  boost::asio::awaitable<void> DoAction(CompletionQueue queue = {});
};
inline std::shared_ptr<trans_write_bet_record> newTransWriteBetRecord() {
  return std::make_shared<trans_write_bet_record>();
}

// Start the record's write in a task of its own and return at once.
void WriteBetRecordAction(std::int64_t userID, std::int64_t gameID, std::string userIP, std::int64_t betAmount,
                          std::int64_t winAmount, std::int64_t tax, double winRate, std::string betDesc,
                          std::string resultDesc, std::int64_t betSecBefore, std::string transType,
                          std::string roomName);
void WriteChipBetRecordAction(std::int64_t userID, std::int64_t gameID, std::string userIP, std::int64_t betAmount,
                              std::int64_t winAmount, std::int64_t tax, double winRate, std::string betDesc,
                              std::string resultDesc, std::int64_t betSecBefore, std::string transType,
                              std::string roomName);

}  // namespace tidedeck::transaction
