#pragma once
// The server settings: read once at start from "tideconf/tidedeckserver.json" (relative to the
// working directory) and fixed afterwards, except LastHour: the hour of the log file opened at
// the load, then of the last log-hour check.
//
//   config::LoadServer();                       // first thing in main; exits on a bad file
//                                               // or one without ServerPort or ChannelUrl
//   auto server = config::GetServer();          // one snapshot per use
//   if (server->IsChipRoom > 0) ...

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::config {

inline constexpr const char* kServerFile = "tideconf/tidedeckserver.json";
inline constexpr std::int64_t kDefaultMonitorPort = 8600;
inline constexpr const char* kDefaultServiceBasePath = "/services";

// Keys of the file are the member names, matched without regard to case; a missing key keeps
// the value below (zero, or the default given).
struct Server {
  std::string LogLevel;         // console log level name
  std::string FileLevel;        // file log level name
  std::string LogPath;          // log directory; empty: no log file, no hour checks
  std::string ServerIP;         // host of the address reported in chip rooms
  std::int64_t ServerPort = 0;  // player WebSocket port; the monitor listens on it + 100
  std::string CertFile;         // TLS certificate (PEM); with KeyFile, TLS is on
  std::string KeyFile;          // TLS key (PEM)
  std::int64_t MaxConnNum = 0;  // not used
  std::string ChannelUrl;       // Redis "host:port"
  std::string ChannelPassword;  // Redis password; empty: none
  std::int64_t MonitorPort = 0; // 0 becomes 8600 at load; not used otherwise
  std::int64_t RedisDB = 0;     // Redis database; above 0 selects it
  std::int64_t LastHour = 0;    // local hour of the last log-file check (run-time value)
  std::string ServiceAddr;      // not used
  std::int64_t IsChipRoom = 0;  // above 0 chip room, 0 gold hall, below 0 advertising hall
  bool TestPay = false;         // enables the test top-up request
  std::int64_t VersionID = 0;   // version id of this hall

  // Consul key prefix under which the platform's services register (the RPC client pool and
  // the subscriber service's registration).
  std::string ServiceBasePath = kDefaultServiceBasePath;
  // Base address of the partner voice-chat platform's API, ending in "/"; empty: not configured.
  std::string PartnerApiBase;
  // Icon address sent with every partner chat-room broadcast.
  std::string ChatRoomGameIcon;
  // TCP peers whose "X-Real-IP" header names the client address.
  std::vector<std::string> TrustedProxies{"127.0.0.1", "::1"};
  // User ids allowed to read and write the slot settings files; empty: nobody.
  std::vector<std::int64_t> SlotConfigAdmins;
};
BOOST_DESCRIBE_STRUCT(Server, (),
                      (LogLevel, FileLevel, LogPath, ServerIP, ServerPort, CertFile, KeyFile, MaxConnNum, ChannelUrl,
                       ChannelPassword, MonitorPort, RedisDB, LastHour, ServiceAddr, IsChipRoom, TestPay, VersionID,
                       ServiceBasePath, PartnerApiBase, ChatRoomGameIcon, TrustedProxies, SlotConfigAdmins))

// The local hour of t, as LastHour holds it.
int LocalHour(std::chrono::system_clock::time_point t);

// The current server settings (defaults until LoadServer ran); never null.
std::shared_ptr<const Server> GetServer();
// Publishes new server settings (LoadServer, the log-hour check, tests).
void SetServer(Server server);

// Reads and decodes the settings file into out and turns MonitorPort 0 into 8600. The error is
// the line the start-up reports ("read config failed ..." / "Unmarshal config failed ..."); it
// names the file and the failure, never any of the file's text.
Error ReadServer(const std::string& path, Server& out);

// The keys a hall cannot run without: ServerPort (not 0) and ChannelUrl (not empty). The error
// ("Check config failed <path>: <key> is missing ...") names the first one missing.
Error CheckServer(const std::string& path, const Server& server);

// The start-up's first step: ReadServer and CheckServer; on failure the error goes to standard
// error after the local date and time and the process ends with status 1. Then the settings are
// published and a logger made from LogLevel, FileLevel and LogPath becomes the process-wide one.
void LoadServer(const std::string& path = kServerFile);

}  // namespace tidedeck::config
