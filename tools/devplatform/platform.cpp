#include "tools/devplatform/platform.h"

#include "testkit/fake_core.h"
#include "testkit/fake_dbengine.h"
#include "testkit/service_harness.h"
#include "tools/devplatform/ledger.h"
#include "tools/devplatform/notifier.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

struct Platform::Impl {
  Ledger ledger;
  testkit::ServiceHarness harness;
  testkit::FakeDbEngine db{harness};
  // Every core command answers {RetCode 1, Data ""} but those set below.
  testkit::FakeCore core{harness};
  Notifier notifier{harness, Notifier::Options{}};

  explicit Impl(const Options& o)
      : ledger(o.demo_password),
        harness(testkit::ServiceHarness::Options{
            .consul_port = o.consul_port, .rpc_port = o.rpc_port, .base_path = o.base_path}) {
    // It runs for hours: calls are answered, not kept.
    harness.Host().SetRecording(false);
    db.SetRecording(false);
    core.SetRecording(false);
    ledger.SetConfig("hall_config", o.hall_config);
    core.Answer("CheckRedPoint", coreservice::Response{.RetCode = 1, .Data = R"({"MailVipTip":false})"});
    ServeDatabase(db, ledger, notifier);
    ServePlatformConfig(harness, ledger);
    ServeMoney(harness, ledger);
    ServeUsers(harness, ledger);
    ServeRecorders(harness);
    notifier.Serve();
  }
};

Platform::Platform(Options options) : impl_(std::make_unique<Impl>(options)) {}
Platform::~Platform() = default;

std::string Platform::ConsulAddress() const { return impl_->harness.Consul().Address(); }
int Platform::ConsulPort() const { return impl_->harness.Consul().Port(); }
int Platform::RpcPort() const { return impl_->harness.Host().Port(); }
Ledger& Platform::Accounts() { return impl_->ledger; }

}  // namespace tidedeck::devplatform
