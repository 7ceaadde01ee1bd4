// devplatform: the local stand-in for the platform around one hall, on loopback, in one
// process. It runs until it gets SIGINT or SIGTERM.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/log/log.h"
#include "tools/devplatform/platform.h"

namespace {

// Printed as it stands by --help. The defaults quoted here are plain text, so a change to those in
// main or in Options has to be made here as well.
constexpr std::string_view kUsage = R"(usage: devplatform [options]

Runs on 127.0.0.1 a fake Consul agent and the platform services a hall calls at start-up,
at login and for its requests, with in-memory demo accounts and balances, and stand-ins of
the partner platform and the SMS gateway on free loopback ports.

  --consul-port N     Consul agent port (default 8500; 0 picks a free port)
  --rpc-port N        port of the RPC services (default 0: a free port)
  --base-path P       registry base path, the hall's ServiceBasePath (default /services)
  --hall-config FILE  text served as "hall_config" (default tideconf/tidedeckconfig.json)
  --demo-password P   password of the demo accounts 10001 and 10002 (default demo123)
  --log-level L       debug, release or error (default release)
  --call-log FILE     append a line per database procedure and game report (tests)
  --redis HOST:PORT   the hall's Redis, where demo table-game rooms are registered
  --sms-inbox FILE    append a line per SMS sent: "<time> <number> <text>" (the served hall
                      settings always point "sms.postUrl" at the SMS gateway stand-in)
  --help              this text

Once it listens it prints one line to standard output:
  devplatform ready consul=127.0.0.1:<port> rpc=127.0.0.1:<port> base=<path> partner=<url>
where <url> ("http://127.0.0.1:<port>/") is the partner platform stand-in, the hall's
PartnerApiBase.
)";

// The whole text must be a decimal number from 0 to 65535: "8500" passes, while "85x", "", "+80"
// and "65536" fail. On failure out keeps its value.
bool ParsePort(std::string_view text, int& out) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > 65535) return false;
  out = v;
  return true;
}

// Returns the exit status 2, so that main can report and leave in one statement.
int Fail(const std::string& message) {
  std::cerr << "devplatform: " << message << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tidedeck;
  devplatform::Options options;
  std::string hall_config_file = "tideconf/tidedeckconfig.json";
  std::string log_level = "release";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // Past --help each option takes a value, so a last word without one is refused before its name
    // is looked at.
    if (i + 1 >= argc) return Fail("missing value of " + std::string(arg) + " (see --help)");
    // Steps over the value, so the loop goes on with the next option. The value is taken as it is,
    // even if it begins with dashes.
    const std::string_view value = argv[++i];
    if (arg == "--consul-port") {
      if (!ParsePort(value, options.consul_port)) return Fail("bad port: " + std::string(value));
    } else if (arg == "--rpc-port") {
      if (!ParsePort(value, options.rpc_port)) return Fail("bad port: " + std::string(value));
    } else if (arg == "--base-path") {
      options.base_path = value;
    } else if (arg == "--hall-config") {
      hall_config_file = value;
    } else if (arg == "--demo-password") {
      if (value.empty()) return Fail("the demo password may not be empty");
      options.demo_password = value;
    } else if (arg == "--call-log") {
      options.call_log = value;
    } else if (arg == "--redis") {
      options.redis_address = value;
    } else if (arg == "--sms-inbox") {
      options.sms_inbox = value;
    } else if (arg == "--log-level") {
      log_level = value;
    } else {
      return Fail("unknown option " + std::string(arg) + " (see --help)");
    }
  }

  // Read after the loop, so --help works without the file and the last --hall-config given wins.
  // The default path is relative, so it depends on the directory the program is started from.
  std::ifstream in(hall_config_file, std::ios::binary);
  if (!in) return Fail("cannot read the hall settings file " + hall_config_file);
  std::ostringstream text;
  text << in.rdbuf();
  options.hall_config = text.str();

  auto [logger, err] = log::Logger::New(log_level, "fatal", "");
  log::Export(logger);

  // SIGINT and SIGTERM are taken by sigwait below, on this thread; the workers never see them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Must come before the Platform is built, because new threads inherit the signal mask of the
  // thread that creates them. A signal that arrives during start-up stays pending until sigwait
  // takes it.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Writing to a connection the peer has closed would otherwise raise SIGPIPE and end the process;
  // ignored, it becomes an ordinary write error.
  signal(SIGPIPE, SIG_IGN);

  try {
    devplatform::Platform platform(options);
    // Printed only once the constructor has returned, so whoever waits for this line learns the
    // ports actually in use, also when 0 was asked for.
    std::printf("devplatform ready consul=%s rpc=127.0.0.1:%d base=%s partner=%s\n", platform.ConsulAddress().c_str(),
                platform.RpcPort(), options.base_path.c_str(), platform.PartnerApiBase().c_str());
    // Output to a pipe is buffered in full, so without the flush a waiting script would not see
    // the line while the program sleeps in sigwait.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    log::Release("devplatform: stopping on signal %v", sig);
    // The fakes' workers may still hold calls in flight: leave without running their destructors.
    std::fflush(stdout);
    // _Exit does not flush the stdio buffers, hence the flush just before it.
    std::_Exit(0);
  } catch (const std::exception& e) {
    // An exception from building the Platform ends here as a message and exit status 2.
    return Fail(std::string("cannot start: ") + e.what());
  }
}
