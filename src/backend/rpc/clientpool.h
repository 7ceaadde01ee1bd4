#pragma once
// The process-wide pool of RPC clients, one per service name. A service's client is made
// on its first call: over the service's Consul discovery, or, when that cannot be opened,
// over the fixed peer "localhost:8600". It is dropped after a failed call (the stubs call
// RemoveClient) or when one of its connections closes, so the next call starts afresh. A
// dropped client is retired, not cut: the calls it already sent get their answers on their
// connections, which close once no call waits on them. A connection's close hook runs on
// that connection's thread and may come after its client was already dropped and a
// successor made; it drops only the client it belongs to.
//
// Each calling thread has a client of its own per service (a lane), made over the pooled
// one's discovery, so the connections of a service are at most threads x servers; a drop of
// one service leaves the lanes of every other service as they are. A destroyed pool retires
// every client it made: their connections close once their calls are answered.
//
//   auto client = co_await rpc::GetClientPool().GetClient("money", rpc::ConsulAddr());
//   Error err = co_await client->Call("BankIn", req, &reply);
//   if (err) rpc::GetClientPool().RemoveClient("money");

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "backend/rpc/client.h"
#include "backend/rpc/discovery.h"
#include "base/utils/async_mutex.h"

namespace tidedeck::rpc {

class clientpool;
class discoverypool;

struct PoolOptions {
  // The Consul key prefix under which the platform's services register.
  std::string serviceBasePath;
  // The peer of a service whose discovery cannot be opened.
  std::string fallbackAddress = "localhost:8600";
  ClientOptions client;
  ConsulDiscoveryOptions discovery;
  // Shows each service's call figures on the monitor page: "rpc.<service>.calls", ".failed"
  // and ".in_flight" (the process-wide pool does).
  bool publish_figures = false;
};

// The local Consul agent of the service clients: "localhost:8500" unless set (tests, the
// local platform).
std::string ConsulAddr();
void SetConsulAddr(std::string addr);

// The connection-close hook of a pooled client: drops that client from the pool, if it is
// still the service's pooled one.
class client_event : public ConnectionClosePlugin {
 public:
  client_event(std::string serviceName, std::weak_ptr<clientpool> pool)
      : serviceName(std::move(serviceName)), pool_(std::move(pool)) {}
  Error ClientConnectionClose(const std::string& address) override;

  const std::string serviceName;

 private:
  std::weak_ptr<clientpool> pool_;
};

struct rpc_client {
  std::shared_ptr<Client> xclient;
  std::shared_ptr<client_event> plugin;  // none for the fixed-peer client
  // What the client was made over, for the calling threads' own clients of the service.
  std::shared_ptr<ServiceDiscovery> discovery;
  ClientOptions options;
  // Those threads' clients (see ThreadClient), one per thread; they go with this one.
  std::vector<std::pair<std::thread::id, std::shared_ptr<Client>>> lanes;
  // Set once the entry has left the pool: the threads' cached lanes of it are stale.
  std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
  // Removes the hook, then retires the client and the threads' clients: their connections
  // close once the calls they carry are answered.
  void close();
};

class clientpool : public std::enable_shared_from_this<clientpool> {
 public:
  static std::shared_ptr<clientpool> New(PoolOptions options, std::shared_ptr<discoverypool> discoveries = nullptr);

  // The service's pooled client, made on first use. Concurrent first calls make one client.
  boost::asio::awaitable<std::shared_ptr<Client>> GetClient(std::string serviceName, std::string consulAddr);
  // The calling thread's own client of the service's pooled one, made on its first call there,
  // so that calls on different workers share no client lock, counter or connection; null
  // while the service has no pooled client (GetClient makes it). No waiting, no lock once made.
  std::shared_ptr<Client> ThreadClient(std::string_view serviceName);
  // Drops the service's client (a missing one is ignored), the threads' clients with it; they
  // are closed outside the lock.
  void RemoveClient(const std::string& serviceName);

  // The pooled client, or null; never creates one (tests).
  std::shared_ptr<Client> Peek(const std::string& serviceName);
  // The service's call figures, made on first use; its clients count into them.
  std::shared_ptr<CallFigures> Figures(const std::string& serviceName);

  clientpool(PoolOptions options, std::shared_ptr<discoverypool> discoveries);
  // Retires every client of the pool and the threads' clients with them.
  ~clientpool();

 private:
  friend class client_event;
  // Drops the service's client only while `hook` is its close hook.
  void RemoveClientOf(const std::string& serviceName, const client_event* hook);
  boost::asio::awaitable<rpc_client> openConnection(const std::string& serviceName, const std::string& consulAddr);

  const PoolOptions options_;
  // Names this pool in the threads' caches (an address may be taken again by a later pool).
  const std::uint64_t id_;
  std::shared_ptr<discoverypool> discoveries_;
  std::map<std::string, rpc_client> clients;  // under lock
  std::map<std::string, std::shared_ptr<CallFigures>> figures_;  // under lock
  std::mutex lock;
  // Serialises the making of clients, which may wait on Consul; lookups do not wait for it.
  utils::AsyncMutex create_lock_;
};

// Options of the process-wide pool; they take effect when it is first used.
void SetDefaultPoolOptions(PoolOptions options);
// The registry base path of those options, shared by the discovery and the registration
// of the process's own services.
std::string ServiceBasePath();
// The process-wide pool, made on first use.
clientpool& GetClientPool();

}  // namespace tidedeck::rpc
