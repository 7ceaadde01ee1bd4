#pragma once
// Where a service's servers come from: a fixed list, or the Consul key/value registry
// (one key per server under the service's prefix, the value its metadata in URL query
// form), followed by a blocking watch.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utils/error.h"

namespace tidedeck::rpc {

// One server: Key is its address ("tcp@10.0.0.5:6123"), Value its metadata ("state=inactive&...").
struct KVPair {
  std::string Key;
  std::string Value;
  friend bool operator==(const KVPair&, const KVPair&) = default;
};
using ServerList = std::vector<KVPair>;

class ServiceDiscovery {
 public:
  using Watcher = std::function<void(const ServerList&)>;
  virtual ~ServiceDiscovery() = default;
  // The current list.
  virtual ServerList GetServices() const = 0;
  // Hands every later list to w (on the discovery's own task) until RemoveWatcher.
  virtual std::uint64_t WatchService(Watcher w) = 0;
  virtual void RemoveWatcher(std::uint64_t id) = 0;
  // Stops following changes.
  virtual void Close() = 0;
};

// A list that never changes.
std::shared_ptr<ServiceDiscovery> NewFixedDiscovery(ServerList servers);

struct ConsulDiscoveryOptions {
  // Deadline of the first listing; a slow agent fails the discovery instead of holding it for ever.
  std::chrono::milliseconds list_timeout{std::chrono::seconds(10)};
  // Wait of each blocking query.
  std::chrono::milliseconds watch_wait{std::chrono::minutes(5)};
  // Back-off of a watch that cannot be set up: first wait, doubled up to the cap.
  std::chrono::milliseconds retry_first{std::chrono::seconds(1)};
  std::chrono::milliseconds retry_max{std::chrono::seconds(30)};
};

// The key prefix of a service: basePath + "/" + servicePath, one leading and one
// trailing "/" removed.
std::string ServicePrefix(std::string_view basePath, std::string_view servicePath);

// Lists the servers under the service's prefix at the Consul agent (a missing prefix is
// an empty list) and starts the watch on the calling coroutine's executor.
boost::asio::awaitable<std::pair<std::shared_ptr<ServiceDiscovery>, Error>> NewConsulDiscovery(
    std::string basePath, std::string servicePath, std::string consulAddr, ConsulDiscoveryOptions options = {});

// Server metadata is text in URL query form, read and written by Go's url rules.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
// Go's url.ParseQuery: every pair in order; pairs that do not unescape, or hold ';', are skipped.
QueryPairs ParseQuery(std::string_view query);
// Go's url.Values.Get over a query text: the first value of key, "" when absent.
std::string QueryValue(std::string_view query, std::string_view key);
// Go's url.Values.Set: key gets this one value.
void SetQueryValue(QueryPairs& pairs, std::string_view key, std::string value);
// Go's url.Values.Encode: sorted by key, each part escaped by url.QueryEscape.
std::string EncodeQuery(QueryPairs pairs);
std::string QueryEscape(std::string_view s);

}  // namespace tidedeck::rpc
