/*
 * Answers the two database-engine methods on the harness's RPC host without running any SQL. Both
 * handlers pass the text to State::Take, which finds the procedure name, shows the text to the
 * observer, records it and chooses an answer; the handler then copies out the part its method
 * returns. The State is shared between the test's thread and the host's workers under one mutex,
 * and callbacks run with that mutex released. Two small scanners read procedure names and
 * parameter values out of SQL text.
 */
#include "testkit/fake_dbengine.h"

#include <deque>
#include <thread>

#include "testkit/service_harness.h"

namespace tidedeck::testkit {

namespace dbe = micros::dbengine;

// All maps are keyed by the procedure name that ProcName returns, so text without a procedure
// shares the key "".
struct FakeDbEngine::State {
  mutable std::mutex mu;
  std::map<std::string, db::Answer> defaults;
  std::map<std::string, Answerer> answerers;
  std::map<std::string, std::deque<db::Answer>> queues;
  std::vector<Sent> sent;
  bool recording = true;
  Observer observer;

  // Picks the answer for one text: queued, then computed by an answerer, then the default, then no
  // rows. A default is therefore not reached while an answerer is set for the same procedure.
  db::Answer Take(const std::string& method, const std::string& sql) {
    std::string proc = ProcName(sql);
    Observer watch;
    {
      std::lock_guard lk(mu);
      // Copied so that the observer runs unlocked and may call the fake's own methods. It runs
      // before the text is recorded, so once WaitForTexts has seen a text, the observer has
      // already returned from it.
      watch = observer;
    }
    if (watch) watch(Sent{method, proc, sql});
    Answerer answerer;
    {
      std::lock_guard lk(mu);
      if (recording) sent.push_back(Sent{method, proc, sql});
      if (auto it = queues.find(proc); it != queues.end() && !it->second.empty()) {
        db::Answer a = std::move(it->second.front());
        it->second.pop_front();
        return a;
      }
      if (auto it = answerers.find(proc); it != answerers.end()) {
        answerer = it->second;
      } else if (auto d = defaults.find(proc); d != defaults.end()) {
        return d->second;
      } else {
        // Both parts of this answer are empty: ExecuteRs replies with no rows and Execute with an
        // empty string.
        return db::NoRows();
      }
    }
    return answerer(sql);  // outside the lock: it may take locks of its own
  }
};

FakeDbEngine::FakeDbEngine() : FakeDbEngine(ServiceHarness::Get()) {}

FakeDbEngine::FakeDbEngine(ServiceHarness& harness) : state_(std::make_shared<State>()) {
  harness.Register(dbe::kService);
  // The handlers keep the state alive: a call still in flight when this object goes finds it.
  auto state = state_;
  harness.Host().Handle<dbe::Request, dbe::ResponseRs>(dbe::kService, "ExecuteRs",
                                                       [state](const dbe::Request& q, dbe::ResponseRs& p) {
                                                         db::Answer a = state->Take("ExecuteRs", q.Name);
                                                         // An error wins over any rows or JSON in the same
                                                         // answer.
                                                         if (a.error) return Error(*a.error);
                                                         // Only rows are used here and only json in Execute,
                                                         // so an answer built with db::Json reaches an
                                                         // ExecuteRs call as no rows.
                                                         p.Data = std::move(a.rows);
                                                         return Error();
                                                       });
  harness.Host().Handle<dbe::Request, dbe::Response>(dbe::kService, "Execute",
                                                     [state](const dbe::Request& q, dbe::Response& p) {
                                                       db::Answer a = state->Take("Execute", q.Name);
                                                       if (a.error) return Error(*a.error);
                                                       p.Data = std::move(a.json);
                                                       return Error();
                                                     });
}

void FakeDbEngine::Default(const std::string& proc, db::Answer answer) {
  std::lock_guard lk(state_->mu);
  state_->defaults[proc] = std::move(answer);
}

void FakeDbEngine::Push(const std::string& proc, db::Answer answer) {
  std::lock_guard lk(state_->mu);
  state_->queues[proc].push_back(std::move(answer));
}

// An empty function switches observing off.
void FakeDbEngine::Observe(Observer observer) {
  std::lock_guard lk(state_->mu);
  state_->observer = std::move(observer);
}

void FakeDbEngine::SetRecording(bool on) {
  std::lock_guard lk(state_->mu);
  state_->recording = on;
}

// Pass a callable function: the lookup goes by key, and calling an empty one throws
// std::bad_function_call. Reset removes answerers.
void FakeDbEngine::Serve(const std::string& proc, Answerer answerer) {
  std::lock_guard lk(state_->mu);
  state_->answerers[proc] = std::move(answerer);
}

std::vector<FakeDbEngine::Sent> FakeDbEngine::Calls() const {
  std::lock_guard lk(state_->mu);
  return state_->sent;
}

std::vector<std::string> FakeDbEngine::Texts(const std::string& proc) const {
  std::lock_guard lk(state_->mu);
  std::vector<std::string> out;
  for (const Sent& s : state_->sent)
    if (s.proc == proc) out.push_back(s.sql);
  return out;
}

// Counts all texts recorded since the start or the last Reset. Texts received while recording is
// off do not count, so waiting for them ends at the deadline.
bool FakeDbEngine::WaitForTexts(const std::string& proc, std::size_t n, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Texts(proc).size() < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The observer and the recording switch stay as they were.
void FakeDbEngine::Reset() {
  std::lock_guard lk(state_->mu);
  state_->defaults.clear();
  state_->answerers.clear();
  state_->queues.clear();
  state_->sent.clear();
}

// Scans left to right and returns the word after the first exec that stands outside quotes: "set
// @T='exec x'; exec A_B 1" gives "A_B". The match is case-sensitive.
std::string FakeDbEngine::ProcName(std::string_view sql) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // Counting '@' and '_' as word characters keeps names such as @exec from being taken for the
  // keyword.
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@';
  };
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'') {  // a quoted value: '' stands for one quote inside it
      // Stops at the closing quote, stepping over doubled ones. With no closing quote the index
      // runs past the end, the outer loop stops and the result is "".
      for (++i; i < sql.size(); ++i) {
        if (sql[i] != '\'') continue;
        if (i + 1 < sql.size() && sql[i + 1] == '\'') {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      continue;
    }
    // Needs a non-word character or the start before exec, and white space or the end after it, so
    // "execute" does not match.
    bool at_word = (i == 0 || !word_char(sql[i - 1])) && sql.substr(i, 4) == "exec" &&
                   (i + 4 == sql.size() || is_space(sql[i + 4]));
    if (!at_word) {
      ++i;
      continue;
    }
    std::size_t j = i + 4;
    while (j < sql.size() && is_space(sql[j])) ++j;
    // Skips the return-value target with its spaces and equals sign: "exec @RETURN_VALUE = P 1"
    // gives "P".
    if (sql.substr(j, 13) == "@RETURN_VALUE") {
      j += 13;
      while (j < sql.size() && (is_space(sql[j]) || sql[j] == '=')) ++j;
    }
    std::size_t end = j;
    while (end < sql.size() && !is_space(sql[end]) && sql[end] != ';') ++end;
    return std::string(sql.substr(j, end - j));
  }
  return "";
}

// Keys keep their leading '@', since the scan moves past "set " only: "set @UserID=7; set
// @Nick=N'a''b'" gives "@UserID" as "7" and "@Nick" as "a'b".
std::map<std::string, std::string> FakeDbEngine::Params(std::string_view sql) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while ((at = sql.find("set @", at)) != std::string_view::npos) {
    at += 4;
    std::size_t eq = sql.find('=', at);
    if (eq == std::string_view::npos) break;
    std::string name(sql.substr(at, eq - at));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::size_t v = eq + 1;
    // The N prefix is dropped only when a quote follows directly; any other value starting with N
    // stays as written.
    if (v < sql.size() && sql[v] == 'N' && v + 1 < sql.size() && sql[v + 1] == '\'') ++v;
    if (v < sql.size() && sql[v] == '\'') {  // a quoted text: '' stands for one quote
      std::string text;
      bool closed = false;
      for (++v; v < sql.size(); ++v) {
        if (sql[v] != '\'') {
          text += sql[v];
          continue;
        }
        if (v + 1 < sql.size() && sql[v + 1] == '\'') {
          text += '\'';
          ++v;
          continue;
        }
        closed = true;
        ++v;
        break;
      }
      if (closed) out[name] = std::move(text);
      // The search resumes behind the literal, so a "set @" inside a quoted value is not read as
      // another parameter. After an unclosed quote this is the end of the text.
      at = v;
      continue;
    }
    std::size_t end = sql.find(';', v);
    if (end == std::string_view::npos) end = sql.size();
    // Runs up to the semicolon or the end of the text, spaces included. When a name is set twice,
    // the later value wins.
    out[name] = std::string(sql.substr(v, end - v));
    at = end;
  }
  return out;
}

}  // namespace tidedeck::testkit
