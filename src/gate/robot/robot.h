#pragma once
// Robot players: sessions without a connection, logged in with robot accounts of the account
// database, that the application treats like players. The manager keeps the number of robots
// in service at the application's GetRobotCount, retires robots after GetRobotOnlineSec
// seconds online and logs new ones in within GetRobotGoldLimit.
//
//   robot::StartRobotManager(sink, gate::GetGate());   // from gateframe::Run; null when the
//                                                      // application asks for no robots
//
// Every pass (5 s) logs in at most one robot and retires at most one by force (when there are
// more than wanted) and robots that have been online long enough. A robot whose record has
// status 3 or 4 is never retired.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace tidedeck::gate {
class Gate;
class GateSink;
}  // namespace tidedeck::gate
namespace tidedeck::utils {
class StopSignal;
}

namespace tidedeck::robot {

// Tests shorten the pass and drive the clock of the online time.
struct RobotOptions {
  std::chrono::nanoseconds pass = std::chrono::seconds(5);
  // Unix seconds; null: the system clock.
  std::function<std::int64_t()> now;
};

struct robotInfo {
  std::int32_t userIndex = 0;
  std::int64_t lastTick = 0;
};

class RobotManager : public std::enable_shared_from_this<RobotManager> {
 public:
  // Use NewRobotManager.
  RobotManager(std::shared_ptr<gate::GateSink> sink, std::shared_ptr<gate::Gate> gate, RobotOptions options);

  // One pass of the loop: retire by force when there are more robots than wanted, log one in
  // when there are fewer, then retire robots by age.
  boost::asio::awaitable<void> checkOnline();
  // Logs one robot in within the application's balance range.
  boost::asio::awaitable<bool> oneRobotLogin();
  boost::asio::awaitable<bool> oneRobotLoginWithGoldLimit(std::int64_t lowest, std::int64_t highest);
  // Retires every robot whose session is gone and the first one online long enough; when
  // none is and forced, the last robot of the list not in status 3 or 4. The logouts run in
  // tasks of their own.
  void retireOneRobot(bool forced);
  // Ends the robot's session and hands its account back to the database (in a task).
  void oneRobotLogout(std::int32_t userIndex);
  // Drops the robot from the list.
  void userExit(std::int32_t userIndex);
  // Ends the passes: none starts after this.
  void Stop();

  // The connection indexes of the robots in service, in order of login.
  std::vector<std::int32_t> Robots() const;

 private:
  friend std::shared_ptr<RobotManager> NewRobotManager(std::shared_ptr<gate::GateSink>, std::shared_ptr<gate::Gate>,
                                                       RobotOptions);
  std::int64_t Now() const;
  void spawnLogout(std::int32_t userIndex);
  void spawnUserExit(std::int32_t userIndex);

  const std::shared_ptr<gate::GateSink> sink;
  const std::shared_ptr<gate::Gate> gate;
  const RobotOptions options_;
  const boost::asio::any_io_executor ex_;
  std::vector<robotInfo> robotList;
  mutable std::shared_mutex lock_robot;
  const std::shared_ptr<utils::StopSignal> isStopping;  // the passes' signal
};

// Creates the manager and starts its loop in a new task.
std::shared_ptr<RobotManager> NewRobotManager(std::shared_ptr<gate::GateSink> sink, std::shared_ptr<gate::Gate> gate,
                                              RobotOptions options = {});
// The framework's start: the process's manager when the application's GetRobotCount is above
// 0, else none (null).
std::shared_ptr<RobotManager> StartRobotManager(std::shared_ptr<gate::GateSink> sink, std::shared_ptr<gate::Gate> gate,
                                                RobotOptions options = {});
// The process's manager, or null.
std::shared_ptr<RobotManager> GetRobotManager();

}  // namespace tidedeck::robot
