/*
 * Plays table rows against a hall server that runs on fake back ends, and checks what came out.
 * Start sets the configuration, starts the hall and logs one player in; Run does this once and
 * then hands the rows to Play in order. Play notes how many calls the named back ends already
 * hold, sends the request, and compares the reply, the new calls and the log with the row. The
 * player, the fakes' call records and the session carry over from row to row, so a row can depend
 * on those before it.
 */
#include <algorithm>
#include <sstream>

#include "base/codec/json.h"
#include "base/utils/gofmt.h"
#include "hall/handler_table.h"
#include "testkit/wait.h"

namespace tidedeck::gatesink::handlertable {

namespace {

using namespace std::chrono_literals;

const std::string kNone = "<none>";

// An expectation whose single text is kNone asks for no call. An empty list of texts is different:
// it asks for a call with whatever content.
bool WatchesOnly(const Expect& e) { return e.texts.size() == 1 && e.texts[0] == kNone; }

// The text of a request's fields for a failure message.
std::string Show(const codec::Value& v) { return codec::json::Marshal(v); }

// Every key of the expected object holds the same value in the actual one.
void ExpectFields(const std::string& what, const codec::Value& got, const std::string& fields) {
  codec::Value want;
  ASSERT_FALSE(codec::json::Unmarshal(fields, want)) << "the row's fields are no JSON: " << fields;
  ASSERT_EQ(want.type(), codec::Value::Type::Map) << fields;
  ASSERT_EQ(got.type(), codec::Value::Type::Map) << what << " sent no record: " << Show(got);
  // The match is one-sided: wanting {"HigherUserId":77} also accepts a request that carries UserId
  // besides.
  for (const auto& member : want.map()) {
    const std::string key(member.key.bytes());
    const codec::Value* value = got.Find(key);
    if (!value) {
      ADD_FAILURE() << what << " sent no field " << key << ": " << Show(got);
      continue;
    }
    // Comparing the JSON text makes nested lists and objects match as a whole, and keeps 1 apart
    // from "1".
    EXPECT_EQ(Show(*value), Show(member.value)) << what << " field " << key << " in " << Show(got);
  }
}

}  // namespace

testkit::FakeCore& Row::t_core(HandlerTable& t) { return t.core(); }
testkit::FakeDbEngine& Row::t_db(HandlerTable& t) { return t.db(); }
void Row::t_reply(HandlerTable& t, const std::string& service, const std::string& method, const std::string& body) {
  t.Register(service);
  t.host().Reply(service, method, body);
}
void Row::t_drop(HandlerTable& t, const std::string& service, const std::string& method) {
  t.Register(service);
  t.host().Script(service, method, testkit::FakeRpcHost::DropConnection());
}
void Row::t_register(HandlerTable& t, const std::string& service) { t.Register(service); }

void HandlerTable::Start(const Session& session) {
  Settings(session.chipRoom, session.slotAdmins);
  if (session.server) {
    // The changed copy is put in place before StartHall, so the hall starts with it.
    config::Server server = *config::GetServer();
    session.server(server);
    config::SetServer(std::move(server));
  }
  // A ticker that never comes during the rows, and a quick login task action, which the start
  // waits for: no call of the login's work lands in a row.
  StartHall(SinkOptions{std::chrono::hours(1), std::chrono::milliseconds(1)});
  player_ = &Connect();
  user_id_ = session.userId;
  logins_->NextGuest(session.guest);
  Login(*player_, session.userId, session.gold, session.bank);
  ASSERT_TRUE(core_.WaitForCalls("OnUserEnter", 1));
  if (session.chipRoom <= 0) {
    ASSERT_TRUE(WaitForCalls("task", "DoTaskAction", 1));
  }
  player_->RoundTrip();
  // A failed ASSERT above leaves Start early with the flag still false, which is how Run learns of
  // it.
  started_ = true;
}

// Once started_ is set, a later Run ignores its session and plays on with the same login.
void HandlerTable::Run(const std::vector<Row>& rows, const Session& session) {
  if (!started_) Start(session);
  ASSERT_TRUE(started_);
  for (const auto& row : rows) {
    SCOPED_TRACE(gofmt::Sprintf("row %q with Data %q", row.msg, row.data));
    Play(row);
    // Failed EXPECTs let the next rows run; a failed ASSERT, even inside a helper, ends the table.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

std::size_t HandlerTable::CountCalls(const Expect& e) const {
  switch (e.kind) {
    case Expect::Kind::kCore:
      return core_.Calls(e.method).size();
    case Expect::Kind::kRpc:
      return Calls(e.service, e.method).size();
    case Expect::Kind::kDb:
      return db_.Texts(e.method).size();
  }
  return 0;
}

void HandlerTable::CheckCalls(const Expect& e, std::size_t from, std::size_t index) const {
  const std::string what = e.kind == Expect::Kind::kRpc ? e.service + "." + e.method : e.method;
  switch (e.kind) {
    case Expect::Kind::kCore: {
      const auto call = core_.Calls(e.method).at(from + index);
      // A leading brace asks for a match by fields. Other texts must equal the Data exactly, so ""
      // demands empty Data.
      if (!e.fields.empty() && e.fields.front() == '{') {
        codec::Value got;
        codec::json::Unmarshal(call.Data, got);
        ExpectFields(what, got, e.fields);
      } else {
        EXPECT_EQ(call.Data, e.fields) << what << "'s Data";
      }
      break;
    }
    case Expect::Kind::kRpc: {
      const auto call = Calls(e.service, e.method).at(from + index);
      codec::Value got;
      ASSERT_FALSE(codec::msgpack::Decode(call.body, got)) << what << " sent an undecodable body";
      if (!e.fields.empty()) ExpectFields(what, got, e.fields);
      break;
    }
    case Expect::Kind::kDb: {
      const auto sql = db_.Texts(e.method).at(from + index);
      for (const auto& text : e.texts) EXPECT_NE(sql.find(text), std::string::npos) << what << ": " << sql;
      break;
    }
  }
}

void HandlerTable::Play(const Row& row) {
  // The back ends the row names, with their call counts before it.
  struct Watch {
    const Expect* first;
    std::size_t before;
    std::vector<const Expect*> wanted;
  };
  std::map<std::string, Watch> watches;
  for (const auto& e : row.expects) {
    // Expectations for the same method share one Watch: two of them mean two calls, matched in the
    // row's order. The kind in the key keeps a core command apart from a database procedure of the
    // same name.
    const std::string key = std::to_string(static_cast<int>(e.kind)) + "/" + e.service + "/" + e.method;
    auto it = watches.find(key);
    if (it == watches.end()) it = watches.emplace(key, Watch{&e, 0, {}}).first;
    if (!WatchesOnly(e)) it->second.wanted.push_back(&e);
  }

  std::shared_ptr<const config::HallConfig> saved;
  if (row.hall) {
    saved = config::GetHallConfig();
    config::HallConfig next = *saved;
    row.hall(next);
    config::SetHallConfig(std::move(next));
  }
  for (const auto& script : row.scripts) script(*this);
  // Counted after the scripts have run and just before the send, so the difference later holds the
  // row's own calls.
  for (auto& [key, w] : watches) w.before = CountCalls(*w.first);

  testkit::LogCapture logs;
  Player& p = *player_;
  const std::size_t seen = p.got.size();
  const std::string name = row.reply_name.empty() ? row.msg : row.reply_name;
  p.Send(row.msg, row.data);
  // An expected reply of "" still takes this branch; a row that wants silence has no reply set at
  // all.
  if (row.reply) {
    EXPECT_EQ(p.Next(name), row.reply) << "the reply under " << name;
  } else {
    // The round trip gives the hall time to handle the request, so that a wrong reply has arrived
    // before the loop looks for it.
    p.RoundTrip();
    for (std::size_t i = seen; i < p.got.size(); ++i)
      EXPECT_NE(p.got[i].Msg, name) << "an unexpected reply: " << p.got[i].Data;
  }

  for (auto& [key, w] : watches) {
    const std::size_t want = w.wanted.size();
    // Calls made by tasks the handler started may come after the reply.
    if (want > 0) testkit::Eventually([&] { return CountCalls(*w.first) >= w.before + want; }, 3s);
    // Counted afresh after the wait, so a surplus shows too: one wanted and two made gives 2
    // against 1.
    const std::size_t got = CountCalls(*w.first) - w.before;
    const std::string what = w.first->kind == Expect::Kind::kRpc ? w.first->service + "." + w.first->method
                                                                 : w.first->method;
    EXPECT_EQ(got, want) << "calls of " << what;
    // The smaller number keeps the index inside both lists; with one call of two wanted, that one
    // is still checked.
    for (std::size_t i = 0; i < std::min(got, want); ++i) CheckCalls(*w.wanted[i], w.before, i);
  }
  for (const auto& line : row.logs) EXPECT_TRUE(logs.WaitFor(line, 1, 3s)) << "no log line " << line << "\n" << logs.Text();
  for (const auto& check : row.after) check(*this);
  // Looked for after the waits above, when late lines have had their chance to appear.
  for (const auto& text : row.hidden) EXPECT_EQ(logs.Count(text), 0) << text << " logged:\n" << logs.Text();
  if (row.max_line) {
    std::istringstream lines(logs.Text());
    for (std::string line; std::getline(lines, line);)
      EXPECT_LE(line.size(), *row.max_line) << "a line of " << line.size() << " bytes: " << line.substr(0, 200);
  }
  // Play itself uses no ASSERT, so a failed check does not skip this and the next row gets the old
  // configuration back.
  if (saved) config::SetHallConfig(*saved);
}

}  // namespace tidedeck::gatesink::handlertable
