/*
 * Runs a real redis-server as a child process and talks to it through hiredis. The constructor
 * picks a port and calls Launch, which writes the configuration, forks, and sends PING through
 * Command until the server answers. pid_ carries the state: positive while there is a child to
 * reap, -1 otherwise. Stop resets only pid_, so port_ and dir_ survive for Start to launch again
 * in the same place.
 */
#include "testkit/redis_server.h"

#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "testkit/wait.h"

namespace tidedeck::testkit {

namespace {

using namespace std::chrono_literals;

std::string FindServerBinary() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
    std::string path = std::string(dir) + "/redis-server";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  throw std::runtime_error("redis-server is not installed (scripts/setup.sh installs it)");
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tidedeck-redis-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  return tmpl;
}

using Context = std::unique_ptr<redisContext, void (*)(redisContext*)>;
using ReplyPtr = std::unique_ptr<redisReply, void (*)(void*)>;

// Arguments go out as pointer and length pairs, so they may contain spaces or zero bytes. A null
// reply means the connection failed and throws; an error reply from the server is returned like
// other replies.
ReplyPtr Run(redisContext* c, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
  if (r == nullptr) throw std::runtime_error("redis command failed: " + std::string(c->errstr));
  return ReplyPtr(r, freeReplyObject);
}

// Arrays are flattened by recursion, with a newline between elements: the integer 1, nil and "a"
// become "1\n\na", where the empty middle line is the nil.
std::string Text(const redisReply* r) {
  switch (r->type) {
    case REDIS_REPLY_INTEGER:
      return std::to_string(r->integer);
    case REDIS_REPLY_NIL:
      return "";
    case REDIS_REPLY_ARRAY: {
      std::string out;
      for (size_t i = 0; i < r->elements; ++i) {
        if (i > 0) out += '\n';
        out += Text(r->element[i]);
      }
      return out;
    }
    default:
      // Strings, status lines and errors carry their text in str; the explicit length keeps
      // embedded zero bytes.
      return std::string(r->str, r->len);
  }
}

}  // namespace

RedisServer::RedisServer(std::string password) : password_(std::move(password)), dir_(MakeTempDir()) {
  try {
    for (int attempt = 0; attempt < 5; ++attempt) {
      // FreePort gives its port up before returning, so another process can take it before the
      // server binds it. Each attempt therefore asks for a new port.
      port_ = FreePort();
      if (Launch()) return;
    }
    throw std::runtime_error("redis-server did not start; see its log in " + dir_);
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the directory has to be
    // removed here.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw;
  }
}

RedisServer::~RedisServer() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void RedisServer::Start() {
  if (pid_ > 0) return;
  // There is one attempt only, because a restart must keep the port that clients already know.
  if (!Launch()) throw std::runtime_error("redis-server did not restart on port " + std::to_string(port_));
}

bool RedisServer::Launch() {
  const std::string binary = FindServerBinary();
  const std::string conf = dir_ + "/redis.conf";
  {
    // The password goes into a file only the owner can read, never onto the command line.
    int fd = ::open(conf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + conf);
    ::close(fd);
    // The file exists by now, so opening it again keeps its mode, and the password is written only
    // after the 0600 creation above.
    std::ofstream out(conf, std::ios::trunc);
    out << "port " << port_ << "\n"
        << "bind 127.0.0.1\n"
        << "dir " << dir_ << "\n"
        << "logfile " << dir_ << "/redis.log\n"
        << "save \"\"\n"
        << "appendonly no\n"
        << "daemonize no\n"
        << "databases 16\n";
    if (!password_.empty()) out << "requirepass \"" << password_ << "\"\n";
  }

  // Taken before the fork, so the child can tell whether its parent is still the same process.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after prctl. If it ended earlier, the child
    // already has another parent and must leave by itself.
    if (::getppid() != parent) ::_exit(127);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    const char* argv[] = {"redis-server", conf.c_str(), nullptr};
    ::execv(binary.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Getting the pid back means the child
    // has been reaped, so pid_ is cleared to keep Stop from signalling a number the system may
    // reuse.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: most likely the port was taken
      pid_ = -1;
      return false;
    }
    // Until the server listens, Command throws because the connection is refused; that counts as
    // "not yet" and the loop tries again.
    try {
      if (Command({"PING"}) == "PONG") return true;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(10ms);
  }
  // The child is alive but gave no PONG within 10 seconds, so it is ended before failure is
  // reported.
  Stop();
  return false;
}

void RedisServer::Stop() {
  // This guard matters beyond saving work: kill with pid -1 would signal every process the caller
  // is allowed to signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, so the server counts as gone.
    if (r == pid_ || (r < 0 && errno == ECHILD)) break;
    // After 5 seconds of ignoring SIGTERM the child gets SIGKILL, which it cannot catch, so the
    // blocking waitpid can follow.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  pid_ = -1;
}

std::string RedisServer::Command(const std::vector<std::string>& args, int db) const {
  timeval tv{2, 0};
  Context c(redisConnectWithTimeout("127.0.0.1", port_, tv), redisFree);
  if (!c || c->err) throw std::runtime_error("cannot reach redis-server: " + std::string(c ? c->errstr : "out of memory"));
  // Connecting is limited to 2 seconds and each later read or write to 5, so a hanging server
  // leads to an exception, not a stuck test.
  redisSetTimeout(c.get(), timeval{5, 0});
  if (!password_.empty()) Run(c.get(), {"AUTH", password_});
  if (db > 0) Run(c.get(), {"SELECT", std::to_string(db)});
  return Text(Run(c.get(), args).get());
}

long long RedisServer::Info(std::string_view field) const {
  std::string info = Command({"INFO"});
  std::string key = std::string(field) + ":";
  auto pos = info.find(key);
  // The match must open the text or follow a newline, so the tail of a longer field name is
  // refused.
  if (pos == std::string::npos || (pos > 0 && info[pos - 1] != '\n')) {
    throw std::runtime_error("INFO has no field " + std::string(field));
  }
  // stoll stops at the first character that is not a digit: for "connected_clients:3\r\n" it reads
  // 3 and ignores the rest of the text.
  return std::stoll(info.substr(pos + key.size()));
}

}  // namespace tidedeck::testkit
