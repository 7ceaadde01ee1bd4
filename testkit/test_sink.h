#pragma once
// A GateSink for tests: answers the settings it is given and records every call the gate
// makes, in order.
//
//   auto sink = std::make_shared<testkit::TestSink>();
//   sink->Configure([](auto& s) { s.GameID = 87; });
//   sink->OnMessage([](const TestSink::Call& c) -> boost::asio::awaitable<bool> { co_return true; });
//   auto g = gate::Start({.sink = sink, .addr = "127.0.0.1:0", .monitor = false});
//   ASSERT_TRUE(sink->WaitFor("OnUserEnter", 1));
//   EXPECT_EQ(sink->Ops(), (std::vector<std::string>{"OnUserEnter 1", "OnGameMessage 1 ping2"}));

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gate/gate/sink.h"

namespace tidedeck::testkit {

class TestSink : public gate::GateSink {
 public:
  // The answers of the settings operations; set them before the gate reads them.
  struct Settings {
    std::string CertFile, KeyFile;
    std::int64_t ChipRoom = 0;
    std::int64_t GameID = 0;
    std::string GameName = "游戏大厅";
    std::int64_t RobotCount = 0;
    std::pair<std::int64_t, std::int64_t> RobotGoldLimit{0, 0};
    std::int64_t RobotOnlineSec = 0;
    std::string RoomName = "游戏大厅";
    std::int64_t ServerPort = 0;
    std::int64_t VersionID = 0;
    bool ChipRoomFlag = false;  // IsChipRoom
    bool LadderRoom = false;
    bool PrivateRoom = false;
  };

  struct Call {
    std::string op;  // "OnUserEnter", "OnUserExit", "OnUserLogined", "OnGameMessage", "OnPlatformConfig"
    std::int32_t userIndex = 0;
    std::int64_t userId = 0;
    std::string msg, data;
  };
  using MessageHandler = std::function<boost::asio::awaitable<bool>(Call)>;

  // Changes the settings (under the sink's lock: the gate reads them from its own threads).
  void Configure(const std::function<void(Settings&)>& change);

  // Runs for every OnGameMessage after it was recorded; without one the message counts as handled.
  void OnMessage(MessageHandler handler);
  // Runs within every call, after it was recorded (e.g. to look at the registry during OnUserExit).
  void OnCall(std::function<void(const Call&)> hook);

  std::vector<Call> Calls() const;
  // The calls as short texts: "OnUserEnter 1", "OnGameMessage 2 name data", "OnPlatformConfig x".
  std::vector<std::string> Ops() const;
  // Calls of op (of one index when index is not 0).
  std::size_t Count(std::string_view op, std::int32_t index = 0) const;
  // Polls until at least n calls of op (of index, unless 0) arrived.
  bool WaitFor(std::string_view op, std::size_t n, std::int32_t index = 0,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  std::string GetCertFile() override;
  std::int64_t GetChipRoom() override;
  std::int64_t GetGameID() override;
  std::string GetGameName() override;
  std::string GetKeyFile() override;
  std::int64_t GetRobotCount() override;
  std::pair<std::int64_t, std::int64_t> GetRobotGoldLimit() override;
  std::int64_t GetRobotOnlineSec() override;
  std::string GetRoomName() override;
  std::int64_t GetServerPort() override;
  std::int64_t GetVersionID() override;
  bool IsChipRoom() override;
  bool IsLadderRoom() override;
  bool IsPrivateRoom() override;
  boost::asio::awaitable<bool> OnGameMessage(std::int32_t userIndex, std::int64_t userId, std::string msg,
                                             std::string data) override;
  void OnPlatformConfig(std::string data) override;
  void OnUserEnter(std::int32_t userIndex) override;
  void OnUserExit(std::int32_t userIndex) override;
  void OnUserLogined(std::int32_t userIndex) override;

 private:
  void Record(Call call);
  Settings Get() const;

  mutable std::mutex mu_;
  std::vector<Call> calls_;
  MessageHandler handler_;
  std::function<void(const Call&)> hook_;
  Settings settings_;
};

}  // namespace tidedeck::testkit
