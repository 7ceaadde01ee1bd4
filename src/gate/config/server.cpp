#include "gate/config/server.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/utils/file.h"
#include "base/utils/snapshot.h"

namespace tidedeck::config {
namespace {

utils::Snapshot<Server>& CurrentServer() {
  static utils::Snapshot<Server>* s = new utils::Snapshot<Server>();  // never destroyed: workers read it until exit
  return *s;
}

// The line as Go's standard logger writes it: local "2006/01/02 15:04:05 " in front.
void WriteStderrLine(const std::string& text) {
  std::time_t tt = std::time(nullptr);
  std::tm tm{};
  localtime_r(&tt, &tm);
  std::string line = gofmt::Sprintf("%04d/%02d/%02d %02d:%02d:%02d %s\n", tm.tm_year + 1900, tm.tm_mon + 1,
                                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, text);
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int LocalHour(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_hour;
}

std::shared_ptr<const Server> GetServer() { return CurrentServer().Get(); }

void SetServer(Server server) { CurrentServer().Set(std::move(server)); }

Error ReadServer(const std::string& path, Server& out) {
  std::string text;
  if (Error err = utils::ReadFile(path, text)) return Error(gofmt::Sprintf("read config failed %s %v", path, err.Message()));
  Server server;
  // The codec's error texts name fields and offsets only, so no setting (the Redis password)
  // can reach the console through them.
  if (Error err = codec::json::Unmarshal(text, server))
    return Error(gofmt::Sprintf("Unmarshal config failed %s err:%v", path, err.Message()));
  if (server.MonitorPort == 0) server.MonitorPort = kDefaultMonitorPort;
  out = std::move(server);
  return Error();
}

Error CheckServer(const std::string& path, const Server& server) {
  // Without these a hall would start on a random port, or with Redis failing on every call.
  if (server.ServerPort == 0)
    return Error(gofmt::Sprintf("Check config failed %s: ServerPort is missing (the players' WebSocket port)", path));
  if (server.ChannelUrl.empty())
    return Error(gofmt::Sprintf("Check config failed %s: ChannelUrl is missing (the Redis server, host:port)", path));
  return Error();
}

void LoadServer(const std::string& path) {
  Server server;
  Error err = ReadServer(path, server);
  if (!err) err = CheckServer(path, server);
  if (err) {
    WriteStderrLine(err.Message());
    std::_Exit(1);  // as a fatal log line ends the process: nothing else runs
  }
  // The file opened now is this hour's, so the first log-hour check leaves it (the hour is
  // read first: should it turn meanwhile, that check opens the new hour's file).
  if (!server.LogPath.empty()) server.LastHour = LocalHour(log::detail::Now());
  auto [logger, log_err] = log::Logger::New(server.LogLevel, server.FileLevel, server.LogPath);
  SetServer(std::move(server));
  if (!log_err) log::Export(std::move(logger));
}

}  // namespace tidedeck::config
