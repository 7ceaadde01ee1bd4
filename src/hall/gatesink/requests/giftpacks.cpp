// The award and pack requests on core-service commands: the answer and agent-share awards, the
// battle pass ("BattlePass" receiver), gift packs and growth packs, the monthly and weekly
// cards, and the new-user and new-year gifts. Rows in the order of the reward table.

#include "hall/protocol/giftpacks.h"

#include "backend/coreservice/command.h"
#include "base/log/log.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace core = coreservice;
using protocol::Award_req;
using protocol::GrowthPackAward_req;
using protocol::ReceiveNewUserGift_req;

// The kit's coroutine frames hold these answers and results, so their types are not
// file-local (kit.h).
namespace giftpacks_detail {

// The gift information: the Data only when the core service said yes, else the empty text.
struct SendDataIfGranted {
  // A plain pointer that is not owned, so it has to outlive the route. The rows below pass string
  // literals, which last as long as the program.
  const char* failed_line;
  // The call operator is const and keeps nothing between requests, so one sender can serve its row
  // for any number of sessions.
  void operator()(const user& u, const std::string& msg, const core::Response& resp) const {
    // SendData passes Data on whatever the code; here a code other than 1 holds it back. With
    // RetCode 0 and some text in Data, the client gets "" and the answer goes to the debug log.
    if (resp.RetCode == 1) {
      u.WriteMsg(msg, resp.Data);
      return;
    }
    log::Debug(failed_line, resp);
    // The empty text is written on purpose: the client still gets an answer under the name it
    // asked with.
    u.WriteMsg(msg, "");
  }
};

}  // namespace giftpacks_detail

namespace {

// The activity ids of the two awards.
constexpr std::int64_t ActiveTaskAnswer = 1;
// Both awards go through core::SendAward, and this id is what sets them apart, so the two
// constants must stay different.
constexpr std::int64_t ActiveAgentShare = 2;
// The agent-share award is always asked for hall type 3.
constexpr std::int64_t kAgentShareHallType = 3;

constexpr BadData kAnswerAwardBad{"sendTaskAnswerAward unmarshal fail %v", BadData::Fill::kError};
constexpr BadData kBattlePassBad{"awardBattlePass Unmarshal data failed %v"};
// The line names getGrowthPackAward, while the request is called awardGrowthPack; look for the
// former in the log.
constexpr BadData kGrowthPackBad{"getGrowthPackAward Unmarshal data failed %v"};
constexpr BadData kNewUserGiftBad{"er.receiveNewUserGift unmarshal fail %v", BadData::Fill::kError,
                                  BadData::Level::kError};
constexpr BadData kNewYearGiftBad{"er.receiveNewYearGift unmarshal fail %v", BadData::Fill::kError,
                                  BadData::Level::kError};

}  // namespace

// Most rows end in SendData, which forwards Data even after a failure; the two gift information
// rows use SendDataIfGranted instead. Choosing the sender therefore decides whether a client sees
// the text of a refusal.
void RegisterGiftPacks(Routes& r) {
  using giftpacks_detail::SendDataIfGranted;
  r.Exact("sendTaskAnswerAward", Decoded<Award_req>(
                                     kAnswerAwardBad,
                                     [](user& u, Award_req q) {
                                       // The hall type comes from the request here, whereas the
                                       // agent-share award below uses a fixed one.
                                       return core::SendAward(u.getUserId(), ActiveTaskAnswer, q.HallType, u.GetIP());
                                     },
                                     SendData("user.sendTaskAnswerAward failed %v")));
  // Plain, not Decoded: the activity and the hall type are constants, so nothing in Data could
  // change the award.
  r.Exact("sendAgentShareAward", Plain(
                                     [](user& u) {
                                       return core::SendAward(u.getUserId(), ActiveAgentShare, kAgentShareHallType,
                                                              u.GetIP());
                                     },
                                     SendData("user.sendAgentShareAward failed %v")));
  // Other names holding "BattlePass" are dropped without a line.
  r.Receiver("BattlePass",
             SubTable(nullptr, {
                                   {"getBattlePassPacks", Plain([](user&) { return core::GetBattlePassPacks(); },
                                                                SendData("user.getBattlePassPacks failed %v"))},
                                   {"getBattlePassTerms",
                                    Plain([](user& u) { return core::GetUserBattlePass(u.getUserId()); },
                                          SendData("user.getBattlePassTerms failed %v"))},
                                   {"awardBattlePass", Decoded<GrowthPackAward_req>(
                                                           kBattlePassBad,
                                                           [](user& u, GrowthPackAward_req q) {
                                                             // Pack id and index pick the award to collect. The
                                                             // type is shared with awardGrowthPack, so a new
                                                             // field there reaches both requests.
                                                             return core::UserAwardBattlePass(u.getUserId(),
                                                                                              q.GiftPackId, q.Index);
                                                           },
                                                           SendData("user.awardBattlePass failed %v"))},
                               }));
  // Takes no player id, so the command cannot tailor its answer to the one who asks;
  // getBuyableGiftPacks below passes the id for that.
  r.Exact("getGiftPacks", Plain([](user&) { return core::GetGiftPacks(); }, SendData("user.getGiftPacks failed %v")));
  r.Exact("getBuyableGiftPacks", Plain([](user& u) { return core::GetBuyableGiftPacks(u.getUserId()); },
                                       SendData("user.getBuyableGiftPacks failed %v")));
  // The growth packs come as a pair: this row asks for the packs without a player,
  // getGrowthPackTerms for the terms of the session's player.
  r.Exact("getGrowthPacks",
          Plain([](user&) { return core::GetGrowthGiftPacks(); }, SendData("user.getGrowthPacks failed %v")));
  r.Exact("getGrowthPackTerms", Plain([](user& u) { return core::GetUserGrowthTerms(u.getUserId()); },
                                      SendData("user.getGrowthPackTerms failed %v")));
  r.Exact("awardGrowthPack", Decoded<GrowthPackAward_req>(
                                 kGrowthPackBad,
                                 [](user& u, GrowthPackAward_req q) {
                                   // Calls UserAwardTerm where the battle pass row calls
                                   // UserAwardBattlePass. The arguments have the same shape, so a
                                   // mix-up of the two would still compile.
                                   return core::UserAwardTerm(u.getUserId(), q.GiftPackId, q.Index);
                                 },
                                 SendData("user.getGrowthPackAward failed %v")));
  // The cards pass the Data on without a line of their own.
  r.Exact("monthlyCardSysInfo", Plain([](user&) { return core::MonthlyCardSysInfo(); }, SendData(nullptr)));
  // Passes the player's id, in contrast to monthlyCardSysInfo, which asks without one.
  r.Exact("monthlyCardUserInfo",
          Plain([](user& u) { return core::MonthlyCardUserInfo(u.getUserId()); }, SendData(nullptr)));
  // Has no fields to decode: the session's player is the whole request, as for weekCardGift.
  r.Exact("monthlyCardGift", Plain([](user& u) { return core::MonthlyCardGift(u.getUserId()); }, SendData(nullptr)));
  r.Exact("weekCardGift", Plain([](user& u) { return core::WeekCardGift(u.getUserId()); }, SendData(nullptr)));
  // When the core service does not answer 1, the client gets the empty text, so it must take "" as
  // no gift information and not try to parse it.
  r.Exact("getNewUserGift", Plain([](user& u) { return core::GetNewUserGiftInfo(u.getUserId()); },
                                  SendDataIfGranted{"user.getNewUserGift failed %v"}));
  // Follows the same rule as getNewUserGift, with a failure line of its own that keeps the two
  // apart in the log.
  r.Exact("getNewYearGift", Plain([](user& u) { return core::GetNewYearGiftInfo(u.getUserId()); },
                                  SendDataIfGranted{"user.getNewYearGift failed %v"}));
  // Receiving uses SendData, so here the client does get the Data of a refusal, unlike in the
  // information row for the same gift.
  r.Exact("receiveNewUserGift", Decoded<ReceiveNewUserGift_req>(
                                    kNewUserGiftBad,
                                    [](user& u, ReceiveNewUserGift_req q) {
                                      return core::ReceiveNewUserGift(u.getUserId(), q.IsDouble);
                                    },
                                    SendData("user.receiveNewUserGift failed %v")));
  // Decodes the new-user type as well, since IsDouble is the one value either gift needs; a field
  // added for one gift shows up in the other's request. The bad-data settings stay separate so
  // that the log names the right gift.
  r.Exact("receiveNewYearGift", Decoded<ReceiveNewUserGift_req>(
                                    kNewYearGiftBad,
                                    [](user& u, ReceiveNewUserGift_req q) {
                                      return core::ReceiveNewYearGift(u.getUserId(), q.IsDouble);
                                    },
                                    SendData("user.receiveNewYearGift failed %v")));
}

}  // namespace tidedeck::gatesink
