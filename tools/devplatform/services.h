#pragma once
// The fake services of the local platform, each served on the harness's RPC host from the
// ledger. Every function registers its service in the harness's Consul and installs its
// methods; they may be called once each at start-up.

#include <cstdint>
#include <map>
#include <string>

#include "backend/micros/userservices/userservices.h"
#include "testkit/fake_dbengine.h"
#include "testkit/service_harness.h"
#include "tools/devplatform/ledger.h"
#include "tools/devplatform/notifier.h"

namespace tidedeck::devplatform {

// Installs a method over records answered by a plain function.
template <class Req, class Rep, class Fn>
void On(testkit::ServiceHarness& h, const std::string& service, const std::string& method, Fn fn) {
  h.Host().Handle<Req, Rep>(service, method, std::function<Error(const Req&, Rep&)>(std::move(fn)));
}

// The integer value of a procedure parameter (FakeDbEngine::Params); 0 when absent or not a number.
std::int64_t IntParam(const std::map<std::string, std::string>& params, const std::string& name);
// Its text; "" when absent.
std::string TextParam(const std::map<std::string, std::string>& params, const std::string& name);

// "dbengine": the stored procedures of the logins, the account changes, the game status and the
// money writes, answered from the ledger; other procedures get no rows.
void ServeDatabase(testkit::FakeDbEngine& db, Ledger& ledger, Notifier& notifier);

// "platformconfig": GetConfig / SetConfig over the ledger's settings.
void ServePlatformConfig(testkit::ServiceHarness& harness, Ledger& ledger);

// "money": balances, bank, cash log and charges.
void ServeMoney(testkit::ServiceHarness& harness, Ledger& ledger);

// The player summary the user services give for an account.
micros::userservices::UserHotInfo Summary(const Account& a);

// "userservices" and "badgeservice": the player summary, VIP and level of the login, badges.
void ServeUsers(testkit::ServiceHarness& harness, Ledger& ledger);

// "task", "userlabel", "dotservice", "remotemessage": calls taken and answered without effect.
void ServeRecorders(testkit::ServiceHarness& harness);

}  // namespace tidedeck::devplatform
