#include "hall/start/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "backend/micros/game/game.h"
#include "backend/micros/notification/subscribe/subscribe.h"
#include "backend/rpc/clientpool.h"
#include "backend/transaction/trans_base.h"
#include "base/common/time.h"
#include "base/http/server.h"
#include "base/log/log.h"
#include "base/redis/redis.h"
#include "base/runtime/memory.h"
#include "base/runtime/runtime.h"
#include "base/utils/gofmt.h"
#include "base/utils/periodic.h"
#include "base/utils/task.h"
#include "gate/config/hall.h"
#include "gate/config/server.h"
#include "gate/gate/gate.h"
#include "gate/gateframe/gateframe.h"
#include "hall/gatesink/sink.h"
#include "slots/slotcommon/manager/manager.h"

namespace tidedeck::start {

namespace asio = boost::asio;

namespace {

bool Polling(const PollOptions& options) {
  return !(options.stop && options.stop->load()) && config::GetServer()->IsChipRoom > 0;
}

// One report, or the end of the reports once the server is no chip room (or the test stopped it).
asio::awaitable<void> ReportAddr(PollOptions options, std::weak_ptr<utils::StopSignal> signal) {
  if (!Polling(options)) {
    if (auto s = signal.lock()) s->Stop();
    co_return;
  }
  auto server = config::GetServer();
  std::string addr = gofmt::Sprintf("wss://%s:%d", server->ServerIP, server->ServerPort);
  const std::int64_t players = gate::GetUserCount();
  co_await micros::game::GamePolling(std::move(addr), players);
}

}  // namespace

void pollAddrToService(PollOptions options) {
  if (!Polling(options)) return;
  auto stop = std::make_shared<utils::StopSignal>(runtime::Default().Next().get_executor());
  // Armed before each report, so a slow report does not delay the next round.
  utils::Every(
      stop, options.period,
      [options, signal = std::weak_ptr<utils::StopSignal>(stop)] { return ReportAddr(options, signal); },
      {.name = "pollAddrToService", .first_at_once = true, .arm_before_round = true});
}

int Main() {
  // One malloc arena per worker, set before any thread starts.
  runtime::LimitArenas(runtime::DefaultThreads());
  // The server settings: a bad file ends the process here.
  config::LoadServer();
  auto server = config::GetServer();
  // The service clients find the platform's services under the settings' base path.
  rpc::PoolOptions pool;
  pool.serviceBasePath = server->ServiceBasePath;
  rpc::SetDefaultPoolOptions(std::move(pool));

  std::srand(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
  redis::InitPool(server->ChannelUrl, server->ChannelPassword, static_cast<int>(server->RedisDB));

  // Hall settings: first load now, then every 300 seconds for the process's life.
  static std::shared_ptr<config::RefreshTimer> refresh = config::refreshLogFile();

  // Kept open and never written; its directory is not made, so it may well be missing.
  static const int err_log = ::open("log/tidedeck/err.log", O_WRONLY | O_APPEND | O_CREAT | O_SYNC | O_CLOEXEC, 0644);
  (void)err_log;

  std::fprintf(stderr, "[%s]tidedeck starting\n", common::NowText().c_str());
  std::fflush(stderr);
  {
    auto hall = config::GetHallConfig();
    log::Release("tidedeck.run config = %v", hall->ThirdPaymentOpen.value_or(std::vector<std::string>{}));
  }
  if (server->TestPay) log::Error("TestPay enabled");

  transaction::Run();

  auto sink = gatesink::Run();
  slotcommon::manager::RunAllSlots(sink);
  gateframe::Run(sink, server->ChannelUrl, server->ChannelPassword, server->RedisDB, server->LogPath);

  pollAddrToService();

  utils::Go(runtime::Default().Next().get_executor(),
            micros::notification::subscribe::Subscribe(gatesink::NotificationCallback(sink),
                                                       static_cast<int>(server->ServerPort)),
            "notification subscription");

  log::Release("Server started %v", common::NowText());

  http::Server web([](const http::ServerRequest&) { return http::ServerReply{404, "404 page not found"}; });
  if (Error err = web.Listen(gofmt::Sprintf(":%d", kHttpPort))) {
    log::Error("%v", err);
    return 1;
  }
  web.Serve();
  return 1;
}

}  // namespace tidedeck::start
