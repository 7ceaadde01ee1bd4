#pragma once
// The common shape of the stored-procedure transactions (for the transaction sources only):
// build the statement, send it through database::CenterDB, read row 0 by position with each
// column in its exact wire type, and catch a fault with the transaction's recover line.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/database/dboperator.h"
#include "backend/database/statement.h"
#include "backend/transaction/trans_base.h"
#include "base/log/log.h"
#include "base/utils/error.h"

namespace tidedeck::transaction::detail {

// The first of the two fault lines and its level; the second is the stack trace with "%s".
struct Recover {
  std::string_view text;
  int level;
};
inline constexpr Recover kRecover{"transaction recover %v", log::releaseLevel};
inline constexpr Recover kRecoverErr{"transaction recover err %v", log::errorLevel};
inline constexpr Recover kRecoverErrRelease{"transaction recover err %v", log::releaseLevel};
inline constexpr Recover kDoActionRecover{"DoAction recover err %v", log::releaseLevel};
inline constexpr Recover kShareRecover{"GetShareItems err %v", log::releaseLevel};

// Writes a line at a logger level.
void LogAt(int level, std::string_view format, std::string_view text);

// A column read that finds the column missing or of another type; the text is the runtime's.
// It keeps the stack trace of the read that raised it.
class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& what);
  const std::string& stack() const { return stack_; }

 private:
  std::string stack_;
};

// One result row, read by position. Integers are int 64 only, texts str only, decimals bin
// holding decimal text; anything else raises a Fault.
class Columns {
 public:
  // A field to fill, read by its type: integer, text, decimal (0 when the text is no number),
  // or a flag (the integer is 1).
  using Target = std::variant<std::int64_t*, std::string*, double*, bool*>;

  explicit Columns(const database::Row& row) : row_(row) {}
  std::size_t size() const { return row_.size(); }
  std::int64_t Integer(std::size_t i) const;
  std::string Text(std::size_t i) const;
  double Decimal(std::size_t i) const;
  bool Flag(std::size_t i) const { return Integer(i) == 1; }
  // Columns first, first + 1, ... into the targets in order; a fault keeps the ones read.
  void Read(std::initializer_list<Target> targets, std::size_t first = 0) const;

 private:
  const codec::Value& At(std::size_t i, std::string_view want) const;
  const database::Row& row_;
};

using Reader = std::function<void(const Columns&)>;

// Runs work; a fault raised in it writes the recover line and the stack trace. False after one.
boost::asio::awaitable<bool> Guard(Recover rc, std::function<boost::asio::awaitable<void>()> work);

enum class Outcome { kNoRow, kRead, kFault };

// Sends st through ExecSql and hands row 0 (every row with every_row) to read, under Guard.
// A null reader ignores the rows.
boost::asio::awaitable<Outcome> Query(database::Statement st, Recover rc, Reader read, bool every_row = false,
                                      Error* call_error = nullptr);

enum class StateRule {
  kUntouched,  // the transaction does not report State
  kAfterRead,  // true once the row was read whole; false without a row or after a fault
  kAfterCall,  // true once the call went through, rows or not
};

// A record transaction: Query, State by the rule, then the record onto the queue when one is given.
boost::asio::awaitable<Outcome> Transact(Trans_base& t, const CompletionQueue* queue, StateRule rule, Recover rc,
                                         database::Statement st, Reader read, bool every_row = false);

// The database operator (started on first use).
const database::dboperator& Center();

// Statement building: a procedure with a record set, and its parameters by SQL type.
namespace sql {
database::Statement Proc(std::string name, std::vector<database::Parameter> params, bool return_value = false);
database::Parameter TinyInt(std::string name, codec::Value v);
database::Parameter Int(std::string name, codec::Value v);
database::Parameter BigInt(std::string name, codec::Value v);
database::Parameter Decimal(std::string name, codec::Value v);
database::Parameter VarChar(std::string name, std::int64_t len, codec::Value v);
database::Parameter NVarChar(std::string name, std::int64_t len, codec::Value v);
database::Parameter Output(database::Parameter p);
}  // namespace sql

}  // namespace tidedeck::transaction::detail

namespace tidedeck::transaction {
// Short names for the transaction sources.
using detail::Columns;
using detail::Outcome;
using detail::StateRule;
namespace sql = detail::sql;
namespace asio = boost::asio;
}  // namespace tidedeck::transaction
