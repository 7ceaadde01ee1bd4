#pragma once
// Options of TCP connections: keep-alive probes, so that a peer whose host died or whose
// network was cut without a FIN is found out and its descriptor freed.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>

namespace tidedeck::network {

// Keep-alive probes on accepted connections (the players' port, the RPC server), as the
// platform's own servers set them: after 15 s of silence, then every 15 s; the kernel drops
// the connection once 9 probes went unanswered (about 2.5 minutes).
inline constexpr int kAcceptedKeepAliveSeconds = 15;

// Probes after `seconds` of silence, then every `seconds`.
inline void SetKeepAlive(boost::asio::ip::tcp::socket& s, int seconds) {
  boost::system::error_code ignored;
  s.set_option(boost::asio::socket_base::keep_alive(true), ignored);
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

// What every connection of this process gets: no Nagle delay and keep-alive probes after
// `keepalive_seconds` of silence.
inline void TuneConnection(boost::asio::ip::tcp::socket& s, int keepalive_seconds) {
  boost::system::error_code ignored;
  s.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  SetKeepAlive(s, keepalive_seconds);
}

// An accepted connection: as above, with the probes of the accepted ones.
inline void TuneAccepted(boost::asio::ip::tcp::socket& s) { TuneConnection(s, kAcceptedKeepAliveSeconds); }

}  // namespace tidedeck::network
