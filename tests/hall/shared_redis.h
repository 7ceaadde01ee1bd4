#pragma once
// The process-wide Redis pool can be pointed at one server only: one real server for the whole
// test program, started by the first test that needs it, with the pool pointed at it. Tests
// empty it themselves (FLUSHALL) where keys matter.

#include "base/redis/redis.h"
#include "testkit/redis_server.h"

namespace tidedeck::gatesink {

inline testkit::RedisServer& SharedRedis() {
  static testkit::RedisServer server;
  static const bool pointed = (redis::InitPool(server.Address(), "", 0), true);
  (void)pointed;
  return server;
}

}  // namespace tidedeck::gatesink
