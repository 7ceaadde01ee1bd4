/*
 * Supplies the server list of an RPC service and reads and writes the query-form metadata kept
 * with each server. NewConsulDiscovery lists the keys under the service's prefix once, then starts
 * Watch, which repeats ListServers as a blocking query and passes each list that came with a new
 * index to Publish. Publish stores the list for GetServices and then calls the watchers. The
 * running watch holds a reference to its discovery, so a Consul discovery stays alive until Close
 * ends the loop.
 */
#include "backend/rpc/discovery.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "base/codec/json.h"
#include "base/codec/record.h"
#include "base/http/client.h"
#include "base/log/log.h"
#include "base/utils/frames.h"
#include "base/utils/gofmt.h"
#include "base/utils/task.h"

namespace tidedeck::rpc {

namespace asio = boost::asio;

namespace {

// One entry of a Consul key listing; the other fields of the answer are not needed.
struct ConsulKV {
  std::string Key;
  std::optional<codec::Bytes> Value;  // base64 in the answer, null when empty
};
BOOST_DESCRIBE_STRUCT(ConsulKV, (), (Key, Value))

class FixedDiscovery : public ServiceDiscovery {
 public:
  explicit FixedDiscovery(ServerList servers) : servers_(std::move(servers)) {}
  ServerList GetServices() const override { return servers_; }
  // The watcher is dropped, as no later list can come; ConsulDiscovery counts its ids from 1, so 0
  // never names a real watcher.
  std::uint64_t WatchService(Watcher) override { return 0; }
  void RemoveWatcher(std::uint64_t) override {}
  void Close() override {}

 private:
  const ServerList servers_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's url.QueryUnescape.
bool QueryUnescape(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both hex digits must lie inside the text: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" or
      // "%zz" fails. On failure out keeps the part decoded so far, so callers must not use it.
      if (i + 2 >= in.size() || HexDigit(in[i + 1]) < 0 || HexDigit(in[i + 2]) < 0) return false;
      out += static_cast<char>(HexDigit(in[i + 1]) * 16 + HexDigit(in[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

struct Listing {
  ServerList servers;
  std::uint64_t index = 0;
  Error error;
};

// One listing of the prefix's keys, optionally a blocking query from index.
asio::awaitable<Listing> ListServers(const http::Client& consul, const std::string& prefix, std::uint64_t index,
                                     std::chrono::milliseconds wait, std::chrono::milliseconds timeout) {
  http::Request req;
  req.target = "/v1/kv/" + http::EscapeComponent(prefix, true) + "?recurse=";
  // Without an index Consul answers at once. With one it holds the request until something changes
  // or the wait runs out: index 42 and five minutes add "&index=42&wait=300000ms".
  if (index > 0)
    req.target += gofmt::Sprintf("&index=%v&wait=%vms", index, static_cast<long long>(wait.count()));
  req.timeout = timeout;
  Listing out;
  auto [resp, err] = co_await consul.Do(std::move(req));
  if (err) {
    out.error = std::move(err);
    co_return out;
  }
  auto idx = resp.Header("X-Consul-Index");
  // Read before the status is looked at, because the watch of a prefix without keys needs an index
  // to block on too. A missing or unreadable header leaves 0.
  std::from_chars(idx.data(), idx.data() + idx.size(), out.index);
  if (resp.status == 404) co_return out;  // no keys under the prefix: no servers yet
  if (resp.status != 200) {
    out.error = Error(gofmt::Sprintf("Unexpected response code: %v (%v)", resp.status, resp.body));
    co_return out;
  }
  std::vector<ConsulKV> entries;
  if (auto jerr = codec::json::Unmarshal(resp.body, entries)) {
    out.error = Error(gofmt::Sprintf("consul: bad key listing: %v", jerr));
    co_return out;
  }
  const std::string dir = prefix + "/";
  for (auto& e : entries) {
    // The prefix's own entry and keys of other services that merely share the prefix.
    if (e.Key.size() <= dir.size() || e.Key.compare(0, dir.size(), dir) != 0) continue;
    KVPair pair{e.Key.substr(dir.size()), {}};
    if (e.Value) pair.Value.assign(e.Value->begin(), e.Value->end());
    out.servers.push_back(std::move(pair));
  }
  co_return out;
}

class ConsulDiscovery : public ServiceDiscovery, public std::enable_shared_from_this<ConsulDiscovery> {
 public:
  ConsulDiscovery(http::Client consul, std::string prefix, ConsulDiscoveryOptions options, ServerList initial,
                  asio::any_io_executor ex)
      : consul_(std::move(consul)),
        prefix_(std::move(prefix)),
        options_(options),
        ex_(std::move(ex)),
        servers_(std::move(initial)) {}

  ServerList GetServices() const override {
    std::lock_guard lk(mu_);
    return servers_;
  }

  std::uint64_t WatchService(Watcher w) override {
    std::lock_guard lk(mu_);
    auto id = next_id_++;
    watchers_.emplace(id, std::move(w));
    return id;
  }

  void RemoveWatcher(std::uint64_t id) override {
    std::lock_guard lk(mu_);
    watchers_.erase(id);
  }

  void Close() override {
    {
      std::lock_guard lk(mu_);
      if (closed_) return;
      closed_ = true;
    }
    // closed_ is already set, so the watch sees it when its cancelled wait returns. The signal is
    // not thread-safe, hence the post to ex_; the captured self keeps the object alive until then.
    asio::post(ex_, [self = shared_from_this()] { self->stop_.emit(asio::cancellation_type::terminal); });
  }

  // Needs an object already owned by a shared_ptr, so the constructor cannot call it. The slot
  // holds one handler, so it is called once per discovery.
  void StartWatch(std::uint64_t index) {
    asio::co_spawn(ex_, Watch(shared_from_this(), index), asio::bind_cancellation_slot(stop_.slot(), [](std::exception_ptr e) {
                     if (e) utils::LogTaskFault("consul discovery watch", e);
                   }));
  }

 private:
  bool Closed() const {
    std::lock_guard lk(mu_);
    return closed_;
  }

  asio::awaitable<void> Watch(std::shared_ptr<ConsulDiscovery> self, std::uint64_t index) {
    // A cancelled wait then comes back as an ordinary result instead of an exception, and the loop
    // ends through Closed().
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer timer(ex_);
    std::chrono::milliseconds delay{0};
    while (!Closed()) {
      // A blocking query answers late by design; allow for the wait and Consul's jitter.
      auto timeout = options_.watch_wait + options_.watch_wait / 16 + std::chrono::seconds(15);
      // With the default wait of 300 s the timeout is 300 + 18.75 + 15 = 333.75 s; one shorter
      // than the wait would turn quiet periods into errors.
      Listing l = co_await ListServers(consul_, prefix_, index, options_.watch_wait, timeout);
      if (Closed()) break;
      if (l.error) {
        // With the default options the delays run 1, 2, 4, 8, 16 and then 30 s; a good answer
        // resets them.
        delay = delay.count() == 0 ? options_.retry_first : std::min(delay * 2, options_.retry_max);
        log::Debug("consul discovery watch of %v failed, retrying in %v: %v", prefix_, delay, l.error);
        // The agent that answers next may be another one, or this one started afresh, with an
        // index of its own: asked to wait past the old index it would hold the query for the
        // whole wait while the list went stale. Start again from a plain listing.
        index = 0;
        timer.expires_after(delay);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      delay = std::chrono::milliseconds(0);
      if (l.index == 0) l.index = 1;  // an index must grow from 1, or the query never blocks
      if (l.index == index) continue;  // the wait ran out without a change
      // An index that went backwards (the agent's state was reset) restarts from the top.
      index = l.index < index ? 0 : l.index;
      Publish(std::move(l.servers));
    }
  }

  void Publish(ServerList servers) {
    // The watchers are copied and called without the lock, so one may call GetServices, which
    // already gives the new list, or RemoveWatcher without a deadlock. A watcher removed after the
    // copy can still be called once more.
    std::vector<Watcher> targets;
    {
      std::lock_guard lk(mu_);
      servers_ = servers;
      for (const auto& [id, w] : watchers_) targets.push_back(w);
    }
    for (auto& w : targets) w(servers);
  }

  const http::Client consul_;
  const std::string prefix_;
  const ConsulDiscoveryOptions options_;
  const asio::any_io_executor ex_;
  asio::cancellation_signal stop_;  // emitted on ex_

  mutable std::mutex mu_;
  ServerList servers_;
  std::map<std::uint64_t, Watcher> watchers_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<ServiceDiscovery> NewFixedDiscovery(ServerList servers) {
  return std::make_shared<FixedDiscovery>(std::move(servers));
}

std::string ServicePrefix(std::string_view basePath, std::string_view servicePath) {
  std::string prefix = std::string(basePath) + "/" + std::string(servicePath);
  // ListServers adds its own slash, so one at the end is removed: "/svc" and "money" give
  // "svc/money", "/svc" and "" give "svc". With both parts empty this erase leaves nothing, hence
  // the second empty check.
  if (!prefix.empty() && prefix.front() == '/') prefix.erase(0, 1);
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

// The first listing and the discovery are types of this file (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN
asio::awaitable<std::pair<std::shared_ptr<ServiceDiscovery>, Error>> NewConsulDiscovery(
    std::string basePath, std::string servicePath, std::string consulAddr, ConsulDiscoveryOptions options) {
  auto [consul, err] = http::Client::New(consulAddr, http::ClientOptions{.connect_timeout = options.list_timeout});
  if (err) co_return std::pair{std::shared_ptr<ServiceDiscovery>{}, std::move(err)};
  std::string prefix = ServicePrefix(basePath, servicePath);
  Listing first = co_await ListServers(consul, prefix, 0, {}, options.list_timeout);
  if (first.error) co_return std::pair{std::shared_ptr<ServiceDiscovery>{}, std::move(first.error)};
  auto ex = co_await asio::this_coro::executor;
  auto d = std::make_shared<ConsulDiscovery>(std::move(consul), std::move(prefix), options, std::move(first.servers), ex);
  // The watch goes on from the index of the first listing, so a change made in between is answered
  // at once rather than missed.
  d->StartWatch(first.index);
  co_return std::pair{std::shared_ptr<ServiceDiscovery>(d), Error{}};
}
TIDEDECK_LOCAL_FRAMES_END

QueryPairs ParseQuery(std::string_view query) {
  QueryPairs out;
  std::string k, v;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty() || part.find(';') != std::string_view::npos) continue;
    // A part without "=" is a key with an empty value: "state=inactive&x&a;b=1" gives (state,
    // inactive) and (x, "").
    auto eq = part.find('=');
    if (!QueryUnescape(part.substr(0, eq), k)) continue;
    if (!QueryUnescape(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1), v)) continue;
    out.emplace_back(k, v);
  }
  return out;
}

std::string QueryValue(std::string_view query, std::string_view key) {
  for (auto& [k, v] : ParseQuery(query))
    if (k == key) return v;
  return {};
}

std::string QueryEscape(std::string_view s) {
  std::string escaped = http::EscapeComponent(s);
  // url.QueryEscape writes a blank as "+".
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped.compare(i, 3, "%20") == 0) {
      out += '+';
      i += 2;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

std::string EncodeQuery(QueryPairs pairs) {
  // A stable sort keeps the values of one key in their given order, which decides what QueryValue
  // finds first: b=2, a=1, b=1 becomes "a=1&b=2&b=1".
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += QueryEscape(k);
    out += '=';
    out += QueryEscape(v);
  }
  return out;
}

void SetQueryValue(QueryPairs& pairs, std::string_view key, std::string value) {
  // key must not view a string inside pairs: the matching entries are gone before it is copied.
  std::erase_if(pairs, [&](const auto& p) { return p.first == key; });
  pairs.emplace_back(std::string(key), std::move(value));
}

}  // namespace tidedeck::rpc
