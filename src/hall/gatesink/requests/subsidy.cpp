// The review reward and the subsidy requests. The subsidy's amount, count and cool-down come
// from the hall settings as they stand at the request; the core service decides and pays. Rows
// in the order of the reward table.

#include "hall/protocol/subsidy.h"

#include <utility>

#include "backend/coreservice/command.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/redis/channel.h"
#include "base/redis/redis.h"
#include "gate/config/hall.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace core = coreservice;
using protocol::Review_req;

namespace {

// The subsidy settings of one request, read from one snapshot of the hall settings.
struct SubsidySettings {
  std::int64_t amount = 0;
  std::int64_t times = 0;
  core::IdList coolSeconds;
};
SubsidySettings CurrentSubsidy() {
  auto hall = config::GetHallConfig();
  return {hall->SubsidyAmount, hall->SubsidyTimes, hall->SubsidyCoolSeconds};
}

// A granted subsidy is announced on the platform channel, so that the platform's other servers
// re-read the player's gold, and the session's own gold is read again (it keeps its amount when
// that read fails). A refused or failed grant changes nothing. The reply is the Data either way.
boost::asio::awaitable<void> subsidyGift(user& u, std::string msg, std::string) {
  const std::int64_t userId = u.getUserId();
  SubsidySettings subsidy = CurrentSubsidy();
  auto resp = co_await core::SubsidyGift(userId, subsidy.amount, subsidy.times, std::move(subsidy.coolSeconds));
  if (resp.RetCode == 1) {
    redis::Channel_msg refresh;
    refresh.Message = "RefreshGold";
    refresh.UserID = userId;
    redis::Publish(codec::json::Marshal(refresh));
    co_await u.notification_gold("");
  } else {
    log::Debug("user.subsidyGift failed %v", resp);
  }
  u.WriteMsg(std::move(msg), resp.Data);
}

}  // namespace

void RegisterSubsidy(Routes& r) {
  r.Exact("reviewInfo", Decoded<Review_req>(
                            DecodeFailure("reviewGetInfo unmarshal fail %v", BadData::Level::kError),
                            [](user& u, Review_req q) { return core::ReviewGetInfo(u.getUserId(), q.AppName); },
                            SendData("user.reviewGetInfo failed %v")));
  r.Exact("reviewGift", Decoded<Review_req>(
                            DecodeFailure("reviewGift unmarshal fail %v", BadData::Level::kError),
                            [](user& u, Review_req q) { return core::ReviewGift(u.getUserId(), q.AppName, u.GetIP()); },
                            SendData("user.reviewGift failed %v")));
  r.Exact("subsidyGetInfo", Plain(
                                [](user& u) {
                                  const SubsidySettings subsidy = CurrentSubsidy();
                                  return core::SubsidyGetInfo(u.getUserId(), subsidy.amount, subsidy.times);
                                },
                                SendData("user.subsidyGetInfo failed %v")));
  r.Exact("subsidyGift", subsidyGift);
  r.Exact("subsidyGiftChip", Plain(
                                 [](user& u) {
                                   return core::SubsidyGiftChip(u.getUserId(), CurrentSubsidy().amount, u.GetIP());
                                 },
                                 SendData("user.subsidyGiftChip failed %v")));
}

}  // namespace tidedeck::gatesink
