#pragma once
// The process's Redis: one pool of connections, one-command operations over it and the
// platform channel "brelt_channel".
//
// Every operation is a coroutine and never blocks a worker thread. None raises an error to
// its caller: a failure becomes the operation's fixed result (empty text, 0, false, empty
// list), most with a release line.
//
//   redis::InitPool(addr, password, db);                  // once, at start-up
//   auto [token, ok] = co_await redis::String_Get(key);  // "" when missing or on failure
//   co_await redis::String_SetEx(key, token, 1800);
//   redis::Publish(text);                                 // fire and forget
//   utils::Go(ex, redis::Subscribe(handler), "redis.Subscribe");
//   co_await redis::String_Get(key, &pool);             // on a pool of one's own (tests)
//
//   redis::Session s;                                     // several commands, one connection
//   auto [stored, ok] = co_await s.String_Get(key);
//   if (stored == token) co_await s.String_SetEx(key, token, 1800);
//
// Pool: connections are opened on demand (TCP, then AUTH when a password is set, then SELECT
// when the database is above 0); at most max_idle are kept idle and one idle longer than
// idle_timeout is closed instead of reused; at most max_active are open at once, and the
// next command fails at once with "pool exhausted" (nobody waits). A connection that met an
// I/O or protocol error is closed when given back; one that got an error reply is reused.
// A connection is used on the thread it was opened on; of the idle ones, one opened on the
// caller's thread is taken first.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utils/error.h"

namespace tidedeck::runtime {
class Runtime;
}

namespace tidedeck::redis {

// The platform-wide publish/subscribe channel.
inline constexpr std::string_view kChannel = "brelt_channel";

struct Options {
  std::string address;   // "host:port"
  std::string password;  // empty: no AUTH
  int db = 0;            // above 0: SELECT db

  int max_idle = 3;
  int max_active = 1000;
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(300);
  // Pause between a failed subscription and the next attempt.
  std::chrono::milliseconds subscribe_retry = std::chrono::seconds(60);
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // Where connections live; nullptr: runtime::Default(). Must outlive the pool.
  runtime::Runtime* runtime = nullptr;
};

// Takes one channel message's payload; runs on the subscription task, one message at a time.
using ChannelHandler = std::function<boost::asio::awaitable<void>(std::string)>;

// A pool of connections. The process uses one (InitPool); tests make their own and pass it to
// the operations below.
class Pool {
 public:
  explicit Pool(Options options);
  // Closes the pool (see Close).
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Ends subscriptions and pending retries, closes idle connections; connections in use are
  // closed when given back, and later commands fail. For tests and orderly teardown.
  void Close();

  const Options& options() const;
  // Connections open (in use, idle or being opened), and idle ones.
  int OpenCount() const;
  int IdleCount() const;

  struct Impl;

 private:
  friend std::shared_ptr<Impl> ImplOf(Pool* pool);
  std::shared_ptr<Impl> impl_;
};

// The process-wide pool. The first call makes it (no connection is opened yet); later calls
// write "redis.InitPool already inited" and change nothing.
void InitPool(std::string address, std::string password, int db);
void InitPool(Options options);
// The process-wide pool; nullptr before InitPool.
std::shared_ptr<Pool> RedisClient();

// The operations. pool nullptr: the process-wide pool; before InitPool they fail like a pool
// whose server cannot be reached. A pool passed in must outlive the operation.

// GET key: the value and true; a missing key or any failure gives "" and true.
boost::asio::awaitable<std::pair<std::string, bool>> String_Get(std::string key, Pool* pool = nullptr);
// GET key for callers that must not take a failure for a missing key: the value ("" when
// missing) and the failure of the command.
boost::asio::awaitable<std::pair<std::string, Error>> String_GetChecked(std::string key, Pool* pool = nullptr);
// A GET of each key, in order, as String_GetChecked gives it; the commands go pipelined over one
// borrowed connection, so they take one place in the pool and one round trip.
boost::asio::awaitable<std::vector<std::pair<std::string, Error>>> String_GetManyChecked(std::vector<std::string> keys,
                                                                                        Pool* pool = nullptr);
// GET key as a decimal integer; missing, failure or not a number: 0.
boost::asio::awaitable<std::int64_t> String_GetInt(std::string key, Pool* pool = nullptr);
// SET key value.
boost::asio::awaitable<bool> String_Set(std::string key, std::string value, Pool* pool = nullptr);
// SETEX key seconds value; the value never reaches the log.
boost::asio::awaitable<bool> String_SetEx(std::string key, std::string value, std::int64_t seconds,
                                          Pool* pool = nullptr);
// DEL key.
boost::asio::awaitable<void> Key_Del(std::string key, Pool* pool = nullptr);
// KEYS pattern; failure: empty list.
boost::asio::awaitable<std::vector<std::string>> Key_GetKeys(std::string pattern, Pool* pool = nullptr);
// Several commands of one task over one borrowed connection: it is borrowed at the first
// command, kept between commands, and given back when the Session ends (or at Release). Each
// command gives what the free function of the same name gives, logs what it logs, and goes
// only after the one before it has been answered. A connection that broke is given back
// (closed) and the next command borrows another, as the next free call would; so does any
// command after the pool was closed, which then fails. The pool (nullptr: the process-wide
// one) must outlive the Session; a Session belongs to one task at a time.
class Session {
 public:
  explicit Session(Pool* pool = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  boost::asio::awaitable<std::pair<std::string, bool>> String_Get(std::string key);
  boost::asio::awaitable<std::pair<std::string, Error>> String_GetChecked(std::string key);
  // Pipelined over the session's connection: one round trip.
  boost::asio::awaitable<std::vector<std::pair<std::string, Error>>> String_GetManyChecked(std::vector<std::string> keys);
  boost::asio::awaitable<std::int64_t> String_GetInt(std::string key);
  boost::asio::awaitable<bool> String_Set(std::string key, std::string value);
  boost::asio::awaitable<bool> String_SetEx(std::string key, std::string value, std::int64_t seconds);
  boost::asio::awaitable<void> Key_Del(std::string key);
  boost::asio::awaitable<std::vector<std::string>> Key_GetKeys(std::string pattern);

  // Gives the connection back now; a later command borrows one again.
  void Release();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// PUBLISH on the channel from a task of its own; the caller never learns the outcome.
void Publish(std::string text, Pool* pool = nullptr);
// SUBSCRIBE to the channel and hand each message to handler, one at a time, until the
// connection fails; then "Subscribe error %v" and, subscribe_retry later, a new subscription
// on a task of its own. Returns when this attempt ends; run it as a task of its own.
boost::asio::awaitable<void> Subscribe(ChannelHandler handler, Pool* pool = nullptr);

}  // namespace tidedeck::redis
