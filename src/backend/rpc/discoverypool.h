#pragma once
// The cache of Consul discoveries, one per service name, kept for the life of the process.
// A discovery that could not be opened is not kept, so the next lookup tries again.

#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <string>

#include "backend/rpc/discovery.h"
#include "base/utils/async_mutex.h"

namespace tidedeck::rpc {

struct discoveryinfo {
  std::shared_ptr<ServiceDiscovery> discovery;
};

class discoverypool {
 public:
  explicit discoverypool(std::string serviceBasePath, ConsulDiscoveryOptions options = {});

  // The cached discovery of the service, opened on first need; null when it cannot be opened.
  boost::asio::awaitable<std::shared_ptr<discoveryinfo>> getDiscovery(std::string serviceName, std::string consulAddr);

 private:
  boost::asio::awaitable<std::shared_ptr<discoveryinfo>> openConnection(const std::string& serviceName,
                                                                        const std::string& consulAddr);

  const std::string serviceBasePath_;
  const ConsulDiscoveryOptions options_;
  std::map<std::string, std::shared_ptr<discoveryinfo>> clients;  // under lock
  utils::AsyncMutex lock;  // held across the Consul requests of a new discovery
};

}  // namespace tidedeck::rpc
