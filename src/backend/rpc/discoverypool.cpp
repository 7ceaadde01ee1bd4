/*
 * Hands out one Consul discovery per service name, opening it on a miss under a coroutine lock, so
 * that concurrent first calls for a name share one result if it opens.
 */
#include "backend/rpc/discoverypool.h"

#include "base/log/log.h"

namespace tidedeck::rpc {

discoverypool::discoverypool(std::string serviceBasePath, ConsulDiscoveryOptions options)
    : serviceBasePath_(std::move(serviceBasePath)), options_(options) {}

boost::asio::awaitable<std::shared_ptr<discoveryinfo>> discoverypool::getDiscovery(std::string serviceName,
                                                                                 std::string consulAddr) {
  auto guard = co_await lock.Lock();
  // A cached discovery is returned whatever consulAddr says; the address counts only when one is
  // opened.
  if (auto it = clients.find(serviceName); it != clients.end() && it->second) co_return it->second;
  auto info = co_await openConnection(serviceName, consulAddr);
  // A failed open stores null, which the check above treats as a miss, so the next call tries
  // again.
  clients[serviceName] = info;
  co_return info;
}

boost::asio::awaitable<std::shared_ptr<discoveryinfo>> discoverypool::openConnection(const std::string& serviceName,
                                                                                   const std::string& consulAddr) {
  auto [d, err] = co_await NewConsulDiscovery(serviceBasePath_, serviceName, consulAddr, options_);
  if (err) {
    log::Debug("consul discovery of %v: %v", serviceName, err);
    log::Release("discoverypool.openConnection [%s] [%s] failed", serviceName, consulAddr);
    co_return nullptr;
  }
  log::Debug("discoverypool openConnection %s", serviceName);
  co_return std::make_shared<discoveryinfo>(discoveryinfo{std::move(d)});
}

}  // namespace tidedeck::rpc
