#pragma once
// A blocking loopback TCP peer for tests that need exact bytes on the wire.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "backend/rpc/frame.h"

namespace tidedeck::rpc::testing {

class RawConn {
 public:
  explicit RawConn(int port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  }
  explicit RawConn(boost::asio::ip::tcp::socket s) : socket_(std::move(s)) {}

  void Send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  void Send(const Message& m) { Send(EncodeFrame(m)); }

  // The next frame's bytes and its parsed form; false at end of stream.
  bool ReadFrame(Message& out, std::string* raw = nullptr) {
    for (;;) {
      auto r = ParseFrame(buf_, kClientMaxFrame, out);
      if (r.status == ParseStatus::kFrame) {
        if (raw) *raw = buf_.substr(0, r.size);
        buf_.erase(0, r.size);
        return true;
      }
      if (r.status == ParseStatus::kError) return false;
      if (!ReadMore()) return false;
    }
  }

  // Reads until the peer closes; returns what arrived.
  std::string ReadToEnd() {
    while (ReadMore()) {
    }
    return buf_;
  }

  // Reads at least n bytes (false on end of stream first).
  bool ReadBytes(std::size_t n, std::string& out) {
    while (buf_.size() < n)
      if (!ReadMore()) return false;
    out = buf_.substr(0, n);
    buf_.erase(0, n);
    return true;
  }

  boost::asio::ip::tcp::socket& Socket() { return socket_; }

  // Reads give up (as at end of stream) after this long without bytes, so a test that waits
  // for a close the server never makes fails instead of hanging.
  void SetReadTimeout(std::chrono::seconds limit) {
    timeval tv{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

 private:
  bool ReadMore() {
    char tmp[65536];
    boost::system::error_code ec;
    std::size_t n = socket_.read_some(boost::asio::buffer(tmp), ec);
    if (ec) return false;
    buf_.append(tmp, n);
    return true;
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string buf_;
};

// The port of a socket address of either family; 0 for none.
inline int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

// This process's own descriptor of the far end of `client`, a loopback connection that a
// server of this process accepted; -1 when there is none (not accepted yet).
inline int AcceptedEnd(boost::asio::ip::tcp::socket& client) {
  const int local = client.local_endpoint().port(), remote = client.remote_endpoint().port();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_storage mine{}, peer{};
    socklen_t n = sizeof mine, m = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &n) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0) continue;
    if (PortOf(mine) == remote && PortOf(peer) == local) return fd;
  }
  return -1;
}

// Keep-alive of a descriptor: whether it is on, and the idle and interval seconds.
struct KeepAlive {
  int on = 0, idle = 0, interval = 0;
  bool operator==(const KeepAlive&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const KeepAlive& k) {
    return os << "{on " << k.on << ", idle " << k.idle << " s, interval " << k.interval << " s}";
  }
};
inline KeepAlive KeepAliveOf(int fd) {
  KeepAlive k;
  socklen_t n = sizeof(int);
  ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &k.on, &n);
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idle, &n);
  ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.interval, &n);
  return k;
}

inline Message Request(std::string path, std::string method, std::string payload, std::uint64_t seq,
                       bool oneway = false) {
  Message m;
  m.header.SetSerializeType(SerializeType::MsgPack);
  m.header.SetSeq(seq);
  m.header.SetOneway(oneway);
  m.service_path = std::move(path);
  m.service_method = std::move(method);
  m.payload = std::move(payload);
  return m;
}

}  // namespace tidedeck::rpc::testing
