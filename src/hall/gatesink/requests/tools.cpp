// The tools of clients and testers: tracking points, the test top-up (only with the server
// setting TestPay), user-label events, and tracking records, which are also served before
// login. Rows in the order of the profile table.

#include <string>
#include <utility>

#include "backend/coreservice/command.h"
#include "backend/micros/dotservice/dotservice.h"
#include "backend/micros/userlabel/userlabel.h"
#include "base/log/log.h"
#include "base/utils/task.h"
#include "gate/config/server.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/profile.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
namespace dot = micros::dotservice;
namespace userlabel = micros::userlabel;
using protocol::TrackRecord_req;

namespace {

// The scene of the shop: a tracking point there also counts as a charge event.
constexpr const char* kShopScene = "商城";

// Both calls run beside the session; the reply does not wait for them.
asio::awaitable<void> AddDot(asio::any_io_executor ex, std::int64_t userId, dot::Request_AddDot q) {
  const dot::DotScope scope = q.DotScope;
  if (scope.Scene == kShopScene) {
    userlabel::Scope charge;
    charge.Num = 1;
    utils::Go(ex, userlabel::TriggerEvent(userId, userlabel::Type_Charge, charge), "addDot.TriggerEvent");
  }
  utils::Go(ex, dot::AddDot(userId, scope), "addDot");
  co_return;
}

asio::awaitable<void> TestPay(std::int64_t userId, std::string productId) {
  if (!config::GetServer()->TestPay) co_return;
  log::Release("testPay UserId[%d] productId[%s]", userId, log::Bounded(productId));
  co_await coreservice::Recharge(userId, std::move(productId));
}

asio::awaitable<void> TriggerEvent(std::int64_t userId, userlabel::Request_TriggerEvent q) {
  userlabel::Scope scope = q.Scope;
  co_await userlabel::TriggerEvent(userId, q.TypeId, std::move(scope));
}

// Before login the connection's address is appended to Level_2.
asio::awaitable<coreservice::Response> TrackRecord(std::int64_t userId, std::string ip, TrackRecord_req q) {
  if (userId == 0) q.Level_2 += ip;
  coreservice::Response resp =
      co_await coreservice::TrackRecord(userId, std::move(q.Level_1), std::move(q.Level_2), std::move(q.Level_3));
  co_return resp;
}

constexpr BadData kAddDotBad{"addDot Unmarshal data failed %v"};
constexpr BadData kTriggerEventBad{.format = "test.triggerEvent unmarshal fail %v", .fill = BadData::Fill::kError};
constexpr BadData kTrackRecordBad{.format = "trackRecord unmarshal data failed %v", .level = BadData::Level::kError};

}  // namespace

void RegisterTools(Routes& r) {
  r.Exact(
      "addDot",
      Decoded<dot::Request_AddDot>(
          kAddDotBad, [](user& u, dot::Request_AddDot q) { return AddDot(u.Executor(), u.getUserId(), std::move(q)); },
          SendEmpty));
  r.Exact("testPay",
          Text([](user& u, std::string data) { return TestPay(u.getUserId(), std::move(data)); }, SendNothing));
  r.Exact("triggerEvent",
          Decoded<userlabel::Request_TriggerEvent>(
              kTriggerEventBad,
              [](user& u, userlabel::Request_TriggerEvent q) { return TriggerEvent(u.getUserId(), std::move(q)); },
              SendEmpty));
  r.Authless("trackRecord",
             Decoded<TrackRecord_req>(
                 kTrackRecordBad,
                 [](user& u, TrackRecord_req q) { return TrackRecord(u.getUserId(), u.GetIP(), std::move(q)); },
                 SendData("user.trackRecord failed %v")));
}

}  // namespace tidedeck::gatesink
