#pragma once
// Opening TCP listeners from Go-style addresses (":8080", "127.0.0.1:0", "[::1]:0").
// Included only by the servers' sources: it pulls in Asio's TCP header.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <functional>
#include <memory>
#include <string>

#include "base/utils/error.h"

namespace tidedeck::runtime {
class Runtime;
}

namespace tidedeck::network {

// Opens, binds and listens. ":port" means every address, IPv6 and IPv4 alike (IPv4 only
// on hosts without IPv6). The error reads like "listen tcp :8080: bind: Address already in use".
Error Listen(boost::asio::ip::tcp::acceptor& acceptor, const std::string& addr);

using ServeFunc = std::function<void(boost::asio::ip::tcp::socket, boost::asio::io_context&)>;
// The io_context of the next connection.
using NextContext = std::function<boost::asio::io_context&()>;

// Accepts until the acceptor is closed, each connection on the next io_context of rt in
// turn, and hands it to serve (on the acceptor's thread). A failing accept (descriptors
// used up and the like) is logged ("<who>: Accept error: ...") and retried after a pause that
// doubles from 5 ms to 1 s.
void StartAccepting(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, runtime::Runtime& rt, ServeFunc serve,
                    std::string who = "http");
// The same with the connections' io_contexts drawn from next.
void StartAccepting(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, NextContext next, ServeFunc serve,
                    std::string who = "http");

// Closes the acceptor on its own executor; safe from any thread.
void StopAccepting(const std::shared_ptr<boost::asio::ip::tcp::acceptor>& acceptor);

}  // namespace tidedeck::network
