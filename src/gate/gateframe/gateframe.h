#pragma once
// The start of the gate framework, once per process:
//
//   gateframe::Run(sink, server->ChannelUrl, server->ChannelPassword, server->RedisDB, server->LogPath);
//
// opens the Redis pool (kept when open already), makes the database handle, starts the gate
// (registry, WebSocket server on the sink's port, monitor on the port plus 100), subscribes
// to the platform channel "brelt_channel" in a task of its own, and starts the robots when
// the application asks for any.

#include <cstdint>
#include <memory>
#include <string>

#include "gate/gate/sink.h"

namespace tidedeck::gateframe {

void Run(std::shared_ptr<gate::GateSink> sink, std::string redisAddr, std::string redisPassword,
         std::int64_t redisDB, std::string logDir);

}  // namespace tidedeck::gateframe
