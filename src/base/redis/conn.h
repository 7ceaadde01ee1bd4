#pragma once
// One Redis connection on Asio: our socket, hiredis only to format commands and to parse
// replies. Internal to the redis package (the pool in redis.cpp owns every Conn).
//
// A Conn is used by one coroutine at a time, on the executor it was made with; the pool
// hands it from one user to the next under its lock.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/network/ready_socket.h"
#include "base/utils/error.h"

struct redisReader;

namespace tidedeck::redis {

// A reply as the server sent it.
struct Reply {
  enum class Type { Nil, Status, Error, Integer, String, Array };
  Type type = Type::Nil;
  std::string str;  // String, Status and Error
  long long integer = 0;
  std::vector<Reply> elements;  // Array
};

// A reply and the failure of the command: an I/O or protocol error (the connection is then
// broken) or an error reply of the server (the connection stays usable).
struct Result {
  Reply reply;
  Error err;
};

// "host:port" or "[v6]:port" split into host and port; an empty host means this machine.
struct HostPort {
  std::string host;
  std::string port;
  Error err;
};
HostPort SplitHostPort(std::string_view address);

class Conn {
 public:
  explicit Conn(boost::asio::any_io_executor ex);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  const boost::asio::any_io_executor& executor() const { return executor_; }

  // Resolves and connects, giving up after timeout (0: no limit).
  boost::asio::awaitable<Error> Connect(std::string address, std::chrono::milliseconds timeout);
  // Sends one command and reads its reply.
  boost::asio::awaitable<Result> Do(std::vector<std::string> args);
  // Sends the commands in one write, then reads their replies, in order. A failure that breaks
  // the connection fails every reply not read yet.
  boost::asio::awaitable<std::vector<Result>> DoAll(std::vector<std::vector<std::string>> commands);
  // Sends one command without reading.
  boost::asio::awaitable<Error> Send(std::vector<std::string> args);
  // Reads the next reply (pushes of a subscription included).
  boost::asio::awaitable<Result> Receive();

  // True once an I/O or protocol error has made the connection unusable.
  bool Broken() const { return !broken_.IsNil(); }
  // Closes the socket; pending operations end with an error. Call on executor() while an
  // operation may be pending; an idle Conn may be closed from anywhere.
  void Close();
  // Hands an idle connection (no operation pending, no reply half read) over to another
  // executor, so that its commands run on the caller's thread instead of hopping to the one
  // that opened it. A failure closes the connection.
  Error MoveTo(boost::asio::any_io_executor ex);

  std::chrono::steady_clock::time_point idle_since{};

 private:
  Error Fail(Error err);
  // After a reply that a read which did not find the socket empty completed: one more read
  // without waiting, so that an end of stream that came with the reply breaks the connection
  // now (it then leaves its pool) instead of failing the next command (see ready_socket.h).
  // Bytes of later replies are kept for them.
  void TakeWhatIsThere();

  boost::asio::any_io_executor executor_;
  network::ReadySocket socket_;
  bool drained_ = true;  // a read would have blocked: the next read waits first
  redisReader* reader_;
  Error broken_;
  std::array<char, 4096> buf_{};
};

}  // namespace tidedeck::redis
