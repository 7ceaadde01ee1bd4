/*
 * Turns a Statement into one T-SQL batch: declarations with their values, the exec, then a select
 * of whatever comes back. For each parameter PrintValue first checks and prints the value, and
 * AppendDeclaration then wraps it in its type and quotes. One refused value discards the whole
 * batch, so a partial text is never returned.
 */
#include "backend/database/statement.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "base/log/log.h"
#include "base/utils/gofmt.h"

namespace tidedeck::database {

namespace {

using codec::Value;

// Relies on the integer enumerators of Value::Type being contiguous from Int8 to Uint64.
bool IsInteger(const Value& v) { return v.type() >= Value::Type::Int8 && v.type() <= Value::Type::Uint64; }

// Call only after IsInteger. Signed types come first in the enumeration, so those up to Int64 are
// read as signed and the rest as unsigned; a large uint64 thus prints without turning negative.
std::string Digits(const Value& v) {
  return v.type() <= Value::Type::Int64 ? std::to_string(v.int_value()) : std::to_string(v.uint_value());
}

bool IsOutput(const Parameter& p) { return p.IO == AdParamOutput || p.IO == AdParamInputOutput; }

// Prints p's value as it stands in its assignment into out; gives the reason when the value does
// not fit p's type code, else "".
std::string_view PrintValue(const Parameter& p, std::string& out) {
  constexpr std::string_view kMismatch = "value does not fit the type code";
  const Value& v = p.Data;
  switch (p.Type) {
    case AdTinyInt:
    case AdSmallInt:
    case AdInteger:
    case AdBigint:
      if (!IsInteger(v)) return kMismatch;
      out = Digits(v);
      return {};
    case AdChar:
    case AdVarChar:
    case AdNVarChar: {
      // An integer is accepted for a text type: 42 under AdVarChar ends up as '42'.
      if (IsInteger(v)) {
        out = Digits(v);
        return {};
      }
      if (v.type() != Value::Type::Str) return kMismatch;
      const std::string& s = v.bytes();
      if (s.find('\0') != std::string::npos) return "text holds a NUL character";
      out.reserve(s.size() + 4);
      for (char c : s) {
        // Inside a T-SQL literal two single quotes stand for one, so O'Neil is printed as O''Neil.
        if (c == '\'') out += '\'';
        out += c;
      }
      return {};
    }
    case AdBinary: {
      if (v.type() != Value::Type::Str) return kMismatch;
      // The cast is needed because isxdigit is undefined for negative char values. An empty text
      // passes and yields 0x, an empty binary constant.
      for (char c : v.bytes())
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "text holds a character that is no hexadecimal digit";
      out = v.bytes();
      return {};
    }
    case AdFloat:
      if (v.type() != Value::Type::Float64 && v.type() != Value::Type::Float32) return kMismatch;
      if (!std::isfinite(v.float_value())) return "float is not finite";
      // A Float32 is narrowed back before printing so that the formatter sees a float: 0.1f
      // widened to double would be 0.10000000149011612.
      out = v.type() == Value::Type::Float64 ? gofmt::Sprintf("%v", v.float_value())
                                             : gofmt::Sprintf("%v", static_cast<float>(v.float_value()));
      return {};
    default:
      // This refusal also keeps unknown codes away from AppendDeclaration, whose switch has no
      // default.
      return "unknown type code";
  }
}

// "N TYPE; set N=v" for one parameter, with v already printed.
void AppendDeclaration(std::string& out, const Parameter& p, std::string_view v) {
  const std::string& n = p.Name;
  const std::string len = std::to_string(p.DataLen);
  switch (p.Type) {
    case AdTinyInt:
      out += n + " TINYINT; set " + n + "=";
      break;
    case AdSmallInt:
      out += n + " SMALLINT; set " + n + "=";
      break;
    case AdInteger:
      out += n + " INT; set " + n + "=";
      break;
    case AdBigint:
      out += n + " BIGINT; set " + n + "=";
      break;
    case AdChar:
      out += n + " CHAR(" + len + "); set " + n + "='";
      break;
    case AdVarChar:
      out += n + " VARCHAR(" + len + "); set " + n + "='";
      break;
    case AdBinary:
      out += n + " VARBINARY(" + len + "); set " + n + " =0x";
      break;
    case AdFloat:
      // The server rounds to four decimals on assignment, so 1.23456 becomes 1.2346.
      out += n + " DECIMAL(18, 4); set " + n + "=";
      break;
    case AdNVarChar:
      // Without the N prefix the literal would pass through the database's code page and could
      // lose characters.
      out += n + " NVARCHAR(" + len + "); set " + n + "=N'";
      break;
  }
  out += v;
  // Closes the quote opened in exactly these three cases; a new quoted type must be added in both
  // places.
  if (p.Type == AdChar || p.Type == AdVarChar || p.Type == AdNVarChar) out += '\'';
}

}  // namespace

std::string Statement::GenSql() const {
  if (ProcName.empty()) {
    log::Error("Statement.GenSql faile no procname");
    return "";
  }
  // Returns early because a "declare" with nothing after it would not be valid SQL.
  if (Params.empty()) return "exec " + ProcName;

  std::string out = NeedReturnValue ? "declare  @RETURN_VALUE int; declare " : "declare ";
  bool has_output = false;
  for (std::size_t i = 0; i < Params.size(); ++i) {
    const Parameter& p = Params[i];
    std::string v;
    if (auto why = PrintValue(p, v); !why.empty()) {
      // The value itself stays out of the line: it may be a password.
      log::Error("Statement.GenSql %v refused %v (type code %v, %v value): %v", ProcName, p.Name, p.Type,
                 p.Data.TypeName(), why);
      return "";
    }
    if (i > 0) out += "; declare ";
    AppendDeclaration(out, p, v);
    has_output = has_output || IsOutput(p);
  }
  out += ";";
  out += NeedReturnValue ? " exec @RETURN_VALUE = " : " exec ";
  out += ProcName;
  out += ' ';
  // Arguments are passed by position, so Params must be filled in the order in which the procedure
  // declares its parameters.
  for (std::size_t i = 0; i < Params.size(); ++i) {
    if (i > 0) out += ',';
    out += Params[i].Name;
    if (IsOutput(Params[i])) out += " OUTPUT";
  }
  // With a return value and one output @R the batch ends in "select  @RETURN_VALUE,@R"; the return
  // value comes first, then the outputs in the order of Params.
  if (NeedReturnValue || has_output) out += " ;select ";
  if (NeedReturnValue) {
    out += " @RETURN_VALUE";
    if (has_output) out += ',';
  }
  bool first = true;
  for (const Parameter& p : Params) {
    if (!IsOutput(p)) continue;
    if (!first) out += ',';
    out += p.Name;
    first = false;
  }
  return out;
}

}  // namespace tidedeck::database
