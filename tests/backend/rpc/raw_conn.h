#pragma once
// A blocking loopback TCP peer for tests that need exact bytes on the wire.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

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
