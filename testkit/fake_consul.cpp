/*
 * Serves an in-memory imitation of Consul's HTTP agent: keys with locks, sessions with TTLs, and
 * registered services. Requests pass through Handle to one function per area, while the public
 * methods let a test read or change the same maps directly; both sides take mu, and methods ending
 * in Locked expect it to be held already. Key changes raise a shared index, and Changed then wakes
 * the blocking queries parked in KvGet, which compare that index with the one their client sent.
 * Sweep runs beside the handlers and invalidates sessions that were not renewed in time.
 */
#include "testkit/fake_consul.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <charconv>
#include <cmath>
#include <list>
#include <map>
#include <mutex>

#include "base/codec/json.h"
#include "base/codec/record.h"
#include "base/utils/task.h"
#include "testkit/http_server.h"

namespace tidedeck::testkit {

namespace asio = boost::asio;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// One entry of a key listing, as Consul writes it. The agent's coroutines hold it in their
// frames, so it is not file-local (HACKING.md, "Unity build").
namespace fake_consul_detail {
struct KVEntry {
  std::uint64_t LockIndex = 0;
  std::string Key;
  std::uint64_t Flags = 0;
  std::optional<codec::Bytes> Value;  // base64, null when empty
  std::uint64_t CreateIndex = 0;
  std::uint64_t ModifyIndex = 0;
  // Empty when no session holds the key; CodecTags marks the field to be omitted then.
  std::string Session;
};
BOOST_DESCRIBE_STRUCT(KVEntry, (), (LockIndex, Key, Flags, Value, CreateIndex, ModifyIndex, Session))
inline codec::Tags CodecTags(const KVEntry*) { return codec::Tags().OmitEmpty(&KVEntry::Session); }
}  // namespace fake_consul_detail

using fake_consul_detail::KVEntry;

namespace {

// Go's time.ParseDuration for the forms Consul clients send ("10s", "1m30s", "150ms").
std::optional<nanoseconds> ParseDuration(std::string_view s) {
  // Adds up number and unit pairs: "1m30s" gives 1 * 60e9, then 30 * 1e9, in total 90e9 ns. A
  // number without a unit, such as "10", or an unknown unit gives none; only a bare "0" may go
  // without.
  if (s.empty()) return std::nullopt;
  if (s == "0") return nanoseconds(0);
  double total = 0;
  while (!s.empty()) {
    std::size_t i = 0;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    if (i == 0) return std::nullopt;
    double v = std::stod(std::string(s.substr(0, i)));
    s.remove_prefix(i);
    std::size_t j = 0;
    while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
    std::string_view unit = s.substr(0, j);
    s.remove_prefix(j);
    double mul = unit == "ns" ? 1 : unit == "us" ? 1e3 : unit == "ms" ? 1e6 : unit == "s" ? 1e9
               : unit == "m"  ? 60e9 : unit == "h" ? 3600e9 : -1;
    if (mul < 0) return std::nullopt;
    total += v * mul;
  }
  return nanoseconds(static_cast<long long>(total));
}

// A missing, non-numeric or overflowing text gives 0, because from_chars leaves v untouched when
// it fails. KvGet depends on this: index 0 means an answer without blocking.
std::uint64_t ParseU64(const std::optional<std::string>& s) {
  std::uint64_t v = 0;
  if (s) std::from_chars(s->data(), s->data() + s->size(), v);
  return v;
}

HttpResponse Json(const json::value& v, int status = 200) {
  return HttpResponse{status, {}, json::serialize(v), "application/json"};
}

HttpResponse TextResponse(int status, std::string body) { return HttpResponse{status, {}, std::move(body)}; }

}  // namespace

struct FakeConsul::Impl {
  // create_index is set by the first put and modify_index by every change. lock_index counts how
  // often the key went from free to held, and session names the holder or is empty.
  struct Entry {
    std::string value;
    std::uint64_t create_index = 0, modify_index = 0, lock_index = 0, flags = 0;
    std::string session;
  };
  // A ttl of zero means the session never lapses: Sweep then ignores the deadline. ttl_text keeps
  // the client's own spelling so that answers can repeat it.
  struct Session {
    std::string id, name, behavior = "release";
    nanoseconds ttl{0}, lock_delay{std::chrono::seconds(15)};
    std::string ttl_text;
    Clock::time_point deadline;
    std::uint64_t create_index = 0;
  };

  Options options;
  mutable std::mutex mu;
  std::map<std::string, Entry> kv;
  // The index at which each deleted key went away. Without it a query blocked on a key would not
  // see its deletion as a newer index.
  std::map<std::string, std::uint64_t> tombstones;
  // Until when a key refuses new holders after the session that held it was invalidated.
  std::map<std::string, Clock::time_point> lock_delays;
  std::map<std::string, Session> sessions;
  std::map<std::string, AgentService> services;
  std::uint64_t index = 1;
  std::uint64_t restores = 0;  // a blocking query that sees it change is answered at once
  // Counts the same queries as waiters, but under mu, so that a test thread can read it.
  int waiting = 0;
  int kv_requests = 0;
  std::list<asio::steady_timer*> waiters;  // server thread only
  std::unique_ptr<HttpServer> server;
  asio::any_io_executor ex;  // the server's; handlers never read `server` itself

  // Shortens or stretches real time for tests: with ttl_scale 0.01 a TTL of 10 s becomes 100 ms,
  // and Lapse doubles that to 200 ms.
  nanoseconds Scaled(nanoseconds d) const {
    return nanoseconds(static_cast<long long>(static_cast<double>(d.count()) * options.ttl_scale));
  }
  // Consul's servers invalidate a session only after twice its TTL without renewal.
  nanoseconds Lapse(nanoseconds ttl) const { return 2 * Scaled(ttl); }

  // Wakes every blocking query so it re-checks its index.
  void Changed() {
    // The cancel is posted because waiters belongs to the server's thread while callers may be on
    // another. post never runs the handler inline, so calling this with mu held is fine too.
    asio::post(ex, [this] {
      for (auto* t : waiters) t->cancel();
    });
  }

  // Gives the newest index that concerns the key, or the prefix when recurse is set, deletions
  // included: a key written at 5 and deleted at 7 gives 7. When nothing ever matched it gives the
  // global index, so even a first query for an absent key gets a non-zero index to block on.
  std::uint64_t QueryIndexLocked(const std::string& key, bool recurse) const {
    std::uint64_t idx = 0;
    auto scan = [&](const auto& map, auto index_of) {
      if (!recurse) {
        if (auto it = map.find(key); it != map.end()) idx = std::max(idx, index_of(it->second));
        return;
      }
      // The map is sorted, so keys with a common prefix stand together from lower_bound on, and
      // the first mismatch ends the scan. An empty prefix matches every key.
      for (auto it = map.lower_bound(key); it != map.end() && it->first.compare(0, key.size(), key) == 0; ++it)
        idx = std::max(idx, index_of(it->second));
    };
    scan(kv, [](const Entry& e) { return e.modify_index; });
    scan(tombstones, [](std::uint64_t i) { return i; });
    return idx == 0 ? index : idx;
  }

  // A null session leaves the holder as it is, while a pointer to an empty string clears it. Null
  // flags likewise keep the stored ones.
  void PutLocked(const std::string& key, std::string value, const std::string* session, std::uint64_t* flags) {
    ++index;
    auto [it, fresh] = kv.try_emplace(key);
    auto& e = it->second;
    if (fresh) e.create_index = index;
    e.modify_index = index;
    e.value = std::move(value);
    if (flags) e.flags = *flags;
    if (session) {
      // Only the step from free to held counts; a holder that acquires its key again leaves
      // lock_index unchanged.
      if (e.session.empty() && !session->empty()) ++e.lock_index;
      e.session = *session;
    }
    tombstones.erase(key);
  }

  // All keys removed by one call share a single new index. When nothing matches, the index stays
  // put and blocked queries see no change.
  void DeleteLocked(const std::string& key, bool recurse) {
    // Names are collected first because erasing an entry would invalidate the iterator walking
    // over it.
    std::vector<std::string> gone;
    if (!recurse) {
      if (kv.count(key)) gone.push_back(key);
    } else {
      for (auto it = kv.lower_bound(key); it != kv.end() && it->first.compare(0, key.size(), key) == 0; ++it)
        gone.push_back(it->first);
    }
    if (gone.empty()) return;
    ++index;
    for (const auto& k : gone) {
      kv.erase(k);
      tombstones[k] = index;
    }
  }

  // Ends a session and frees or deletes the keys it held, according to its behavior. An unknown id
  // does nothing.
  void InvalidateLocked(const std::string& id) {
    auto it = sessions.find(id);
    if (it == sessions.end()) return;
    // Copied because the erase below destroys the stored session, whose delay and behavior are
    // still needed.
    Session s = it->second;
    sessions.erase(it);
    // Gathered before any change, since the "delete" behavior erases from kv, which would break a
    // loop over it.
    std::vector<std::string> held;
    for (auto& [k, e] : kv)
      if (e.session == id) held.push_back(k);
    for (const auto& k : held) {
      // Set for either behavior, so a key that was deleted and not just released also refuses a
      // new holder until the delay ends.
      if (s.lock_delay.count() > 0) lock_delays[k] = Clock::now() + Scaled(s.lock_delay);
      if (s.behavior == "delete") {
        DeleteLocked(k, false);
      } else {
        // Each released key counts as a modification with its own index, which is how queries
        // watching the lock learn that it is free.
        ++index;
        kv[k].session.clear();
        kv[k].modify_index = index;
      }
    }
  }

  json::object SessionJson(const Session& s) const {
    return json::object{{"ID", s.id},           {"Name", s.name},
                        {"TTL", s.ttl_text},    {"Behavior", s.behavior},
                        {"LockDelay", s.lock_delay.count()}, {"CreateIndex", s.create_index},
                        {"ModifyIndex", s.create_index}};
  }

  asio::awaitable<void> Sweep() {
    asio::steady_timer timer(ex);
    for (;;) {
      timer.expires_after(std::chrono::milliseconds(10));
      // as_tuple turns a timer error into a result instead of an exception, so a cancelled wait
      // does not end the loop.
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      std::vector<std::string> lapsed;
      {
        std::lock_guard lk(mu);
        auto now = Clock::now();
        for (auto& [id, s] : sessions)
          if (s.ttl.count() > 0 && s.deadline <= now) lapsed.push_back(id);
        // Done after the scan, because InvalidateLocked erases from the sessions map being walked.
        for (const auto& id : lapsed) InvalidateLocked(id);
      }
      if (!lapsed.empty()) Changed();
    }
  }

  // Cuts the area prefix from the path and passes the rest on, so "/v1/kv/a/b" reaches the key
  // functions as "a/b". A method that the kv branch does not handle falls through to the 404 at
  // the end.
  asio::awaitable<HttpResponse> Handle(const HttpRequest& req) {
    const std::string& p = req.path;
    auto after = [&](std::string_view prefix) -> std::optional<std::string> {
      if (p.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
      return p.substr(prefix.size());
    };
    if (auto key = after("/v1/kv/")) {
      if (req.method == "GET") co_return co_await KvGet(req, *key);
      if (req.method == "PUT") co_return KvPut(req, *key);
      if (req.method == "DELETE") {
        {
          std::lock_guard lk(mu);
          DeleteLocked(*key, req.HasQuery("recurse"));
        }
        Changed();
        co_return Json(true);
      }
    } else if (auto rest = after("/v1/session/")) {
      co_return SessionCall(req, *rest);
    } else if (auto rest = after("/v1/agent/")) {
      co_return AgentCall(req, *rest);
    }
    co_return TextResponse(404, "no such endpoint\n");
  }

  // Answers at once when the index parameter is absent or 0. Otherwise it parks until the key's
  // index passes the given one, the store is restored or the wait runs out, and then answers with
  // the current state in each case.
  asio::awaitable<HttpResponse> KvGet(const HttpRequest& req, std::string key) {
    const bool recurse = req.HasQuery("recurse");
    const std::uint64_t want = ParseU64(req.Query("index"));
    // A missing or unreadable wait counts as 5 minutes, and longer ones are cut to 10.
    auto wait = ParseDuration(req.Query("wait").value_or("")).value_or(std::chrono::minutes(5));
    wait = std::min<nanoseconds>(wait, std::chrono::minutes(10));
    const auto deadline = Clock::now() + wait;
    if (want > 0) {
      asio::steady_timer timer(ex);
      waiters.push_back(&timer);
      {
        std::lock_guard lk(mu);
        ++waiting;
      }
      // Takes the timer off the list however the block is left, also by an exception or when the
      // coroutine is destroyed; otherwise Changed would cancel a timer that is gone. It is
      // declared after the timer and so runs before the timer's destructor. List iterators stay
      // valid while other queries come and go.
      struct Leave {
        Impl* self;
        std::list<asio::steady_timer*>::iterator it;
        ~Leave() {
          self->waiters.erase(it);
          std::lock_guard lk(self->mu);
          --self->waiting;
        }
      } leave{this, std::prev(waiters.end())};
      std::uint64_t restored;
      {
        std::lock_guard lk(mu);
        // Restore sets the index back to 1, so a client waiting with index 40 might never see a
        // higher one. A changed restore count releases it instead.
        restored = restores;
      }
      for (;;) {
        {
          std::lock_guard lk(mu);
          // With index 7 given and the key last modified at 7 the query waits; a put that makes it
          // 8 ends the loop. The test comes before the first wait, so a change made earlier is
          // answered at once.
          if (QueryIndexLocked(key, recurse) > want || restores != restored) break;
        }
        if (Clock::now() >= deadline) break;
        timer.expires_at(deadline);
        // mu is released before this suspension, otherwise the other handlers and the test's calls
        // would block on it. The cancel that Changed posts runs as a separate handler on this
        // executor, so a change landing between the check and the wait still finds the timer
        // waiting. A wake-up proves nothing by itself: the loop checks again.
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
    // Entries and the index header are read under one lock, so the header always fits the listing
    // it is sent with.
    std::lock_guard lk(mu);
    ++kv_requests;
    std::vector<KVEntry> out;
    auto add = [&](const std::string& k, const Entry& e) {
      KVEntry kv{e.lock_index, k, e.flags, std::nullopt, e.create_index, e.modify_index, e.session};
      // An empty value stays unset, so it is written as null.
      if (!e.value.empty()) kv.Value.emplace(e.value.begin(), e.value.end());
      out.push_back(std::move(kv));
    };
    if (recurse) {
      for (auto it = kv.lower_bound(key); it != kv.end() && it->first.compare(0, key.size(), key) == 0; ++it)
        add(it->first, it->second);
    } else if (auto it = kv.find(key); it != kv.end()) {
      add(it->first, it->second);
    }
    // The 404 carries the index header as well, which lets a client block until the key appears.
    HttpResponse resp = out.empty() ? TextResponse(404, "") : HttpResponse{200, {}, codec::json::Marshal(out), "application/json"};
    resp.headers.emplace_back("X-Consul-Index", std::to_string(QueryIndexLocked(key, recurse)));
    resp.headers.emplace_back("X-Consul-KnownLeader", "true");
    resp.headers.emplace_back("X-Consul-LastContact", "0");
    co_return resp;
  }

  // Writes a key plainly, or as an attempt to take or give up its lock. The answer is true or
  // false; a refused attempt changes nothing, not even the value. When both parameters are given,
  // acquire wins.
  HttpResponse KvPut(const HttpRequest& req, const std::string& key) {
    auto acquire = req.Query("acquire");
    auto release = req.Query("release");
    auto flags_text = req.Query("flags");
    std::uint64_t flags = ParseU64(flags_text);
    bool ok = true;
    {
      std::lock_guard lk(mu);
      if (acquire || release) {
        const std::string& sid = acquire ? *acquire : *release;
        if (!sessions.count(sid)) return TextResponse(500, "invalid session \"" + sid + "\"");
        auto it = kv.find(key);
        const std::string holder = it == kv.end() ? "" : it->second.session;
        if (acquire) {
          auto delay = lock_delays.find(key);
          bool delayed = delay != lock_delays.end() && delay->second > Clock::now();
          // The key must be free with no lock delay running, or already held by this session. The
          // delay does not hinder a holder that acquires again.
          ok = (holder.empty() || holder == sid) && !(holder.empty() && delayed);
          if (ok) PutLocked(key, req.body, &sid, flags_text ? &flags : nullptr);
        } else {
          // Only the holder can release. A missing key has no holder, so releasing it answers
          // false.
          ok = holder == sid;
          static const std::string none;
          // The empty string makes PutLocked clear the holder; the body is still stored as the new
          // value.
          if (ok) PutLocked(key, req.body, &none, flags_text ? &flags : nullptr);
        }
      } else {
        // A plain put does not look at the lock: it also overwrites a held key and leaves its
        // holder in place.
        PutLocked(key, req.body, nullptr, flags_text ? &flags : nullptr);
      }
    }
    if (ok) Changed();
    return Json(ok);
  }

  // Handles create, renew, destroy and info with mu held throughout, which works because nothing
  // here suspends.
  HttpResponse SessionCall(const HttpRequest& req, const std::string& rest) {
    std::lock_guard lk(mu);
    if (rest == "create" && req.method == "PUT") {
      Session s;
      if (!req.body.empty()) {
        boost::system::error_code ec;
        auto v = json::parse(req.body, ec);
        if (ec || !v.is_object()) return TextResponse(400, "Request decode failed: bad JSON\n");
        const auto& o = v.as_object();
        if (auto* n = o.if_contains("Name"); n && n->is_string()) s.name = std::string(n->as_string());
        if (auto* b = o.if_contains("Behavior"); b && b->is_string()) s.behavior = std::string(b->as_string());
        if (auto* t = o.if_contains("TTL"); t && t->is_string() && !t->as_string().empty()) {
          auto ttl = ParseDuration(std::string_view(t->as_string()));
          // The limits apply to the TTL as sent, before ttl_scale: "9s" is refused and "10s"
          // passes, however short the scaled time is.
          if (!ttl || *ttl < std::chrono::seconds(10) || *ttl > std::chrono::hours(24))
            return TextResponse(400, "Invalid Session TTL '" + std::string(t->as_string()) + "', must be between [10s=24h0m0s]\n");
          s.ttl = *ttl;
          s.ttl_text = std::string(t->as_string());
        }
        if (auto* d = o.if_contains("LockDelay")) {
          if (d->is_string()) {
            // A text that cannot be parsed leaves the default delay of 15 s.
            if (auto ld = ParseDuration(std::string_view(d->as_string()))) s.lock_delay = *ld;
          } else if (d->is_number()) {
            auto n = d->to_number<double>();
            // Numbers below 1000 are taken as seconds and larger ones as nanoseconds: 15 and
            // 15000000000 both give 15 s.
            s.lock_delay = n < 1000 ? nanoseconds(static_cast<long long>(n * 1e9)) : nanoseconds(static_cast<long long>(n));
          }
        }
      }
      if (s.behavior != "delete" && s.behavior != "release") return TextResponse(400, "Invalid Behavior setting\n");
      s.id = boost::uuids::to_string(boost::uuids::random_generator()());
      s.create_index = ++index;
      // With no TTL this is simply the present moment, which does no harm since Sweep skips such
      // sessions.
      s.deadline = Clock::now() + Lapse(s.ttl);
      sessions[s.id] = s;
      return Json(json::object{{"ID", s.id}});
    }
    if (rest.rfind("renew/", 0) == 0 && req.method == "PUT") {
      auto it = sessions.find(rest.substr(6));
      if (it == sessions.end()) return TextResponse(404, "Session id '" + rest.substr(6) + "' not found");
      // A renewal starts the full period afresh, whatever was left of the old one.
      it->second.deadline = Clock::now() + Lapse(it->second.ttl);
      return Json(json::array{SessionJson(it->second)});
    }
    if (rest.rfind("destroy/", 0) == 0 && req.method == "PUT") {
      // Destroying an unknown session changes nothing and still answers true.
      InvalidateLocked(rest.substr(8));
      Changed();
      return Json(true);
    }
    if (rest.rfind("info/", 0) == 0 && req.method == "GET") {
      // An unknown id gives an empty array with status 200, not a 404.
      json::array out;
      if (auto it = sessions.find(rest.substr(5)); it != sessions.end()) out.push_back(SessionJson(it->second));
      return Json(out);
    }
    return TextResponse(404, "no such endpoint\n");
  }

  HttpResponse AgentCall(const HttpRequest& req, const std::string& rest) {
    std::lock_guard lk(mu);
    if (rest == "service/register" && req.method == "PUT") {
      boost::system::error_code ec;
      auto v = json::parse(req.body, ec);
      if (ec || !v.is_object()) return TextResponse(400, "Request decode failed: bad JSON\n");
      const auto& o = v.as_object();
      // A field that is missing or not a string reads as empty, so only the name check below can
      // refuse a registration for a missing field.
      auto str = [](const json::object& obj, const char* k) {
        auto* x = obj.if_contains(k);
        return x && x->is_string() ? std::string(x->as_string()) : std::string();
      };
      AgentService s;
      s.id = str(o, "ID");
      s.name = str(o, "Name");
      s.address = str(o, "Address");
      if (auto* port = o.if_contains("Port"); port && port->is_number()) s.port = port->to_number<int>();
      if (auto* c = o.if_contains("Check"); c && c->is_object()) {
        s.check_tcp = str(c->as_object(), "TCP");
        s.check_interval = str(c->as_object(), "Interval");
        s.check_timeout = str(c->as_object(), "Timeout");
        s.check_deregister = str(c->as_object(), "DeregisterCriticalServiceAfter");
      }
      if (s.name.empty()) return TextResponse(400, "Missing service name\n");
      // The raw request is kept beside the parsed fields, so a test can look at parts that are not
      // read here.
      s.body = req.body;
      // A service without an id is stored under its name, which is then the key to deregister it
      // by. Registering the same key again replaces the entry.
      services[s.id.empty() ? s.name : s.id] = s;
      return TextResponse(200, "");
    }
    if (rest.rfind("service/deregister/", 0) == 0 && req.method == "PUT") {
      // An unknown id erases nothing and is answered with 200 all the same.
      services.erase(rest.substr(19));
      return TextResponse(200, "");
    }
    if (rest == "services" && req.method == "GET") {
      json::object out;
      for (const auto& [id, s] : services)
        out[id] = json::object{{"ID", s.id}, {"Service", s.name}, {"Address", s.address}, {"Port", s.port}};
      return Json(out);
    }
    return TextResponse(404, "no such endpoint\n");
  }
};

FakeConsul::FakeConsul() : FakeConsul(Options{}) {}

FakeConsul::FakeConsul(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = options;
  Impl* impl = impl_.get();
  // Answers only once the handlers' executor is known: a client may ask the moment the port
  // listens (a hall that outlived the agent).
  impl_->server = std::make_unique<HttpServer>([impl](const HttpRequest& r) { return impl->Handle(r); }, "127.0.0.1",
                                               options.port, false);
  // Must be set before Sweep starts and before Serve lets requests in, since Sweep, KvGet and
  // Changed all build on ex.
  impl_->ex = impl_->server->Executor();
  utils::Go(impl_->ex, impl_->Sweep(), "fake consul sweep");
  impl_->server->Serve();
}

// The server goes first, while the rest of Impl still exists, because its handlers work through a
// raw Impl pointer.
FakeConsul::~FakeConsul() { impl_->server.reset(); }

std::string FakeConsul::Address() const { return impl_->server->Address(); }
int FakeConsul::Port() const { return impl_->server->Port(); }
void FakeConsul::Stop() { impl_->server->Stop(); }

// Acts like a plain put over HTTP: the holder and flags of an existing key stay, and blocked
// queries are woken.
void FakeConsul::Put(const std::string& key, const std::string& value) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->PutLocked(key, value, nullptr, nullptr);
  }
  impl_->Changed();
}

void FakeConsul::Delete(const std::string& key, bool recurse) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->DeleteLocked(key, recurse);
  }
  impl_->Changed();
}

// Replaces keys, sessions and lock delays as one step under the lock, while registered services
// stay. The index starts over, so the first restored key gets index 2 and each distinct or
// repeated one after it the next number.
void FakeConsul::Restore(const std::vector<std::pair<std::string, std::string>>& keys) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->kv.clear();
    impl_->tombstones.clear();
    impl_->lock_delays.clear();
    impl_->sessions.clear();
    impl_->index = 1;
    for (const auto& [k, v] : keys) impl_->PutLocked(k, v, nullptr, nullptr);
    ++impl_->restores;
  }
  impl_->Changed();
}

std::optional<std::string> FakeConsul::Get(const std::string& key) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->kv.find(key);
  if (it == impl_->kv.end()) return std::nullopt;
  return it->second.value;
}

// Gives the pairs in key order; an empty prefix lists the whole store.
std::vector<std::pair<std::string, std::string>> FakeConsul::List(const std::string& prefix) const {
  std::lock_guard lk(impl_->mu);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = impl_->kv.lower_bound(prefix);
       it != impl_->kv.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    out.emplace_back(it->first, it->second.value);
  return out;
}

// Empty both for a missing key and for one that nobody holds.
std::string FakeConsul::SessionOf(const std::string& key) const {
  std::lock_guard lk(impl_->mu);
  auto it = impl_->kv.find(key);
  return it == impl_->kv.end() ? std::string() : it->second.session;
}

// A session past its deadline still counts until Sweep has removed it.
std::size_t FakeConsul::SessionCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->sessions.size();
}

// Takes the same path as a lapsed TTL, so the lock delay and the session's behavior apply to its
// keys.
void FakeConsul::ExpireSession(const std::string& id) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->InvalidateLocked(id);
  }
  impl_->Changed();
}

std::vector<FakeConsul::AgentService> FakeConsul::Services() const {
  std::lock_guard lk(impl_->mu);
  std::vector<AgentService> out;
  for (const auto& [id, s] : impl_->services) out.push_back(s);
  return out;
}

// A query counts from the moment it joins the waiters until it leaves them, so one sent without an
// index never shows up here.
int FakeConsul::WaitingQueries() const {
  std::lock_guard lk(impl_->mu);
  return impl_->waiting;
}

// Counts key reads as they are answered, 404s included. A parked query is added only once it wakes
// to answer, and puts and deletes are not counted.
int FakeConsul::KvRequests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->kv_requests;
}

}  // namespace tidedeck::testkit
