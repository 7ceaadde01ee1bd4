#pragma once
// TCP addresses of connections, printed the way the platform's Go code prints them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utils/gofmt.h"

namespace tidedeck::network {

// An IP text in canonical form ("10.1.2.3", "2001:db8::1"; IPv4-mapped IPv6 addresses
// become plain IPv4), or nothing when the text is not an address. Zones and blanks are
// not accepted.
std::optional<std::string> ParseIP(std::string_view text);

// A TCP endpoint. An empty IP is Go's nil IP: it prints as "<nil>".
struct TCPAddr {
  std::string IP;
  int Port = 0;

  // The IP as text: dotted decimal, the usual IPv6 form, or "<nil>".
  std::string IPString() const { return IP.empty() ? "<nil>" : IP; }
  // "10.1.2.3:51000", "[::1]:51000", ":51000" for a nil IP.
  std::string String() const;

  friend bool operator==(const TCPAddr&, const TCPAddr&) = default;
};

}  // namespace tidedeck::network

namespace tidedeck::gofmt {
template <>
struct Formatter<network::TCPAddr> {
  static void Format(Out& out, const Directive& s, const network::TCPAddr& a) { detail::FormatString(out, s, a.String()); }
};
}  // namespace tidedeck::gofmt
