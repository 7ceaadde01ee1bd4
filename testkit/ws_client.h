#pragma once
// A WebSocket and HTTP test client (plain or TLS) for tests against servers on loopback.
// Every call waits at most its time-out; nothing here blocks without a limit.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utils/error.h"

namespace tidedeck::testkit {

struct WSDialOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;  // sent with the upgrade request
  bool tls = false;
  std::vector<std::string> alpn;  // protocols offered in the TLS handshake
  std::chrono::milliseconds timeout{5000};
};

// A masked client frame, for SendRaw; first is its first byte (FIN, RSV bits, opcode).
std::string ClientFrame(unsigned char first, const std::string& payload);
// The body of a close frame.
std::string CloseBody(int code, const std::string& reason = "");

class WSClient {
 public:
  WSClient();
  ~WSClient();
  WSClient(const WSClient&) = delete;
  WSClient& operator=(const WSClient&) = delete;

  // TCP (and TLS), then the upgrade.
  Error Connect(const WSDialOptions& options);
  // TCP (and TLS) only; Upgrade completes the connection.
  Error Dial(const WSDialOptions& options);
  Error Upgrade();

  Error Send(std::string_view data, bool binary = true);
  // The next message; an error once the connection closed, failed or the time ran out.
  std::pair<std::string, Error> Read(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Sends data while already waiting for the next message, as clients that read and
  // write at once do; gives that message. A failing write is not reported: the server
  // may close before it has read everything (see CloseCode).
  std::pair<std::string, Error> Exchange(std::string_view data, bool binary = true,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Writes bytes below the WebSocket layer, e.g. a hand-made frame header.
  Error SendRaw(std::string_view bytes);
  // Ends the TCP sending side (no close frame); reading goes on.
  Error ShutdownSend();
  // Whether the last message read was binary.
  bool LastBinary() const;
  // After a failed Read: the code of the peer's close frame, 0 when it sent none.
  int CloseCode() const;
  // The payloads of the pongs that came while reading, in order.
  std::vector<std::string> Pongs() const;
  // Sends a close frame and waits for the peer's answer.
  Error Close();
  // Before Upgrade: waits until the server closes the connection (reads and drops bytes).
  Error WaitEOF(std::chrono::milliseconds timeout);

  std::string NegotiatedAlpn() const;
  int LocalPort() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct HTTPReply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

// One request on a fresh connection ("Connection: close").
std::pair<HTTPReply, Error> HTTPRequest(const std::string& host, int port, std::string_view method,
                                        std::string_view target, std::string_view body = {},
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace tidedeck::testkit
