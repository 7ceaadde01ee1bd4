// The activity requests: the daily wheel, the sign-in calendar, the saving pot, level rewards and
// the novice-welfare programme of the activity service, the highly-profitable activity and the
// guessing game. Rows in the order of the activity rows of the task table; the texts of the
// services (wheels, calendars, pots, gift packs, guessing pages) are passed on unread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/micros/activityservice/activityservice.h"
#include "backend/micros/guess/guess.h"
#include "backend/micros/highly_profitable/highly_profitable.h"
#include "base/log/log.h"
#include "hall/gatesink/kit.h"
#include "hall/protocol/activities.h"

namespace tidedeck::gatesink {

namespace activity = micros::activityservice;
namespace hp = micros::highly_profitable;
using micros::item_inventory::ItemPack;

namespace {

// The claims answer Data they cannot read with a failed result, never with the log line.
constexpr BadData kClaimLevelRewardsBad{.format = "user.claimLevelRewards unmarshal fail %s",
                                        .level = BadData::Level::kError,
                                        .reply = R"({"Success":false,"Data":null})"};
// Unlike the two claims beside it, this one logs the decoder's error and not the Data. Its reply
// is the same word that the row's SendFlag gives for a refused claim, so a client sees one failure
// text for both.
constexpr BadData kClaimNoviceWelfareAwardBad{.format = "user.claimNoviceWelfareAward unmarshal fail %v",
                                              .fill = BadData::Fill::kError,
                                              .level = BadData::Level::kError,
                                              .reply = "fail"};
// The reply carries the two fields SendGiftPackClaim fills, so a client can read both failures
// alike. fill stays at its default, which puts the Data into %s.
constexpr BadData kClaimGiftPackBad{.format = "user.claimNoviceWelfareGiftPack unmarshal fail %s",
                                    .level = BadData::Level::kError,
                                    .reply = R"({"Success":false,"ErrorMsg":"Invalid argument"})"};

// A claim's outcome and the items it granted.
void SendClaim(const user& u, const std::string& msg,
               const std::pair<bool, std::optional<std::vector<ItemPack>>>& claim) {
  protocol::ClaimResult_resp resp;
  resp.Success = claim.first;
  // The optional is handed over whole, not unwrapped, so a claim without an item list needs no
  // branch here.
  resp.Data = claim.second;
  ReplyJson(u, msg, resp);
}

// The service's text travels inside the record, escaped as any JSON text.
void SendGiftPackClaim(const user& u, const std::string& msg, const std::pair<bool, std::string>& claim) {
  protocol::GiftPackClaim_resp resp;
  resp.Success = claim.first;
  resp.ErrorMsg = claim.second;
  ReplyJson(u, msg, resp);
}

void SendStages(const user& u, const std::string& msg, const hp::UserStageTask& stages) {
  // Marshalled once, so the debug line and the reply hold the same text; it is moved only after
  // the line was made.
  std::string text = codec::json::Marshal(stages);
  log::Debug("user.getHighlyProfitableActivity returns %s", text);
  u.WriteMsg(msg, std::move(text));
}

// Every name beginning with "guess" goes to the guess service under its own name, and its
// answer back under that name.
boost::asio::awaitable<void> onGuessMsg(user& u, std::string msg, std::string data) {
  // msg is passed without a move because the reply below needs it again, while data has no later
  // use. Both are by-value parameters, so they outlive the suspension.
  std::string text = co_await micros::guess::OnGuessMsg(u.getUserId(), msg, std::move(data));
  u.WriteMsg(msg, text);
}

}  // namespace

// Only builds the routing rows: the lambdas reach the services later, once per request. They must
// capture nothing, because the readers turn them into plain function pointers with a unary plus,
// which a capturing lambda does not allow. Each call's awaited result type has to suit the answer
// next to it.
void RegisterActivities(Routes& r) {
  // Routing takes two steps: "getDailyWheelInfo" holds the fragment "DailyWheel" and so comes
  // here, then the sub-table looks for the exact name. A name that holds the fragment but is not
  // listed is logged with the line given. The refresh answers "failed", while the welfare award
  // below answers "fail", so the two flags are not interchangeable.
  r.Receiver("DailyWheel",
             SubTable("user.onDailyWheelMsg unhandled msg %s",
                      {
                          {"getDailyWheelInfo",
                           Plain([](user& u) { return activity::GetDailyWheelInfo(u.getUserId()); }, SendText)},
                          {"doDailyWheel", Plain([](user& u) { return activity::DoDailyWheel(u.getUserId()); }, SendText)},
                          {"refreshDailyWheelTask",
                           Plain([](user& u) { return activity::RefreshDailyWheelTask(u.getUserId()); },
                                 SendFlag{"ok", "failed"})},
                      }));

  r.Receiver("LevelRewards",
             SubTable("user.onLevelRewardsMsg unhandled msg %s",
                      {
                          {"getLevelRewards",
                           Plain([](user& u) { return activity::GetLevelRewards(u.getUserId()); }, SendText)},
                          {"claimLevelRewards",
                           Decoded<activity::Request>(
                               kClaimLevelRewardsBad,
                               [](user& u, activity::Request q) {
                                 // The user id comes from the session, and the record supplies
                                 // only what is claimed. With q.Level 5 and q.IsAll false the
                                 // service gets (user id, 5, false), and SendClaim turns the
                                 // resulting pair into the JSON record.
                                 return activity::ClaimLevelRewards(u.getUserId(), q.Level, q.IsAll);
                               },
                               SendClaim)},
                      }));

  // getSysNoviceWelfare passes nothing of the session on, yet its lambda still takes a user&,
  // because Plain calls every row with one. The programme rows answer records as JSON, while the
  // gift pack lists are sent as the service's own text.
  r.Receiver(
      "NoviceWelfare",
      SubTable("user.onNoviceWelfareMsg unhandled msg %s",
               {
                   {"getSysNoviceWelfare", Plain([](user&) { return activity::GetSysNoviceWelfare(); }, SendJson)},
                   {"getUserNoviceWelfare",
                    Plain([](user& u) { return activity::GetUserNoviceWelfare(u.getUserId()); }, SendJson)},
                   {"claimNoviceWelfareAward",
                    Decoded<activity::Request>(
                        kClaimNoviceWelfareAwardBad,
                        [](user& u, activity::Request q) {
                          // activity::Request is shared by the three claims of this table and the
                          // level rewards, each reading its own fields: here DayIndex and
                          // IsFinalPackage. A change to that record therefore touches all of them.
                          return activity::ClaimNoviceWelfareAward(u.getUserId(), q.DayIndex, q.IsFinalPackage);
                        },
                        SendFlag{"ok", "fail"})},
                   {"getNoviceWelfareGiftPacks",
                    Plain([](user& u) { return activity::GetGiftPackages(u.getUserId()); }, SendText)},
                   {"getNoviceWelfareGiftPackUserTerms",
                    Plain([](user& u) { return activity::GetUserGiftPackages(u.getUserId()); }, SendText)},
                   {"claimNoviceWelfareGiftPack",
                    Decoded<activity::Request>(
                        kClaimGiftPackBad,
                        [](user& u, activity::Request q) {
                          // Gives a pair of success and message, which is why this row has its own
                          // answer and not the SendFlag of the award claim.
                          return activity::ClaimGiftPack(u.getUserId(), q.PackageId, q.TermId);
                        },
                        SendGiftPackClaim)},
               }));

  // The saving pot names are matched whole, one row each, so there is no sub-table here to log an
  // unlisted pot name.
  r.Exact("getUserSavingPot", Plain([](user& u) { return activity::GetUserSavingPot(u.getUserId()); }, SendText));
  r.Exact("getUserNewSavingPot",
          Plain([](user& u) { return activity::GetUserNewSavingPot(u.getUserId()); }, SendText));
  // The call is awaited to its end and its result dropped. Nothing is replied under this name, so
  // a client must not wait for an answer.
  r.Exact("checkUserSavingPotStatus",
          Plain([](user& u) { return activity::CheckMultiplyReceive(u.getUserId()); }, SendNothing));

  // Other names holding "UserSignIn" are dropped without a line.
  r.Receiver("UserSignIn",
             SubTable(nullptr, {
                                   {"getUserSignInInfo",
                                    Plain([](user& u) { return activity::GetUserSigninInfo(u.getUserId()); }, SendText)},
                                   {"doUserSignIn",
                                    Plain([](user& u) { return activity::DoUserSignin(u.getUserId()); }, SendText)},
                               }));

  // SendClaim is shared with the level rewards, so both claims must keep giving a bool with an
  // optional list of ItemPack. The query uses SendStages in place of SendJson to get its debug
  // line.
  r.Receiver("HighlyProfitable",
             SubTable("user.onHighlyProfitableMsg unhandled msg %s",
                      {
                          {"getHighlyProfitableActivity",
                           Plain([](user& u) { return hp::GetHighlyProfitableActivity(u.getUserId()); }, SendStages)},
                          {"claimHighlyProfitableAward",
                           Plain([](user& u) { return hp::ClaimHighlyProfitableAward(u.getUserId()); }, SendClaim)},
                      }));

  // Registered without a reader, since a reader's call is not given the request's name and
  // onGuessMsg has to forward it. There is no sub-table either, so unknown guess names also reach
  // the service.
  r.Receiver("guess", Handler(onGuessMsg));
}

}  // namespace tidedeck::gatesink
