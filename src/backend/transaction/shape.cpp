/*
 * Sends stored-procedure statements through one shared database operator and turns the rows that
 * come back into typed fields. Transact awaits Query, which runs its work inside Guard: the SQL
 * text is generated, ExecSql is awaited, and rows are wrapped in Columns for the reader. A column
 * that does not fit throws Fault; Guard logs it and returns false, which Query turns into
 * Outcome::kFault. Transact derives State from that outcome before it hands the record to the
 * queue. The sql functions build the statements that enter this path.
 */
#include "backend/transaction/shape.h"

#include <mutex>

#include "base/utils/fault.h"
#include "base/utils/frames.h"
#include "base/utils/gofmt.h"
#include "base/utils/stack.h"

namespace tidedeck::transaction {

void Run() {
  static std::once_flag once;
  std::call_once(once, [] {
    // An operator already in place is kept. Concurrent first callers wait in call_once until the
    // pointer is set, and a constructor that throws leaves the flag open, so the next call tries
    // again.
    if (database::CenterDB == nullptr) database::CenterDB = new database::dboperator();
  });
}

namespace detail {

void LogAt(int level, std::string_view format, std::string_view text) {
  switch (level) {
    case log::debugLevel:
      log::Debug(format, text);
      break;
    case log::releaseLevel:
      log::Release(format, text);
      break;
    default:
      log::Error(format, text);
      break;
  }
}

// The stack is taken at construction because the throwing frames are already unwound when Guard's
// handler runs.
Fault::Fault(const std::string& what) : std::runtime_error(what), stack_(utils::Stack()) {}

const codec::Value& Columns::At(std::size_t i, std::string_view want) const {
  if (i >= row_.size())
    throw Fault(gofmt::Sprintf("runtime error: index out of range [%d] with length %d", i, row_.size()));
  const codec::Value& v = row_[i];
  // The match is exact and nothing is converted: a "string" column read through Integer faults
  // even if it holds digits. Integer and Text dereference the getter's result on the strength of
  // this check.
  if (v.TypeName() != want)
    throw Fault(
        gofmt::Sprintf("interface conversion: interface {} is %s, not %s", v.IsNil() ? "nil" : v.TypeName(), want));
  return v;
}

std::int64_t Columns::Integer(std::size_t i) const { return *At(i, "int64").GetInt64(); }
std::string Columns::Text(std::size_t i) const { return *At(i, "string").GetText(); }
double Columns::Decimal(std::size_t i) const { return At(i, "[]uint8").GetDecimal().value_or(0); }

// The pointer type of each target picks the conversion, and bool is the final else. With first =
// 2, three targets take columns 2, 3 and 4.
void Columns::Read(std::initializer_list<Target> targets, std::size_t first) const {
  std::size_t i = first;
  for (const Target& t : targets) {
    std::visit(
        [&](auto* field) {
          using F = std::remove_pointer_t<decltype(field)>;
          if constexpr (std::is_same_v<F, std::int64_t>)
            *field = Integer(i);
          else if constexpr (std::is_same_v<F, std::string>)
            *field = Text(i);
          else if constexpr (std::is_same_v<F, double>)
            *field = Decimal(i);
          else
            *field = Flag(i);
        },
        t);
    ++i;
  }
}

// work is held by value so that the closure stays alive in this frame while the coroutine made
// from it is suspended.
boost::asio::awaitable<bool> Guard(Recover rc, std::function<boost::asio::awaitable<void>()> work) {
  std::string fault, stack;
  try {
    co_await work();
    co_return true;
  } catch (const Fault& e) {
    fault = e.what();
    stack = e.stack();
  } catch (...) {
    fault = utils::FaultText();
  }
  LogAt(rc.level, rc.text, fault);
  // Only a Fault brings its own stack; for other exceptions the stack is taken here, after
  // unwinding.
  LogAt(rc.level, "%s", stack.empty() ? utils::Stack() : stack);
  co_return false;
}

// Query hands its guarded work, a lambda, to an awaited call (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN
boost::asio::awaitable<Outcome> Query(database::Statement st, Recover rc, Reader read, bool every_row,
                                      Error* call_error) {
  Outcome outcome = Outcome::kNoRow;
  bool clean = co_await Guard(rc, [&]() -> boost::asio::awaitable<void> {
    database::Rows rows = co_await Center().ExecSql(st.GenSql(), call_error);
    if (rows.empty()) co_return;
    if (read) {
      // rows is not empty here, so index 0 exists. Columns refers to the row without copying it,
      // so a reader must copy out what it keeps.
      for (std::size_t i = 0; i < (every_row ? rows.size() : 1); ++i) read(Columns(rows[i]));
    }
    // Set only after the last read, and also when there is no reader but rows came.
    outcome = Outcome::kRead;
  });
  co_return clean ? outcome : Outcome::kFault;
}
TIDEDECK_LOCAL_FRAMES_END

boost::asio::awaitable<Outcome> Transact(Trans_base& t, const CompletionQueue* queue, StateRule rule, Recover rc,
                                         database::Statement st, Reader read, bool every_row) {
  Error call_error;
  Outcome outcome = co_await Query(std::move(st), rc, std::move(read), every_row, &call_error);
  switch (rule) {
    case StateRule::kUntouched:
      break;
    case StateRule::kAfterRead:
      t.State = outcome == Outcome::kRead;
      break;
    // An empty answer without a call error gives true here but false under kAfterRead.
    case StateRule::kAfterCall:
      t.State = outcome != Outcome::kFault && !call_error;
      break;
  }
  // Runs after State is settled, so the receiver sees its final value. It gets a plain pointer,
  // which does not keep the record alive.
  if (queue != nullptr && *queue) (*queue)(&t);
  co_return outcome;
}

const database::dboperator& Center() {
  Run();
  return *database::CenterDB;
}

namespace sql {

namespace {
database::Parameter Param(std::string name, std::int64_t type, std::int64_t len, codec::Value v) {
  return database::Parameter{database::AdParamInput, std::move(name), type, std::move(v), len};
}
}  // namespace

database::Statement Proc(std::string name, std::vector<database::Parameter> params, bool return_value) {
  database::Statement st = database::NewStatement();
  st.SetProcName(std::move(name));
  st.SetOpenRecordSet(true);
  st.SetNeedReturnValue(return_value);
  st.Params = std::move(params);
  return st;
}

database::Parameter TinyInt(std::string name, codec::Value v) {
  return Param(std::move(name), database::AdTinyInt, 1, std::move(v));
}
database::Parameter Int(std::string name, codec::Value v) {
  return Param(std::move(name), database::AdInteger, 4, std::move(v));
}
database::Parameter BigInt(std::string name, codec::Value v) {
  return Param(std::move(name), database::AdBigint, 8, std::move(v));
}
// Sent as an 8-byte float, while Columns::Decimal reads results from "[]uint8" text.
database::Parameter Decimal(std::string name, codec::Value v) {
  return Param(std::move(name), database::AdFloat, 8, std::move(v));
}
database::Parameter VarChar(std::string name, std::int64_t len, codec::Value v) {
  return Param(std::move(name), database::AdVarChar, len, std::move(v));
}
database::Parameter NVarChar(std::string name, std::int64_t len, codec::Value v) {
  return Param(std::move(name), database::AdNVarChar, len, std::move(v));
}
// Changes the direction only; the value given to the builder stays as the placeholder.
database::Parameter Output(database::Parameter p) {
  p.IO = database::AdParamOutput;
  return p;
}

}  // namespace sql
}  // namespace detail
}  // namespace tidedeck::transaction
