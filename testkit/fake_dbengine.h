#pragma once
// A fake database-engine service on the harness's fake RPC host: it answers "ExecuteRs" with
// scripted rows and "Execute" with scripted JSON text, keyed by the procedure named in the SQL
// text, and records every text it receives.
//
//   testkit::FakeDbEngine db;  // registers "dbengine" and takes over its two methods
//   db.Default("WS_AllUser_GetInfo", db::Rows({{db::Int(7), db::Text("nick"), db::Text("hall"), db::Int(3)}}));
//   db.Push("Game_Money_WriteMoney", db::Rows({{db::Int(900), db::Int(0)}}));  // the next call only
//   db.Push("WS_AllUser_GetMyInfo", db::Json(R"([{"UserID":7}])"));
//   ... run the transaction ...
//   EXPECT_EQ(db.Texts("WS_AllUser_GetInfo").back(), "declare @UserID INT; set @UserID=7; exec ...");
//
// A call takes the procedure's next queued answer, else its default, else no rows / "".
// Values keep their wire type: db::Int is the int 64 the real engine sends, db::Int32 the
// wrong width, db::Decimal a bin holding decimal text. Texts that are no procedure call
// ("update ...") are kept under the procedure name "".

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/micros/dbengine/dbengine.h"
#include "base/codec/value.h"

namespace tidedeck::testkit {

class ServiceHarness;

namespace db {
using Row = micros::dbengine::Row;

struct Answer {
  micros::dbengine::Rows rows;       // for ExecuteRs
  std::string json;                  // for Execute
  std::optional<std::string> error;  // answer with an error status: the call fails
};

inline Answer Rows(micros::dbengine::Rows rows) { return Answer{std::move(rows), {}, std::nullopt}; }
inline Answer Json(std::string text) { return Answer{{}, std::move(text), std::nullopt}; }
inline Answer NoRows() { return Answer{}; }
inline Answer CallFails(std::string error = "dbengine down") { return Answer{{}, {}, std::move(error)}; }

inline codec::Value Int(std::int64_t v) { return codec::Value(v); }
inline codec::Value Int32(std::int64_t v) { return codec::Value::Integer(codec::Value::Type::Int32, v); }
inline codec::Value Text(std::string v) { return codec::Value(std::move(v)); }
inline codec::Value Decimal(std::string_view text) { return codec::Value::Binary(text); }
inline codec::Value Nil() { return codec::Value(); }
}  // namespace db

class FakeDbEngine {
 public:
  struct Sent {
    std::string method;  // "ExecuteRs" or "Execute"
    std::string proc;
    std::string sql;
  };

  // On the process's ServiceHarness; a later FakeDbEngine takes over from an earlier one.
  FakeDbEngine();
  explicit FakeDbEngine(ServiceHarness& harness);
  FakeDbEngine(const FakeDbEngine&) = delete;
  FakeDbEngine& operator=(const FakeDbEngine&) = delete;

  // The answer of every call of proc that finds no queued answer.
  void Default(const std::string& proc, db::Answer answer);
  // Queued answers of proc, each used once, in order, before the default.
  void Push(const std::string& proc, db::Answer answer);
  // Answers every call of proc that finds no queued answer from its SQL text (instead of a
  // default); runs on the host's workers, so it must be safe to call from several threads.
  using Answerer = std::function<db::Answer(const std::string& sql)>;
  void Serve(const std::string& proc, Answerer answerer);

  std::vector<Sent> Calls() const;
  // The SQL texts received for proc, in order.
  std::vector<std::string> Texts(const std::string& proc) const;
  // Polls until proc received at least n texts.
  bool WaitForTexts(const std::string& proc, std::size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Off: texts are answered but not kept (a long-running platform); on by default.
  void SetRecording(bool on);
  // Called for every text received, recorded or not, on the host's workers (outside the
  // fake's lock); replaces an earlier observer.
  using Observer = std::function<void(const Sent&)>;
  void Observe(Observer observer);
  // Forgets answers and recorded texts.
  void Reset();

  // The procedure a text runs ("exec [@RETURN_VALUE = ]name ..."), looked for outside quoted
  // values; "" for any other text.
  static std::string ProcName(std::string_view sql);
  // The values a text sets ("set @UserID=7; ... set @Nick=N'a''b'"), by parameter name: quoted
  // values unquoted, others as written. A value that is no complete literal is left out.
  static std::map<std::string, std::string> Params(std::string_view sql);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tidedeck::testkit
