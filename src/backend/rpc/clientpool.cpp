#include "backend/rpc/clientpool.h"

#include <algorithm>
#include <atomic>

#include "backend/rpc/discoverypool.h"
#include "base/log/log.h"
#include "base/monitor/monitor.h"

namespace tidedeck::rpc {

namespace {

std::mutex& SettingsMutex() {
  static std::mutex mu;
  return mu;
}
std::string& ConsulAddrSetting() {
  static std::string addr = "localhost:8500";
  return addr;
}
PoolOptions& DefaultOptions() {
  static PoolOptions options;
  return options;
}

}  // namespace

std::string ConsulAddr() {
  std::lock_guard lk(SettingsMutex());
  return ConsulAddrSetting();
}

void SetConsulAddr(std::string addr) {
  std::lock_guard lk(SettingsMutex());
  ConsulAddrSetting() = std::move(addr);
}

Error client_event::ClientConnectionClose(const std::string&) {
  log::Debug("client_event.ClientConnectionClose [%s]", serviceName);
  if (auto pool = pool_.lock()) pool->RemoveClientOf(serviceName, this);
  return {};
}

void rpc_client::close() {
  if (!xclient) return;
  dropped->store(true, std::memory_order_release);
  std::vector<std::shared_ptr<Client>> all{xclient};
  for (auto& [thread, lane] : lanes) all.push_back(lane);
  for (auto& c : all) {
    if (plugin) c->RemovePlugin(plugin);
    c->Retire();
  }
}

namespace {

// A thread's lanes, one per pool and service, each with its entry's drop flag. A lane is
// held weakly: its client belongs to the pool's entry, so a dropped entry or a destroyed pool
// leaves no client (and no connection) alive in a thread that never calls again.
struct ThreadLane {
  std::uint64_t pool = 0;
  std::string service;
  std::weak_ptr<Client> client;
  std::shared_ptr<std::atomic<bool>> dropped;

  bool Stale() const { return dropped->load(std::memory_order_acquire) || client.expired(); }
};
thread_local std::vector<ThreadLane> t_lanes;

std::atomic<std::uint64_t> g_next_pool{1};

}  // namespace

std::shared_ptr<Client> clientpool::ThreadClient(std::string_view serviceName) {
  std::vector<ThreadLane>& mine = t_lanes;
  for (const ThreadLane& l : mine) {
    if (l.pool != id_ || l.service != serviceName) continue;
    if (!l.dropped->load(std::memory_order_acquire))
      if (auto client = l.client.lock()) return client;
    break;
  }
  // A miss: the lanes of dropped entries and destroyed pools go first.
  std::erase_if(mine, [](const ThreadLane& l) { return l.Stale(); });
  ThreadLane lane{id_, std::string(serviceName), {}, nullptr};
  std::shared_ptr<Client> client;
  {
    std::lock_guard lk(lock);
    auto it = clients.find(lane.service);
    if (it == clients.end()) return nullptr;
    rpc_client& entry = it->second;
    lane.dropped = entry.dropped;
    if (!entry.discovery) {
      client = entry.xclient;  // made without one (tests): shared as it is
    } else {
      const auto self = std::this_thread::get_id();
      auto own = std::find_if(entry.lanes.begin(), entry.lanes.end(), [&](const auto& l) { return l.first == self; });
      if (own != entry.lanes.end()) {
        client = own->second;
      } else {
        client = std::make_shared<Client>(lane.service, entry.discovery, entry.options);
        if (entry.plugin) client->AddPlugin(entry.plugin);
        entry.lanes.emplace_back(self, client);
      }
    }
  }
  lane.client = client;
  mine.push_back(std::move(lane));
  return client;
}

std::shared_ptr<clientpool> clientpool::New(PoolOptions options, std::shared_ptr<discoverypool> discoveries) {
  return std::make_shared<clientpool>(std::move(options), std::move(discoveries));
}

clientpool::clientpool(PoolOptions options, std::shared_ptr<discoverypool> discoveries)
    : options_(std::move(options)),
      id_(g_next_pool.fetch_add(1, std::memory_order_relaxed)),
      discoveries_(std::move(discoveries)) {
  if (!discoveries_) discoveries_ = std::make_shared<discoverypool>(options_.serviceBasePath, options_.discovery);
}

clientpool::~clientpool() {
  // Every client goes as a dropped one would: the calls it already sent finish, then its
  // connections close.
  for (auto& [name, entry] : clients) entry.close();
}

boost::asio::awaitable<std::shared_ptr<Client>> clientpool::GetClient(std::string serviceName, std::string consulAddr) {
  auto self = shared_from_this();
  if (auto c = Peek(serviceName)) co_return c;
  auto guard = co_await create_lock_.Lock();
  if (auto c = Peek(serviceName)) co_return c;  // made while this call waited
  rpc_client entry = co_await openConnection(serviceName, consulAddr);
  {
    std::lock_guard lk(lock);
    clients[serviceName] = entry;
  }
  co_return entry.xclient;
}

void clientpool::RemoveClient(const std::string& serviceName) { RemoveClientOf(serviceName, nullptr); }

void clientpool::RemoveClientOf(const std::string& serviceName, const client_event* hook) {
  rpc_client entry;
  {
    std::lock_guard lk(lock);
    auto it = clients.find(serviceName);
    if (it == clients.end()) return;
    if (hook != nullptr && it->second.plugin.get() != hook) return;  // a successor's: not ours to drop
    entry = std::move(it->second);
    clients.erase(it);
  }
  // close never blocks: it only hands each connection's retirement to its executor.
  entry.close();
}

std::shared_ptr<CallFigures> clientpool::Figures(const std::string& serviceName) {
  std::lock_guard lk(lock);
  auto& figures = figures_[serviceName];
  if (figures) return figures;
  figures = std::make_shared<CallFigures>();
  if (options_.publish_figures) {
    const std::string prefix = "rpc." + serviceName + ".";
    monitor::SetGauge(prefix + "calls", [f = figures] { return f->Calls(); });
    monitor::SetGauge(prefix + "failed", [f = figures] { return f->Failed(); });
    monitor::SetGauge(prefix + "in_flight", [f = figures] { return f->InFlight(); });
  }
  return figures;
}

std::shared_ptr<Client> clientpool::Peek(const std::string& serviceName) {
  std::lock_guard lk(lock);
  auto it = clients.find(serviceName);
  return it == clients.end() ? nullptr : it->second.xclient;
}

boost::asio::awaitable<rpc_client> clientpool::openConnection(const std::string& serviceName,
                                                             const std::string& consulAddr) {
  rpc_client entry;
  ClientOptions client = options_.client;
  client.figures = Figures(serviceName);
  auto info = co_await discoveries_->getDiscovery(serviceName, consulAddr);
  entry.options = client;
  if (info) {
    entry.discovery = info->discovery;
    entry.xclient = std::make_shared<Client>(serviceName, entry.discovery, client);
    entry.plugin = std::make_shared<client_event>(serviceName, weak_from_this());
    entry.xclient->AddPlugin(entry.plugin);
    co_return entry;
  }
  log::Release("clientpool.openConnection [%s] [%s] failed", serviceName, consulAddr);
  entry.discovery = NewFixedDiscovery({{"tcp@" + options_.fallbackAddress, ""}});
  entry.xclient = std::make_shared<Client>(serviceName, entry.discovery, client);
  co_return entry;
}

void SetDefaultPoolOptions(PoolOptions options) {
  std::lock_guard lk(SettingsMutex());
  DefaultOptions() = std::move(options);
}

std::string ServiceBasePath() {
  std::lock_guard lk(SettingsMutex());
  return DefaultOptions().serviceBasePath;
}

clientpool& GetClientPool() {
  // Never destroyed: calls may still run on worker threads while statics go away at exit.
  // The holder itself stays reachable, so leak checkers do not report it.
  static std::shared_ptr<clientpool>* mgr = [] {
    PoolOptions options;
    {
      std::lock_guard lk(SettingsMutex());
      options = DefaultOptions();
    }
    options.publish_figures = true;
    return new std::shared_ptr<clientpool>(clientpool::New(std::move(options)));
  }();
  return **mgr;
}

}  // namespace tidedeck::rpc
