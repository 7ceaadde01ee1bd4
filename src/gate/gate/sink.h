#pragma once
// The contract between the gate and its application (the hall). The application implements
// GateSink and hands it to gateframe::Run; the gate asks it for its settings and reports every
// session's entry, login and exit, and hands it every client message that the gate does not
// handle itself. The gate never calls it while holding its registry lock.
//
// The application names a session by its connection index (signed 32-bit, never reused while
// the process runs). OnUserExit may come more than once for one index (a session displaced by
// a newer login of the same player reports it again when it ends, and so does a send that finds
// the session gone): the application treats a repeated exit as harmless.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tidedeck::gate {

class GateSink {
 public:
  virtual ~GateSink() = default;

  // Certificate file of the WebSocket server (TLS when it or the key file is set).
  virtual std::string GetCertFile() = 0;
  // Hall-kind value: above 0 chip room, 0 gold hall, below 0 advertising hall.
  virtual std::int64_t GetChipRoom() = 0;
  // Game id of status and money records; above 0 a session's end raises a user-label event;
  // not 0 a balance message on the platform channel updates the session and is broadcast.
  virtual std::int64_t GetGameID() = 0;
  // "coinrelaydaemon" makes the WebSocket server send text frames.
  virtual std::string GetGameName() = 0;
  virtual std::string GetKeyFile() = 0;
  // Robots run when above 0.
  virtual std::int64_t GetRobotCount() = 0;
  // Lowest and highest balance of a robot account.
  virtual std::pair<std::int64_t, std::int64_t> GetRobotGoldLimit() = 0;
  // Seconds after which a robot is retired.
  virtual std::int64_t GetRobotOnlineSec() = 0;
  // Server name in game-status, friend-status and logout money records.
  virtual std::string GetRoomName() = 0;
  // The WebSocket port; the monitor listens on it plus 100.
  virtual std::int64_t GetServerPort() = 0;
  virtual std::int64_t GetVersionID() = 0;
  // Chips (true) or gold for the logout record; flag of game-status records.
  virtual bool IsChipRoom() = 0;
  virtual bool IsLadderRoom() = 0;
  // Friend-room flag of the session-end user-label event.
  virtual bool IsPrivateRoom() = 0;

  // One client message that the gate does not handle itself, on the session's own task; the
  // next message of the session waits until this one is done. false: unhandled.
  virtual boost::asio::awaitable<bool> OnGameMessage(std::int32_t userIndex, std::int64_t userId, std::string msg,
                                                     std::string data) = 0;
  // OnGameMessage with the object the application gave the session (SetAppObject), or null
  // when it gave none or the object is gone: the application reaches its own per-session
  // state through it rather than looking the index up.
  virtual boost::asio::awaitable<bool> OnSessionMessage(std::shared_ptr<void> object, std::int32_t userIndex,
                                                        std::int64_t userId, std::string msg, std::string data) {
    return OnGameMessage(userIndex, userId, std::move(msg), std::move(data));
  }
  // A settings message from the platform channel.
  virtual void OnPlatformConfig(std::string data) = 0;
  // A connection has opened and its session exists.
  virtual void OnUserEnter(std::int32_t userIndex) = 0;
  // A session has ended, was displaced by a newer login, or a send found it gone.
  virtual void OnUserExit(std::int32_t userIndex) = 0;
  // A login has completed.
  virtual void OnUserLogined(std::int32_t userIndex) = 0;
};

}  // namespace tidedeck::gate
