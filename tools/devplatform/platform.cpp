#include "tools/devplatform/platform.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

#include "backend/micros/game/game.h"
#include "backend/micros/item_inventory/item_inventory.h"
#include "backend/micros/notification/notification.h"

#include "testkit/fake_core.h"
#include "testkit/fake_dbengine.h"
#include "testkit/http_peers.h"
#include "testkit/service_harness.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/ledger.h"
#include "tools/devplatform/notifier.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

// The call log file; one line per write, flushed at once so a reader sees it while we run.
// Platform::Impl holds it, so it is not file-local (HACKING.md, "Unity build").
namespace platform_detail {
class CallLog {
 public:
  explicit CallLog(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {
    if (file_ == nullptr) throw std::runtime_error("cannot open the call log " + path);
  }
  ~CallLog() { std::fclose(file_); }
  void Write(const std::string& line) {
    std::lock_guard lk(mu_);
    std::fprintf(file_, "%s\n", line.c_str());
    std::fflush(file_);
  }

 private:
  std::mutex mu_;
  std::FILE* file_;
};
}  // namespace platform_detail

using platform_detail::CallLog;

namespace {

// "db <proc>" with the few parameters the tests look at.
std::string DbLine(const testkit::FakeDbEngine::Sent& sent) {
  std::string line = "db " + (sent.proc.empty() ? std::string("-") : sent.proc);
  const auto params = testkit::FakeDbEngine::Params(sent.sql);
  for (const char* name : {"@UserID", "@IsOnline"}) {
    if (auto it = params.find(name); it != params.end()) line += " " + it->first + "=" + it->second;
  }
  return line;
}

// "game": the in-hall games by id, and the chip rooms' address reports, answered and written to
// the call log.
void ServeGame(testkit::ServiceHarness& harness, std::shared_ptr<CallLog> calls) {
  namespace game = micros::game;
  harness.Register(game::kService);
  On<game::Request_GetGame, game::Response_GetGame>(
      harness, game::kService, "GetGame", [](const game::Request_GetGame& q, game::Response_GetGame& p) {
        static const std::map<std::int64_t, std::string> names = {
            {50, "Zumbra Slot"}, {55, "Moxet Slot"}, {58, "Lumora Slot"}, {63, "Tiklo Slot"}, {87, "Zorquin Slot"}};
        if (auto it = names.find(q.GameID); it != names.end())
          p.Info = game::GameInfo{.GameID = q.GameID, .ChineseName = it->second, .GameType = game::GameType_Gold};
        return Error();
      });
  On<game::Request_GamePolling, game::Response>(
      harness, game::kService, "GamePolling", [calls](const game::Request_GamePolling& q, game::Response&) {
        if (calls) calls->Write("game GamePolling " + q.Addr + " " + std::to_string(q.Players));
        return Error();
      });
}

// "item_inventory": item grants taken for known accounts. A family that keeps the players'
// bags installs its own answer over this one.
void ServeKnownAccountGrants(testkit::ServiceHarness& harness, Ledger& ledger) {
  namespace items = micros::item_inventory;
  harness.Register(items::kService);
  On<items::Request_AddItems, items::Response_AddItems>(
      harness, items::kService, "AddItems", [&ledger](const items::Request_AddItems& q, items::Response_AddItems& p) {
        p.Success = ledger.Find(q.UserId).has_value();
        return Error();
      });
}

// The partner voice-chat platform: two partner players for the device logins with PlatType 1,
// and the chat-room broadcasts of new private rooms, answered with code 0.
std::unique_ptr<testkit::FakePartnerPlatform> PartnerPlatform() {
  auto partner = std::make_unique<testkit::FakePartnerPlatform>();
  partner->AddUser({.UserId = 880001, .UserNo = 1, .NickName = "Dana", .Avatar = "", .Gender = 2, .GoldCoins = 300000});
  partner->AddUser({.UserId = 880002, .UserNo = 2, .NickName = "Eli", .Avatar = "", .Gender = 1, .GoldCoins = 80000});
  return partner;
}

}  // namespace

struct Platform::Impl {
  std::shared_ptr<CallLog> calls;
  Ledger ledger;
  testkit::ServiceHarness harness;
  testkit::FakeDbEngine db{harness};
  // Every core command answers {RetCode 1, Data ""} but those set below.
  testkit::FakeCore core{harness};
  Notifier notifier{harness, Notifier::Options{}};
  std::unique_ptr<testkit::FakePartnerPlatform> partner = PartnerPlatform();

  explicit Impl(const Options& o)
      : ledger(o.demo_password),
        harness(testkit::ServiceHarness::Options{
            .consul_port = o.consul_port, .rpc_port = o.rpc_port, .base_path = o.base_path}) {
    // It runs for hours: calls are answered, not kept.
    harness.Host().SetRecording(false);
    db.SetRecording(false);
    core.SetRecording(false);
    ledger.SetConfig("hall_config", o.hall_config);
    // As the money service does for a transfer, every gold change the platform makes is told
    // to the player, whose hall then reads the balance again.
    ledger.OnGoldTold([this](std::int64_t user_id) {
      notifier.Push(user_id, micros::notification::Notification_Gold, "");
    });
    core.Answer("CheckRedPoint", coreservice::Response{.RetCode = 1, .Data = R"({"MailVipTip":false})"});
    ServeDatabase(db, ledger, notifier);
    ServePlatformConfig(harness, ledger);
    ServeMoney(harness, ledger);
    ServeUsers(harness, ledger);
    ServeRecorders(harness);
    if (!o.call_log.empty()) {
      calls = std::make_shared<CallLog>(o.call_log);
      db.Observe([calls = calls](const testkit::FakeDbEngine::Sent& sent) { calls->Write(DbLine(sent)); });
    }
    ServeGame(harness, calls);
    ServeKnownAccountGrants(harness, ledger);
    Backends backends{harness, core, db, ledger, notifier, o.redis_address, o.sms_inbox};
    ServeFamilies(backends);
    notifier.Serve();
  }
};

Platform::Platform(Options options) : impl_(std::make_unique<Impl>(options)) {}
Platform::~Platform() = default;

std::string Platform::ConsulAddress() const { return impl_->harness.Consul().Address(); }
int Platform::ConsulPort() const { return impl_->harness.Consul().Port(); }
int Platform::RpcPort() const { return impl_->harness.Host().Port(); }
std::string Platform::PartnerApiBase() const { return impl_->partner->Url(); }
Ledger& Platform::Accounts() { return impl_->ledger; }

}  // namespace tidedeck::devplatform
