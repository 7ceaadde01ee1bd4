#pragma once
// Fakes of the outside HTTP peers: the partner voice-chat platform and the SMS gateway, on
// loopback. Each answer can be scripted per path (status, body, delay), the peer can refuse
// connections, and every request is recorded.
//
//   testkit::FakePartnerPlatform partner;
//   partner.AddUser({.UserId = 7, .NickName = "ann", .GoldCoins = 500});
//   auto rsp = co_await outbound::GetUserInfoData(partner.Url(), 7);
//   partner.Script("/api/inner/listUserBasic", {.status = 500, .body = R"({"code":5,"data":[]})"});
//   partner.Refuse();  // connections are refused from now on

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/outbound/partner.h"
#include "base/outbound/sms.h"
#include "testkit/http_server.h"

namespace tidedeck::testkit {

struct HttpScript {
  int status = 200;
  std::string body;
  // The answer waits this long; a client with a shorter deadline gives up first.
  std::chrono::milliseconds delay{0};
  std::string content_type = "application/json";
};

class FakeHttpPeer {
 public:
  // Answers every path without a script of its own by a function of the request.
  using Answer = std::function<HttpScript(const HttpRequest&)>;
  // Serves at once.
  explicit FakeHttpPeer(Answer fallback);
  virtual ~FakeHttpPeer();
  FakeHttpPeer(const FakeHttpPeer&) = delete;
  FakeHttpPeer& operator=(const FakeHttpPeer&) = delete;

  // From now on, requests for path (exact, with its leading "/") get this answer.
  void Script(const std::string& path, HttpScript answer);
  // Every path gets this answer, scripts included; nullopt goes back to the normal answers.
  void ScriptAll(std::optional<HttpScript> answer);
  // Stops listening and closes the open connections: later connections to the port are
  // refused. Derived fakes call it first in their destructor, so no answer runs on a fake
  // that is going away.
  void Refuse();

  // "http://127.0.0.1:<port>/"
  std::string Url() const;
  std::vector<HttpRequest> Requests() const;
  // Polls until count requests have arrived; false at the deadline.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 protected:
  // For a derived fake whose answers read members of its own: the peer listens now (its Url
  // holds) but answers only once the derived constructor, its members made, calls Serve().
  // Requests that come earlier wait in the listen queue.
  struct ServeLater {};
  FakeHttpPeer(Answer fallback, ServeLater);
  void Serve();

 private:
  HttpScript AnswerFor(const HttpRequest& req);

  mutable std::mutex mu_;
  Answer fallback_;
  std::map<std::string, HttpScript> scripts_;
  std::optional<HttpScript> all_;
  std::vector<HttpRequest> requests_;
  std::string url_;
  std::unique_ptr<HttpServer> server_;  // last: its handlers stop before the state goes
};

// The partner platform: "api/inner/listUserBasic" answers the known users among "uidSet" with
// code 0 (an empty list for unknown ones); "api/inner/chatRoomBroadcast" answers code 0.
class FakePartnerPlatform final : public FakeHttpPeer {
 public:
  FakePartnerPlatform();
  ~FakePartnerPlatform() override;
  void AddUser(outbound::UserInfoDataRsp user);
  // The broadcasts received so far, decoded.
  std::vector<outbound::RoomReq> Broadcasts() const;

 private:
  HttpScript Answer(const HttpRequest& req);

  mutable std::mutex users_mu_;
  std::map<std::int64_t, outbound::UserInfoDataRsp> users_;
};

// The SMS gateway: every post is answered {"code":0,"msg":"ok"}.
class FakeSmsGateway final : public FakeHttpPeer {
 public:
  FakeSmsGateway();
  ~FakeSmsGateway() override;
  // The messages received so far, decoded.
  std::vector<outbound::SMSCodeBody> Messages() const;
};

}  // namespace tidedeck::testkit
