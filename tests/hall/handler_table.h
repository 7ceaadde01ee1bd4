#pragma once
// A table runner for the hall's request handlers. A row sends one message on one logged-in
// session, with the back end's answers scripted, and checks the calls the handler made (the
// fields that matter), the reply (or that none came) and the log lines:
//
//   class FriendsTable : public handlertable::HandlerTable {};
//   TEST_F(FriendsTable, Rows) {
//     Run({
//         Row("friendApply", R"({"TargetUserID":7})")
//             .Core("FriendApply", R"({"UserId":101,"TargetUserID":7})", Resp(1, "[7]"))
//             .Replies("[7]"),
//         Row("friendApply", R"({"TargetUserID":7})")
//             .Core("FriendApply", R"({"UserId":101})", Resp(0, "no"))
//             .Replies("no").Logs("[D]user.friendApply failed {0 [] no}"),
//         Row("friendApply", "not json").NoCall("FriendApply")
//             .Replies("Friend_req Unmarshal data failed not json").Logs("[R]Friend_req Unmarshal"),
//     });
//   }
//
// Calls: Core(cmd, fields, answer) scripts the core command's next answer and expects one call
// whose Data holds the fields (a JSON object: only the keys given are compared; any other text:
// the whole Data). Rpc<Rep>(service, method, fields, reply) does the same for a micro-service
// method, with the MessagePack body's fields; Db(proc, {texts}, answer) for a stored procedure,
// whose SQL text must hold each text. CoreFails / RpcDrops / DbFails script a failed call.
// Every (service, method) a row names is watched: the row fails when the handler calls it more
// often than the row expects. NoCall(cmd) / NoRpc(service, method) / NoDb(proc) watch without
// expecting a call.
//
// The session: user id 101, nickname "p101", gold 1000, bank 0, address 127.0.0.1, in a gold
// hall; Session{...} for others (a guest, a chip room, other amounts). Hall settings for one
// row: .Hall([](config::HallConfig& h) { h.GuestMatchClose = 1; }).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/coreservice/client.h"
#include "base/codec/msgpack.h"
#include "base/codec/value.h"
#include "gate/config/hall.h"
#include "gate/config/server.h"
#include "hall/gatesink/hall_fixture.h"
#include "testkit/fake_dbengine.h"
#include "testkit/log_capture.h"

namespace tidedeck::gatesink::handlertable {

inline constexpr std::int64_t kUser = 101;

// The JSON decoder's error for empty Data.
inline const std::string kEmptyData = "unexpected end of JSON input";

inline coreservice::Response Resp(std::int64_t code, std::string data = "") {
  coreservice::Response r;
  r.RetCode = code;
  r.Data = std::move(data);
  return r;
}

struct Session {
  std::int64_t userId = kUser;
  std::int64_t gold = 1000;
  std::int64_t bank = 0;
  bool guest = false;
  std::int64_t chipRoom = 0;  // the server setting IsChipRoom
  std::vector<std::int64_t> slotAdmins;
  // Further server settings (PartnerApiBase, ...).
  std::function<void(config::Server&)> server;
};

class HandlerTable;

// One expected call: the back end, the method, and what its request must hold.
struct Expect {
  enum class Kind { kCore, kRpc, kDb };
  Kind kind = Kind::kCore;
  std::string service;  // kRpc
  std::string method;   // the command, the method or the procedure
  std::string fields;   // kCore/kRpc: a JSON object of the fields that matter, or the whole Data (kCore)
  std::vector<std::string> texts;  // kDb: texts the SQL holds
};

struct Row {
  Row(std::string msg, std::string data) : msg(std::move(msg)), data(std::move(data)) {}

  // A core command: its next answer, and the call the row expects.
  Row Core(std::string cmd, std::string fields, coreservice::Response answer = Resp(1)) && {
    scripts.push_back([cmd, answer](HandlerTable& t) { t_core(t).Script(cmd, answer); });
    expects.push_back({Expect::Kind::kCore, "", std::move(cmd), std::move(fields), {}});
    return std::move(*this);
  }
  // The command's next call fails (the handler then sees the zero Response).
  Row CoreFails(std::string cmd, std::string fields) && {
    scripts.push_back([cmd](HandlerTable& t) { t_core(t).Fail(cmd); });
    expects.push_back({Expect::Kind::kCore, "", std::move(cmd), std::move(fields), {}});
    return std::move(*this);
  }
  Row NoCall(std::string cmd) && {
    expects.push_back({Expect::Kind::kCore, "", std::move(cmd), "", {}});
    expects.back().texts = {"<none>"};
    return std::move(*this);
  }

  // A micro-service method answered with the reply record.
  template <class Rep>
  Row Rpc(std::string service, std::string method, std::string fields, Rep reply) && {
    std::string body = codec::msgpack::Encode(reply);
    scripts.push_back([service, method, body](HandlerTable& t) { t_reply(t, service, method, body); });
    expects.push_back({Expect::Kind::kRpc, std::move(service), std::move(method), std::move(fields), {}});
    return std::move(*this);
  }
  // The method's next call loses its connection without an answer.
  Row RpcDrops(std::string service, std::string method, std::string fields) && {
    scripts.push_back([service, method](HandlerTable& t) { t_drop(t, service, method); });
    expects.push_back({Expect::Kind::kRpc, std::move(service), std::move(method), std::move(fields), {}});
    return std::move(*this);
  }
  Row NoRpc(std::string service, std::string method) && {
    scripts.push_back([service](HandlerTable& t) { t_register(t, service); });
    expects.push_back({Expect::Kind::kRpc, std::move(service), std::move(method), "", {"<none>"}});
    return std::move(*this);
  }

  // A stored procedure: its next answer, and a call whose SQL text holds each text.
  Row Db(std::string proc, std::vector<std::string> texts, testkit::db::Answer answer = testkit::db::NoRows()) && {
    scripts.push_back([proc, answer](HandlerTable& t) { t_db(t).Push(proc, answer); });
    expects.push_back({Expect::Kind::kDb, "", std::move(proc), "", std::move(texts)});
    return std::move(*this);
  }
  Row DbFails(std::string proc, std::vector<std::string> texts) && {
    return std::move(*this).Db(std::move(proc), std::move(texts), testkit::db::CallFails());
  }
  Row NoDb(std::string proc) && {
    expects.push_back({Expect::Kind::kDb, "", std::move(proc), "", {"<none>"}});
    return std::move(*this);
  }

  // Anything else the row needs before it is sent (a handler of its own, Redis keys, ...).
  Row Before(std::function<void(HandlerTable&)> f) && { return scripts.push_back(std::move(f)), std::move(*this); }
  Row Hall(std::function<void(config::HallConfig&)> f) && { return hall = std::move(f), std::move(*this); }
  // Checks after the reply and the calls (the session's record, a fake's state, ...).
  Row Then(std::function<void(HandlerTable&)> f) && { return after.push_back(std::move(f)), std::move(*this); }

  Row Replies(std::string text) && { return reply = std::move(text), std::move(*this); }
  Row RepliesAs(std::string name, std::string text) && {
    return reply_name = std::move(name), reply = std::move(text), std::move(*this);
  }
  // No reply under the request's name (or under name).
  Row NoReply(std::string name = "") && { return reply_name = std::move(name), reply.reset(), std::move(*this); }
  // A log line that must appear: the file form "[D]text", or any part of a line.
  Row Logs(std::string line) && { return logs.push_back(std::move(line)), std::move(*this); }
  // A text that must appear in no line.
  Row LogsNothingWith(std::string text) && { return hidden.push_back(std::move(text)), std::move(*this); }
  // No line the row wrote is longer than bytes (time and level tag included).
  Row LinesAtMost(std::size_t bytes) && { return max_line = bytes, std::move(*this); }

  std::string msg, data;
  std::vector<std::function<void(HandlerTable&)>> scripts;
  std::vector<std::function<void(HandlerTable&)>> after;
  std::vector<Expect> expects;
  std::function<void(config::HallConfig&)> hall;
  std::string reply_name;              // empty: msg
  std::optional<std::string> reply;    // none: no reply
  std::vector<std::string> logs;
  std::vector<std::string> hidden;
  std::optional<std::size_t> max_line;

 private:
  // Access to the fixture's fakes (defined below, once HandlerTable is complete).
  static testkit::FakeCore& t_core(HandlerTable& t);
  static testkit::FakeDbEngine& t_db(HandlerTable& t);
  static void t_reply(HandlerTable& t, const std::string& service, const std::string& method, const std::string& body);
  static void t_drop(HandlerTable& t, const std::string& service, const std::string& method);
  static void t_register(HandlerTable& t, const std::string& service);
};

class HandlerTable : public HallFixture {
 public:
  void SetUp() override {}

  // Starts the hall and logs the session in (once per test), then plays the rows in order.
  void Run(const std::vector<Row>& rows, const Session& session = {});

  // The session's player, after Run started it (for checks after the rows).
  Player& player() { return *player_; }
  testkit::FakeCore& core() { return core_; }
  testkit::FakeDbEngine& db() { return db_; }
  testkit::FakeRpcHost& host() { return harness_.Host(); }
  // The session's record in the gate.
  std::shared_ptr<UserInfo> Record() const { return HallFixture::Record(user_id_); }
  void Register(const std::string& service) { harness_.Register(service); }

 private:
  void Start(const Session& session);
  void Play(const Row& row);
  std::size_t CountCalls(const Expect& e) const;
  void CheckCalls(const Expect& e, std::size_t from, std::size_t count) const;

  Player* player_ = nullptr;
  std::int64_t user_id_ = 0;
  bool started_ = false;
};

}  // namespace tidedeck::gatesink::handlertable
