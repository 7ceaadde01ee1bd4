#pragma once
// Opening TCP listeners from Go-style addresses (":8080", "127.0.0.1:0", "[::1]:0").
// Included only by the servers' sources: it pulls in Asio's TCP header.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <string>

#include "base/utils/error.h"

namespace tidedeck::network {

// Opens, binds and listens. ":port" means every address, IPv6 and IPv4 alike (IPv4 only
// on hosts without IPv6). The error reads like "listen tcp :8080: bind: Address already in use".
Error Listen(boost::asio::ip::tcp::acceptor& acceptor, const std::string& addr);

}  // namespace tidedeck::network
