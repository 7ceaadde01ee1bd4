#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hall/start/start.h"

namespace {

constexpr const char* kVersion = "0.1.0";

constexpr const char* kUsage = R"(usage: tidedeck [SIMULATION ARGS...]
       tidedeck --help | --version

The lobby server of the platform (the hall). It takes no options for its settings: it reads
them from files below its working directory, and from the platform's configuration service.

  tideconf/tidedeckserver.json  server settings, read once at start; a file that cannot be
                                read or decoded, or lacks ServerPort or ChannelUrl, ends the
                                process with status 1
  tideconf/tidedeckconfig.json  hall settings, used when the configuration service holds no
                                "hall_config" that decodes (then stored there), or cannot be
                                reached; read again every 300 seconds
  tideconf/tikloslot.json       the prize slot's settings, likewise for "tikloslot_config",
                                every 600 seconds
  slotconf/*.json               the slot games' settings and reel tables, read again at each
                                of the games' settings loads (most games: every 300 seconds)

It logs to the console and to files in the server settings' LogPath (a file per hour at
FileLevel debug, else per day; old files are never deleted), and it listens on every
interface: ServerPort (players' WebSocket), ServerPort + 100 (monitor, which serves the log
files), 19090 (bare HTTP) and a port of 6000-6999 (notification subscriber). It finds the
platform's services through the Consul agent on localhost:8500 and needs the Redis server
of ChannelUrl.

A first argument that names a statistics simulation runs it in the hall, 1 second after
start (the hall serves players as usual meanwhile) and logs its outcome:

  fanslot LEVEL BETS SPINS       the ways slot (game 58): SPINS paid spins (at most 1000000)
                                 at the bet LEVEL places above the lowest, from a bankroll of
                                 BETS bets; again after every settings load
  moxet [AMOUNT [BET [SPINS]]]   the hold-and-respin slot (game 55), defaults 1000000000
                                 250000 1000
  tikloslot                      the prize slot (game 63): 10,000,000 draws on its first bet

Other arguments are ignored.

  --help      this text
  --version   the version
)";

}  // namespace

// The hall runs on jemalloc. Its own thread hands pages back to the system once they have
// been free for a few seconds, and at once rather than lazily: lazily freed pages would still
// count as resident until the system wanted them.
extern "C" {
const char* malloc_conf = "background_thread:true,dirty_decay_ms:5000,muzzy_decay_ms:0";
}

// The hall has no orderly shutdown: its worker threads and their tasks run until the process
// ends, so it ends without running static destructors under them (as a fatal log line does).
int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tidedeck %s\n", kVersion);
    return 0;
  }
  if (argc > 1 && argv[1][0] == '-') {
    std::fprintf(stderr, "tidedeck: unknown option %s (see tidedeck --help)\n", argv[1]);
    return 2;
  }
  std::_Exit(tidedeck::start::Main());
}
