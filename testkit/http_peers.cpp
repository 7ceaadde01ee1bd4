/*
 * Serves scripted HTTP answers on loopback and logs the requests that reach its handler. A request
 * goes from the server's handler to AnswerFor, which logs it and picks the answer, and then waits
 * out the scripted delay before the response is returned. The derived fakes supply the fallback
 * answer and decode the shared log on demand. The log and the scripts are guarded by one mutex,
 * the partner's users by another.
 */
#include "testkit/http_peers.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>

#include "base/codec/json.h"

namespace tidedeck::testkit {

namespace asio = boost::asio;

FakeHttpPeer::FakeHttpPeer(Answer fallback) : FakeHttpPeer(std::move(fallback), ServeLater{}) { Serve(); }

FakeHttpPeer::FakeHttpPeer(Answer fallback, ServeLater) : fallback_(std::move(fallback)) {
  // Built in the constructor body, once the members that the handler uses exist. Port 0 picks a
  // free port, so the URL can only be formed afterwards.
  server_ = std::make_unique<HttpServer>(
      [this](const HttpRequest& req) -> asio::awaitable<HttpResponse> {
        HttpScript answer = AnswerFor(req);
        if (answer.delay.count() > 0) {
          // The delay is a timer on the server's loop, so other connections are still served
          // meanwhile.
          asio::steady_timer timer(co_await asio::this_coro::executor, answer.delay);
          co_await timer.async_wait(asio::use_awaitable);
        }
        co_return HttpResponse{answer.status, {}, std::move(answer.body), std::move(answer.content_type)};
      },
      "127.0.0.1", 0, false);
  url_ = "http://" + server_->Address() + "/";
}

void FakeHttpPeer::Serve() { server_->Serve(); }

FakeHttpPeer::~FakeHttpPeer() { server_.reset(); }

HttpScript FakeHttpPeer::AnswerFor(const HttpRequest& req) {
  std::unique_lock lock(mu_);
  // Logged before the answer is chosen and before its delay, so WaitForRequests can return while
  // the client is still waiting.
  requests_.push_back(req);
  if (all_) return *all_;
  if (auto it = scripts_.find(req.path); it != scripts_.end()) return it->second;
  // The fallback runs unlocked, so it can take locks of its own or read Requests().
  lock.unlock();
  return fallback_(req);
}

void FakeHttpPeer::Script(const std::string& path, HttpScript answer) {
  std::lock_guard lock(mu_);
  scripts_[path] = std::move(answer);
}

void FakeHttpPeer::ScriptAll(std::optional<HttpScript> answer) {
  std::lock_guard lock(mu_);
  all_ = std::move(answer);
}

void FakeHttpPeer::Refuse() { server_->Stop(); }

std::string FakeHttpPeer::Url() const { return url_; }

std::vector<HttpRequest> FakeHttpPeer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool FakeHttpPeer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (requests_.size() >= count) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FakePartnerPlatform::FakePartnerPlatform()
    : FakeHttpPeer([this](const HttpRequest& req) { return Answer(req); }, ServeLater{}) {
  Serve();
}

// users_ is destroyed before the base destructor runs, so the server has to be stopped here
// already.
FakePartnerPlatform::~FakePartnerPlatform() { Refuse(); }

void FakePartnerPlatform::AddUser(outbound::UserInfoDataRsp user) {
  std::lock_guard lock(users_mu_);
  users_[user.UserId] = std::move(user);
}

HttpScript FakePartnerPlatform::Answer(const HttpRequest& req) {
  outbound::UserInfoRsp rsp;
  if (req.path == "/api/inner/listUserBasic") {
    outbound::UserInfoReq ask;
    // Unmarshal gives a true value on failure, which turns into the 400 answer.
    if (codec::json::Unmarshal(req.body, ask)) return {400, R"({"code":400,"msg":"bad request","data":null})"};
    std::lock_guard lock(users_mu_);
    // Unknown ids are skipped: asking for 7 and 9 when only 7 was added returns one record.
    for (auto uid : ask.UidSet)
      if (auto it = users_.find(uid); it != users_.end()) rsp.Data.push_back(it->second);
  } else if (req.path == "/api/inner/chatRoomBroadcast") {
    rsp.Msg = "ok";
  } else {
    return {404, R"({"code":404,"msg":"not found","data":null})"};
  }
  return {200, codec::json::Marshal(rsp)};
}

std::vector<outbound::RoomReq> FakePartnerPlatform::Broadcasts() const {
  std::vector<outbound::RoomReq> out;
  // Works from the log, so a broadcast that got a scripted error is listed too. A body that fails
  // to decode still takes up an entry, which keeps the count equal to the number of requests on
  // that path.
  for (const auto& req : Requests()) {
    if (req.path != "/api/inner/chatRoomBroadcast") continue;
    (void)codec::json::Unmarshal(req.body, out.emplace_back());
  }
  return out;
}

// The fallback reads no members of the derived class, so this fake can serve at once.
FakeSmsGateway::FakeSmsGateway() : FakeHttpPeer([](const HttpRequest&) { return HttpScript{200, R"({"code":0,"msg":"ok"})"}; }) {}

FakeSmsGateway::~FakeSmsGateway() { Refuse(); }

std::vector<outbound::SMSCodeBody> FakeSmsGateway::Messages() const {
  std::vector<outbound::SMSCodeBody> out;
  for (const auto& req : Requests()) (void)codec::json::Unmarshal(req.body, out.emplace_back());
  return out;
}

}  // namespace tidedeck::testkit
