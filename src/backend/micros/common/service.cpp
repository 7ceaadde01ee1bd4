/*
 * A side service is bound to a port, announced to Consul and then served, with run driving the
 * steps. Consul learns of it twice: through key/value entries that ConsulRegistry keeps fresh, and
 * through an agent service with a TCP check. The order matters, since address and IDs are built
 * from the port that was really bound, and the receiver adds its methods before the service's
 * key/value entries are written and before Serve. A failed bind or registry start ends in null,
 * whereas later registration failures are only logged.
 */
#include "backend/micros/common/service.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <random>

#include "backend/rpc/clientpool.h"
#include "backend/rpc/server.h"
#include "base/codec/json.h"
#include "base/codec/record.h"
#include "base/http/client.h"
#include "base/log/log.h"
#include "base/utils/frames.h"
#include "base/utils/gofmt.h"

namespace tidedeck::micros {

namespace {

// The agent service registration, in the order Consul's API client writes it.
struct AgentServiceCheck {
  std::string Interval;
  std::string Timeout;
  std::string TCP;
  std::string DeregisterCriticalServiceAfter;
};
BOOST_DESCRIBE_STRUCT(AgentServiceCheck, (), (Interval, Timeout, TCP, DeregisterCriticalServiceAfter))

struct AgentServiceRegistration {
  std::string ID;
  std::string Name;
  std::int64_t Port = 0;
  std::string Address;
  AgentServiceCheck Check;
};
BOOST_DESCRIBE_STRUCT(AgentServiceRegistration, (), (ID, Name, Port, Address, Check))

constexpr int kFirstPort = 6000;
constexpr int kPortSpan = 1000;
constexpr int kPortDraws = 100;

// One line on standard output, written whole.
void PrintLine(const std::string& line) { std::cout << (line + "\n") << std::flush; }

std::string ServiceId(const std::string& name, const std::string& ip, int port) {
  return gofmt::Sprintf("%s_%s_%d", name, ip, port);
}

}  // namespace

SideService::~SideService() { Close(); }

void SideService::Close() {
  // The registry is still null when run gives up before addRegistryPlugin stored it. Closing by
  // hand and again in the destructor is fine for the registry, whose Stop returns early the second
  // time.
  if (registry) registry->Stop();
  if (server) server->Close();
}

int getRandomPort(const std::function<bool(int port)>& bind) {
  // One generator per thread, seeded on first use, so concurrent callers need no lock.
  thread_local std::mt19937 random(static_cast<std::uint32_t>(
      std::chrono::system_clock::now().time_since_epoch().count() ^ std::random_device{}()));
  std::uniform_int_distribution<int> draw(0, kPortSpan - 1);
  // Draws are independent, so the same port may be tried more than once within the 100.
  for (int i = 0; i < kPortDraws; ++i) {
    int port = kFirstPort + draw(random);
    if (bind(port)) return port;
  }
  log::Release("getRandomPort failed");
  // This port has not been taken: run notices that and tries to bind it one last time.
  return kFirstPort + kPortSpan - 1;
}

std::string getLocalIp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    PrintLine(gofmt::Sprintf("route ip+net: %v", std::strerror(errno)));
    return "";
  }
  std::string found;
  for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come before the
    // family is read.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    const in_addr addr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    if ((ntohl(addr.s_addr) >> 24) == 127) continue;  // 127.0.0.0/8
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &addr, text, sizeof text) != nullptr) found = text;
  }
  // The loop ends through its condition and never returns, so the list is freed on every path;
  // found holds its own copy of the text.
  freeifaddrs(list);
  return found;
}

std::string getServiceAddress(int port) { return gofmt::Sprintf("tcp@%s:%d", getLocalIp(), port); }

// registerConsul keeps the file's registration record, run the lambda that binds the port, in
// their frames (base/utils/frames.h).
TIDEDECK_LOCAL_FRAMES_BEGIN
boost::asio::awaitable<void> registerConsul(std::string consulAddr, std::string name, int port) {
  auto [client, err] = http::Client::New(consulAddr, {.connect_timeout = std::chrono::seconds(2),
                                                      .timeout = std::chrono::seconds(10)});
  if (err) {
    PrintLine("consul client error :  " + err.Message());
    co_return;
  }
  const std::string ip = getLocalIp();
  AgentServiceRegistration reg;
  reg.ID = ServiceId(name, ip, port);
  reg.Name = name;
  reg.Port = port;
  reg.Address = ip;
  // The agent itself connects to ip:port to see whether the service lives. Close does not withdraw
  // this entry, so its removal is left to the agent once the check stays critical.
  reg.Check.Interval = "5s";
  reg.Check.Timeout = "10s";
  reg.Check.TCP = gofmt::Sprintf("%s:%d", ip, port);
  reg.Check.DeregisterCriticalServiceAfter = "30s";
  http::Request req;
  req.method = "PUT";
  req.target = "/v1/agent/service/register";
  req.body = codec::json::Marshal(reg);
  auto [resp, derr] = co_await client.Do(std::move(req));
  // A failure leaves just a debug line and the caller carries on, as the key/value entries do not
  // depend on this registration.
  if (derr || resp.status != 200)
    log::Debug("consul agent registration of %v: %v", reg.ID, derr ? derr.Message() : resp.body);
}

boost::asio::awaitable<bool> addRegistryPlugin(SideService& service, std::string consulAddr,
                                               std::chrono::milliseconds interval) {
  RegistryOptions options;
  options.serviceAddress = getServiceAddress(service.port);
  options.consulAddr = consulAddr;
  options.basePath = rpc::ServiceBasePath();
  options.updateInterval = interval;
  // The refresh task shares the registry's state, including the callback below. A weak pointer
  // keeps that task from holding the server alive; once the server is gone the counts read as 0.
  std::weak_ptr<rpc::Server> server = service.server;
  auto registry = ConsulRegistry::New(std::move(options), [server] {
    auto s = server.lock();
    return s ? std::pair{s->CallCount(), s->AcceptCount()} : std::pair<std::uint64_t, std::uint64_t>{0, 0};
  });
  if (Error err = co_await registry->Start()) {
    log::Release("%v", err);
    co_return false;
  }
  // Stored only after Start succeeded; run then uses it for Register.
  service.registry = std::move(registry);
  co_await registerConsul(std::move(consulAddr), service.name, service.port);
  co_return true;
}

boost::asio::awaitable<std::shared_ptr<SideService>> run(std::string name, Receiver receiver, std::string consulAddr,
                                                         RunOptions options) {
  auto service = std::make_shared<SideService>();
  service->name = name;
  // The server's input limits hold here too: frames and unpacked payloads are capped. The
  // answers of these services are small records: a peer that leaves a megabyte of them unread
  // is dropped. The port listens on every interface, so a peer that never calls, or too many
  // peers, cannot take the descriptors the players need.
  service->server = std::make_shared<rpc::Server>(rpc::ServerOptions{.max_frame = rpc::kServerMaxFrame,
                                                                     .max_queued = std::size_t{1} << 20,
                                                                     .max_connections = kSideServiceMaxConnections,
                                                                     .first_frame_time = kSideServiceFirstFrameTime});
  rpc::Server& server = *service->server;

  // Captured by reference, so the error of the latest bind is still there for the log line below.
  Error listen_error;
  auto bind = [&](int port) {
    listen_error = server.Listen(options.listen_host, port);
    return !listen_error;
  };
  int port = options.port;
  if (port == 0) port = getRandomPort(bind);
  // After a successful draw the server already has this port and bind is skipped. A fixed port, or
  // the 6999 returned after 100 failed draws, is bound here.
  if (server.Port() != port && !bind(port)) {
    log::Error("side service [%s] cannot listen on port[%d]: %v", name, port, listen_error);
    co_return nullptr;
  }
  service->port = port;
  service->serviceId = ServiceId(name, getLocalIp(), port);
  service->address = getServiceAddress(port);

  // Reads the service's name, port and server, so these must be filled in beforehand.
  if (!co_await addRegistryPlugin(*service, std::move(consulAddr), options.refresh_interval)) {
    server.Close();
    co_return nullptr;
  }
  if (receiver) receiver(server, name);
  // Not fatal: Register notes the service in the refresh's list before it writes anything, so a
  // later refresh finds the entry absent and creates it.
  if (Error err = co_await service->registry->Register(name, ""))
    log::Error("side service [%s] registration failed, the refresh writes it again: %v", name, err);
  server.Serve();
  log::Release("side service [%s] running in port[%d]", name, port);
  co_return service;
}
TIDEDECK_LOCAL_FRAMES_END

}  // namespace tidedeck::micros
