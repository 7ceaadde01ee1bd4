#include "backend/micros/common/registry.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "backend/rpc/discovery.h"
#include "base/codec/json.h"
#include "base/codec/record.h"
#include "base/http/client.h"
#include "base/log/log.h"
#include "base/utils/async_mutex.h"
#include "base/utils/frames.h"
#include "base/utils/gofmt.h"
#include "base/utils/periodic.h"
#include "base/utils/stop_signal.h"

namespace tidedeck::micros {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// One entry of a Consul key read; the other fields of the answer are not needed.
struct ConsulKV {
  std::string Key;
  std::optional<codec::Bytes> Value;  // base64 in the answer, null when empty
};
BOOST_DESCRIBE_STRUCT(ConsulKV, (), (Key, Value))

struct SessionEntry {
  std::string Name;
  std::string TTL;
  std::string Behavior;
  std::int64_t LockDelay = 0;  // nanoseconds
};
BOOST_DESCRIBE_STRUCT(SessionEntry, (), (Name, TTL, Behavior, LockDelay))

struct SessionCreated {
  std::string ID;
};
BOOST_DESCRIBE_STRUCT(SessionCreated, (), (ID))

// A session's key is free again almost at once after it lapsed, so a restarted process on
// the same address can take its entry back without waiting out Consul's default 15 s.
constexpr std::int64_t kLockDelayNanos = 1'000'000;

Error HttpFailure(const http::Response& resp) {
  return Error(gofmt::Sprintf("Unexpected response code: %v (%v)", resp.status, resp.body));
}

}  // namespace

struct ConsulRegistry::Impl {
  RegistryOptions options;
  Counters counters;
  http::Client consul;
  Error client_error;  // the agent address did not parse

  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> services;  // name and registration metadata
  std::map<std::string, std::string> sessions;                 // key -> the session we hold it with
  utils::AsyncMutex writes;                                     // one Put at a time
  bool stopped = false;
  std::shared_ptr<utils::StopSignal> refresh;  // the refresh's signal, made in Start
  Clock::time_point start;
  std::uint64_t calls_at_start = 0, accepts_at_start = 0;

  asio::awaitable<std::pair<http::Response, Error>> Do(std::string method, std::string target, std::string body = {}) {
    if (client_error) co_return std::pair{http::Response{}, client_error};
    http::Request req;
    req.method = std::move(method);
    req.target = std::move(target);
    req.body = std::move(body);
    co_return co_await consul.Do(std::move(req));
  }

  static std::string KeyTarget(const std::string& key) { return "/v1/kv/" + http::EscapeComponent(key, true); }

  // Get and SessionFor keep the file's Consul records in their frames (base/utils/frames.h).
  TIDEDECK_LOCAL_FRAMES_BEGIN
  asio::awaitable<std::pair<std::string, Error>> Get(const std::string& key) {
    auto [resp, err] = co_await Do("GET", KeyTarget(key));
    if (err) co_return std::pair{std::string(), std::move(err)};
    if (resp.status == 404) co_return std::pair{std::string(), Error("Key not found in store")};
    if (resp.status != 200) co_return std::pair{std::string(), HttpFailure(resp)};
    std::vector<ConsulKV> entries;
    if (Error jerr = codec::json::Unmarshal(resp.body, entries)) co_return std::pair{std::string(), std::move(jerr)};
    if (entries.empty()) co_return std::pair{std::string(), Error("Key not found in store")};
    std::string value;
    if (entries[0].Value) value.assign(entries[0].Value->begin(), entries[0].Value->end());
    co_return std::pair{std::move(value), Error()};
  }

  // The session that holds key: the one held already, renewed, or a new one.
  asio::awaitable<std::pair<std::string, Error>> SessionFor(const std::string& key, std::chrono::seconds ttl) {
    std::string id;
    {
      std::lock_guard lk(mu);
      if (auto it = sessions.find(key); it != sessions.end()) id = it->second;
    }
    if (!id.empty()) {
      auto [resp, err] = co_await Do("PUT", "/v1/session/renew/" + id);
      if (err) co_return std::pair{std::string(), std::move(err)};
      if (resp.status == 200) co_return std::pair{id, Error()};
      if (resp.status != 404) co_return std::pair{std::string(), HttpFailure(resp)};
      // The session lapsed (and took the key with it): start a new one.
    }
    SessionEntry entry;
    entry.Name = key;
    entry.TTL = gofmt::Sprintf("%v", std::chrono::duration_cast<std::chrono::seconds>(ttl / 2));
    entry.Behavior = "delete";
    entry.LockDelay = kLockDelayNanos;
    auto [resp, err] = co_await Do("PUT", "/v1/session/create", codec::json::Marshal(entry));
    if (err) co_return std::pair{std::string(), std::move(err)};
    if (resp.status != 200) co_return std::pair{std::string(), HttpFailure(resp)};
    SessionCreated created;
    if (Error jerr = codec::json::Unmarshal(resp.body, created)) co_return std::pair{std::string(), std::move(jerr)};
    {
      std::lock_guard lk(mu);
      sessions[key] = created.ID;
    }
    co_return std::pair{created.ID, Error()};
  }
  TIDEDECK_LOCAL_FRAMES_END

  // Writes key. With a time to live the key is held by a session (renewed by this write);
  // without, a key we held is released so that it stays. One write at a time: a refresh that
  // comes while a registration writes the same key would otherwise make a second session for
  // it, which holds the key unrenewed and deletes it when it lapses.
  asio::awaitable<Error> Put(const std::string& key, const std::string& value, std::chrono::seconds ttl) {
    auto turn = co_await writes.Lock();
    std::string session;
    if (ttl.count() > 0) {
      auto [id, err] = co_await SessionFor(key, ttl);
      if (err) co_return err;
      session = std::move(id);
    } else {
      std::lock_guard lk(mu);
      if (auto it = sessions.find(key); it != sessions.end()) {
        session = it->second;
        sessions.erase(it);
      }
    }
    std::string target = KeyTarget(key);
    if (!session.empty()) target += (ttl.count() > 0 ? "?acquire=" : "?release=") + session;
    auto [resp, err] = co_await Do("PUT", target, value);
    if (err) co_return err;
    if (resp.status != 200) co_return HttpFailure(resp);
    if (!session.empty() && resp.body.find("true") == std::string::npos) {
      // Held by another session (an earlier process on this address): write the value
      // anyway; once that session lapses, the refresh re-creates the entry under ours.
      auto [plain, perr] = co_await Do("PUT", KeyTarget(key), value);
      if (perr) co_return perr;
      if (plain.status != 200) co_return HttpFailure(plain);
    }
    co_return Error();
  }

  std::string BasePath() const {
    const std::string& b = options.basePath;
    return !b.empty() && b.front() == '/' ? b.substr(1) : b;
  }
  std::string NodePath(const std::string& name) const {
    return BasePath() + "/" + name + "/" + options.serviceAddress;
  }

  asio::awaitable<void> RefreshOnce() {
    auto [calls, accepts] = counters ? counters() : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds <= 0) seconds = 1e-9;
    const std::string calls_rate = gofmt::Sprintf("%.2f", double(calls - calls_at_start) / seconds);
    const std::string accepts_rate = gofmt::Sprintf("%.2f", double(accepts - accepts_at_start) / seconds);
    std::vector<std::pair<std::string, std::string>> registered;
    {
      std::lock_guard lk(mu);
      registered = services;
    }
    for (const auto& [name, metadata] : registered) {
      const std::string nodePath = NodePath(name);
      auto [value, err] = co_await Get(nodePath);
      if (err) {
        log::Release("can't get data of node: %s, will re-create, because of %v", nodePath, err);
        if (Error perr = co_await Put(nodePath, metadata, kServerEntryTtl))
          log::Error("cannot re-create consul path %s: %v", nodePath, perr);
        continue;
      }
      rpc::QueryPairs query = rpc::ParseQuery(value);
      rpc::SetQueryValue(query, "calls", calls_rate);
      rpc::SetQueryValue(query, "connections", accepts_rate);
      if (Error perr = co_await Put(nodePath, rpc::EncodeQuery(std::move(query)), kServerEntryTtl))
        log::Error("cannot update consul path %s: %v", nodePath, perr);
    }
  }
};

std::shared_ptr<ConsulRegistry> ConsulRegistry::New(RegistryOptions options, Counters counters) {
  return std::make_shared<ConsulRegistry>(std::move(options), std::move(counters));
}

ConsulRegistry::ConsulRegistry(RegistryOptions options, Counters counters) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->counters = std::move(counters);
  http::ClientOptions http_options;
  http_options.connect_timeout = std::chrono::seconds(2);
  http_options.timeout = std::chrono::seconds(10);
  auto [client, err] = http::Client::New(impl_->options.consulAddr, http_options);
  impl_->consul = std::move(client);
  impl_->client_error = std::move(err);
}

ConsulRegistry::~ConsulRegistry() { Stop(); }

boost::asio::awaitable<Error> ConsulRegistry::Start() {
  if (Error err = co_await impl_->Put(impl_->BasePath(), kRegistryPathValue, kServerEntryTtl)) co_return err;
  auto ex = co_await asio::this_coro::executor;
  impl_->start = Clock::now();
  if (impl_->counters) std::tie(impl_->calls_at_start, impl_->accepts_at_start) = impl_->counters();
  if (impl_->options.updateInterval.count() <= 0) co_return Error();
  auto signal = std::make_shared<utils::StopSignal>(ex);
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->stopped) co_return Error();
    impl_->refresh = signal;
  }
  utils::Every(signal, impl_->options.updateInterval, [impl = impl_] { return impl->RefreshOnce(); },
               {.name = "consul registry refresh"});
  co_return Error();
}

boost::asio::awaitable<Error> ConsulRegistry::Register(std::string name, std::string metadata) {
  {
    std::lock_guard lk(impl_->mu);
    impl_->services.emplace_back(name, metadata);  // the refresh writes the server entry from now on
  }
  const std::string base = impl_->BasePath();
  if (Error err = co_await impl_->Put(base, kRegistryPathValue, std::chrono::seconds(0))) co_return err;
  if (Error err = co_await impl_->Put(base + "/" + name, name, std::chrono::seconds(0))) co_return err;
  co_return co_await impl_->Put(impl_->NodePath(name), metadata, kServerEntryTtl);
}

void ConsulRegistry::Stop() {
  std::shared_ptr<utils::StopSignal> refresh;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->stopped) return;
    impl_->stopped = true;
    refresh = std::move(impl_->refresh);
  }
  if (refresh) refresh->Stop();
}

std::string ConsulRegistry::NodePath(const std::string& name) const { return impl_->NodePath(name); }

}  // namespace tidedeck::micros
