#include "gate/gateframe/gateframe.h"

#include <chrono>
#include <cstdlib>

#include "backend/transaction/trans_base.h"
#include "base/log/log.h"
#include "base/redis/redis.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "gate/gate/gate.h"
#include "gate/gate/logins.h"

namespace tidedeck::gateframe {

namespace {

// Robot players for applications whose GetRobotCount is above 0. The hall asks for none; the
// robot manager is started here once it exists.
void StartRobots(const std::shared_ptr<gate::GateSink>&, const std::shared_ptr<gate::Gate>&) {}

}  // namespace

void Run(std::shared_ptr<gate::GateSink> sink, std::string redisAddr, std::string redisPassword,
         std::int64_t redisDB, std::string logDir) {
  log::Debug("gateframe.Run");
  std::srand(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
  if (!redisAddr.empty()) redis::InitPool(std::move(redisAddr), std::move(redisPassword), static_cast<int>(redisDB));
  transaction::Run();
  gate::SetLogins(std::make_shared<gate::ClientLogins>());
  gate::run(sink, std::move(logDir));
  auto handler = [](std::string text) { return gate::RecvChannelData(std::move(text)); };
  utils::Go(runtime::Default().Next().get_executor(), redis::Subscribe(handler), "redis.Subscribe");
  if (sink->GetRobotCount() > 0) StartRobots(sink, gate::GetGate());
}

}  // namespace tidedeck::gateframe
