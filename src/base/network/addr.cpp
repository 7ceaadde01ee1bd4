/*
 * Checks and normalises IP texts and prints TCP endpoints.
 */
#include "base/network/addr.h"

#include <arpa/inet.h>

#include <cstring>

namespace tidedeck::network {

std::optional<std::string> ParseIP(std::string_view text) {
  // INET6_ADDRSTRLEN counts the terminating zero, so an equally long text cannot be an address.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  std::string s(text);
  char buf[INET6_ADDRSTRLEN];
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    if (inet_ntop(AF_INET, &v4, buf, sizeof buf) == nullptr) return std::nullopt;
    return std::string(buf);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
    if (inet_ntop(AF_INET, &v4, buf, sizeof buf) == nullptr) return std::nullopt;
    return std::string(buf);
  }
  if (inet_ntop(AF_INET6, &v6, buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::string TCPAddr::String() const {
  std::string port = std::to_string(Port);
  // Only IPv6 texts contain colons; brackets separate theirs from the port's.
  if (IP.find(':') != std::string::npos) return "[" + IP + "]:" + port;
  return IP + ":" + port;
}

}  // namespace tidedeck::network
