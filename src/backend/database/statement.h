#pragma once
// One stored-procedure call and the T-SQL batch that runs it.
//
//   auto st = database::NewStatement();
//   st.SetProcName("WS_AllUser_ChangeNickName");
//   st.SetOpenRecordSet(true);
//   st.AddParamter("@UserID", database::AdParamInput, database::AdInteger, 4, user_id);
//   st.AddParamter("@NickName", database::AdParamInput, database::AdNVarChar, 32, nick);
//   st.AddParamter("@RetCode", database::AdParamOutput, database::AdInteger, 4, 0);
//   std::string sql = st.GenSql();
//   // declare @UserID INT; set @UserID=7; declare @NickName NVARCHAR(32); set @NickName=N'abc';
//   // declare @RetCode INT; set @RetCode=0; exec WS_AllUser_ChangeNickName @UserID,@NickName,@RetCode OUTPUT ;select
//   @RetCode
//
// Values are printed into the text, never spliced: each must fit its type code (an integer for
// the integer codes, a finite float for AdFloat, hexadecimal digits for AdBinary, text or an
// integer for the character codes), texts hold no NUL and have their single quotes doubled.
// A value that does not fit makes GenSql give the empty text with an error line; an empty text
// is never sent (dboperator).

#include <cstdint>
#include <string>
#include <vector>

#include "base/codec/value.h"

namespace tidedeck::database {

// Directions; both output codes make an OUTPUT argument.
inline constexpr std::int64_t AdParamInput = 0;
inline constexpr std::int64_t AdParamOutput = 1;
inline constexpr std::int64_t AdParamInputOutput = 2;

// Type codes.
inline constexpr std::int64_t AdTinyInt = 0;
inline constexpr std::int64_t AdSmallInt = 1;
inline constexpr std::int64_t AdInteger = 2;
inline constexpr std::int64_t AdBigint = 3;
inline constexpr std::int64_t AdChar = 4;
inline constexpr std::int64_t AdVarChar = 5;
inline constexpr std::int64_t AdBinary = 6;
inline constexpr std::int64_t AdFloat = 7;
inline constexpr std::int64_t AdNVarChar = 8;

struct Parameter {
  std::int64_t IO = AdParamInput;
  std::string Name;  // with its leading "@"
  std::int64_t Type = AdTinyInt;
  codec::Value Data;
  std::int64_t DataLen = 0;  // declared width of CHAR, VARCHAR, VARBINARY and NVARCHAR
};

struct Statement {
  std::vector<Parameter> Params;
  bool NeedReturnValue = false;  // capture and select "@RETURN_VALUE"
  bool IsOpenRecordSet = false;  // a record set is expected; the text is the same
  std::string ProcName;

  void SetProcName(std::string name) { ProcName = std::move(name); }
  void SetOpenRecordSet(bool on) { IsOpenRecordSet = on; }
  void SetNeedReturnValue(bool on) { NeedReturnValue = on; }
  void AddParamter(std::string name, std::int64_t io, std::int64_t t, std::int64_t dataLen, codec::Value value) {
    Params.push_back(Parameter{io, std::move(name), t, std::move(value), dataLen});
  }

  // The SQL text of the call; "" (with an error line) without a procedure name or when a value
  // does not fit its type code.
  std::string GenSql() const;
};

inline Statement NewStatement() { return Statement{}; }

}  // namespace tidedeck::database
