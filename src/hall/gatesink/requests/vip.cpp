// The VIP requests ("NewVip" receiver) on the user service's VIP methods.

#include "hall/protocol/vip.h"

#include <tuple>
#include <utility>

#include "backend/micros/userservices/userservices.h"
#include "base/log/log.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace userservices = micros::userservices;

// The kit's coroutine frames hold these answers and results, so their types are not
// file-local (kit.h).
namespace vip_detail {

// A VIP text as the service gave it; an empty one (nothing found, or a failed call) is logged
// first and still answered.
struct SendVipText {
  const char* empty_line;
  bool with_user_id = false;  // the line names the player
  void operator()(const user& u, const std::string& msg, const std::string& text) const {
    if (text.empty()) {
      if (with_user_id) {
        log::Release(empty_line, u.getUserId());
      } else {
        log::Release("%v", empty_line);
      }
    }
    u.WriteMsg(msg, text);
  }
};

}  // namespace vip_detail

namespace {

void SendDailyAwardCheck(const user& u, const std::string& msg, const std::pair<bool, std::int64_t>& result) {
  protocol::CheckVipDailyAward_resp resp;
  std::tie(resp.Success, resp.Code) = result;
  ReplyJson(u, msg, resp);
}

}  // namespace

void RegisterVip(Routes& r) {
  using vip_detail::SendVipText;
  r.Receiver("NewVip",
             SubTable("user.onNewVipMsg unhandled msg %s",
                      {
                          {"getNewVipUser", Plain([](user& u) { return userservices::GetUserVip(u.getUserId()); },
                                                  SendVipText{"user.getNewVipUser user not found, userId = %d", true})},
                          {"getNewVipList", Plain([](user&) { return userservices::GetVipList(); },
                                                  SendVipText{"user.getNewVipList vip config list not found"})},
                          {"getNewVipPurchasePackage",
                           Plain([](user& u) { return userservices::GetPurchasePackageList(u.getUserId()); },
                                 SendVipText{"user.getNewVipPurchasePackage purchase package list not found"})},
                          {"giftNewVipDailyAward",
                           Plain([](user& u) { return userservices::GiftDailyAward(u.getUserId()); }, SendText)},
                          {"checkNewVipDailyAward",
                           Plain([](user& u) { return userservices::CheckDailyAward(u.getUserId()); },
                                 SendDailyAwardCheck)},
                      }));
}

}  // namespace tidedeck::gatesink
