#pragma once
// A fake Consul agent on loopback: the HTTP calls of the RPC discovery and registry.
//
//   GET    /v1/kv/<key>[?recurse][&index=N&wait=5s]   entries as JSON (Value in base64, null
//                                                    when empty), X-Consul-Index, 404 when none;
//                                                    with index, a blocking query that returns
//                                                    on a change under the key or after wait
//   PUT    /v1/kv/<key>[?acquire=S|release=S][&flags=N]   body is the value; "true"/"false"
//   DELETE /v1/kv/<key>[?recurse]
//   PUT    /v1/session/create        {"TTL","Behavior","LockDelay","Name"} -> {"ID"}
//   PUT    /v1/session/renew/<id>    404 when unknown
//   PUT    /v1/session/destroy/<id>
//   GET    /v1/session/info/<id>
//   PUT    /v1/agent/service/register, PUT /v1/agent/service/deregister/<id>, GET /v1/agent/services
//
// Sessions lapse after twice their TTL without renewal, as on Consul's servers (scaled by
// Options::ttl_scale so tests run fast); a lapsed
// or destroyed session deletes (behaviour "delete") or releases ("release") the keys it
// holds, and those keys cannot be acquired again for the session's lock delay.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidedeck::testkit {

class FakeConsul {
 public:
  struct Options {
    // Multiplies session TTLs and lock delays.
    double ttl_scale = 1.0;
    // 0 picks a free port; a fixed one lets a test restart the agent at the same address.
    int port = 0;
  };

  struct AgentService {
    std::string id, name, address;
    int port = 0;
    std::string check_tcp, check_interval, check_timeout, check_deregister;
    std::string body;  // the registration as sent
  };

  FakeConsul();
  explicit FakeConsul(Options options);
  ~FakeConsul();
  FakeConsul(const FakeConsul&) = delete;
  FakeConsul& operator=(const FakeConsul&) = delete;

  // "127.0.0.1:port"
  std::string Address() const;
  int Port() const;
  // Stops answering: the port is closed, so clients see a Consul agent that is down.
  void Stop();

  // Direct access to the key/value store (wakes blocking queries like a PUT does).
  void Put(const std::string& key, const std::string& value);
  void Delete(const std::string& key, bool recurse = false);
  std::optional<std::string> Get(const std::string& key) const;
  std::vector<std::pair<std::string, std::string>> List(const std::string& prefix) const;
  // Replaces the store as the restore of a snapshot does: the keys are these, the index
  // starts again from 1, no session is left, and every blocking query waiting now is answered
  // at once, with the new (lower) index.
  void Restore(const std::vector<std::pair<std::string, std::string>>& keys);
  // The session holding a key, empty when none.
  std::string SessionOf(const std::string& key) const;

  std::size_t SessionCount() const;
  // Lapses a session at once, as if its TTL ran out.
  void ExpireSession(const std::string& id);

  std::vector<AgentService> Services() const;

  // Blocking queries waiting now, and KV list requests answered so far (for tests that
  // wait until a watch is in place).
  int WaitingQueries() const;
  int KvRequests() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tidedeck::testkit
