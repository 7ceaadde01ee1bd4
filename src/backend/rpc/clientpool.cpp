#include "backend/rpc/clientpool.h"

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
  lanes.push_back(xclient);
  for (auto& c : lanes) {
    if (plugin) c->RemovePlugin(plugin);
    c->Close();
  }
}

namespace {

// A thread's clients of one pool, valid while the pool's generation stays.
struct ThreadClients {
  const clientpool* pool = nullptr;
  std::uint64_t generation = 0;
  std::vector<std::pair<std::string, std::shared_ptr<Client>>> clients;
};
thread_local ThreadClients t_clients;

}  // namespace

std::shared_ptr<Client> clientpool::ThreadClient(std::string_view serviceName) {
  ThreadClients& mine = t_clients;
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  if (mine.pool != this || mine.generation != generation) {
    mine.clients.clear();
    mine.pool = this;
    mine.generation = generation;
  }
  for (const auto& [name, client] : mine.clients)
    if (name == serviceName) return client;
  std::shared_ptr<Client> lane;
  {
    std::lock_guard lk(lock);
    auto it = clients.find(std::string(serviceName));
    if (it == clients.end()) return nullptr;
    rpc_client& entry = it->second;
    if (!entry.discovery) return entry.xclient;  // made without one (tests): shared as it is
    lane = std::make_shared<Client>(std::string(serviceName), entry.discovery, entry.options);
    if (entry.plugin) lane->AddPlugin(entry.plugin);
    entry.lanes.push_back(lane);
    // A drop since the check above: what this thread holds is stale, this one is not.
    if (const std::uint64_t now = generation_.load(std::memory_order_relaxed); now != mine.generation) {
      mine.clients.clear();
      mine.generation = now;
    }
  }
  mine.clients.emplace_back(std::string(serviceName), lane);
  return lane;
}

std::shared_ptr<clientpool> clientpool::New(PoolOptions options, std::shared_ptr<discoverypool> discoveries) {
  return std::make_shared<clientpool>(std::move(options), std::move(discoveries));
}

clientpool::clientpool(PoolOptions options, std::shared_ptr<discoverypool> discoveries)
    : options_(std::move(options)), discoveries_(std::move(discoveries)) {
  if (!discoveries_) discoveries_ = std::make_shared<discoverypool>(options_.serviceBasePath, options_.discovery);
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
    generation_.fetch_add(1, std::memory_order_release);
  }
  // close never blocks: it only hands the shutdown to each connection's executor.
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
