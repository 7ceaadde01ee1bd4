// The wheel requests: the chip wheel, the prize wheel with its jackpot, and the sign-in wheel.
// Rows in the order of the reward table.

#include "hall/protocol/wheels.h"

#include "backend/coreservice/command.h"
#include "base/log/log.h"
#include "gate/config/server.h"
#include "hall/gatesink/kit.h"
#include "slots/slotcommon/jackpot.h"

namespace tidedeck::gatesink {

namespace core = coreservice;
using protocol::PrizeWheel_req;

namespace {

// A bet that is not a number is logged with the player and the text, and not answered.
constexpr BadData kChipWheelBet{.format = "user.doChipWheel invalid argument [%d] %s",
                                .fill = BadData::Fill::kUserIdData,
                                .no_reply = true};
constexpr BadData kDoWheelBad{"doWheel Unmarshal data failed %v", BadData::Fill::kData, BadData::Level::kError};

// The chip wheel sends and answers nothing once the session is gone (its user id reads 0).
Guard WhileLoggedIn() {
  return Guard{.refuses = [](const user& u) { return u.getUserId() == 0; }, .silent = true};
}

void SendWheelTimes(const user& u, const std::string& msg, const core::Response& resp) {
  if (resp.RetCode != 1) log::Debug("user.getWheelTimes userId=%d failed %v", u.getUserId(), resp);
  u.WriteMsg(msg, resp.Data);
}

// The jackpot of game 0 goes through the process's pool of that game, which the line slots pay
// from, so the query waits for their changes on the way to the core service.
boost::asio::awaitable<std::int64_t> JackpotOfGameZero() {
  const bool chips = config::GetServer()->IsChipRoom > 0;
  auto pool = slotcommon::jackpot::ForGame(0);
  co_return co_await pool->Read(chips);
}

}  // namespace

void RegisterWheels(Routes& r) {
  r.Exact("getChipWheelConfig", Plain(WhileLoggedIn(), [](user&) { return core::GetChipWheelConfig(); }, SendText));
  r.Exact("doChipWheel", Number(
                             kChipWheelBet, WhileLoggedIn(),
                             [](user& u, std::int64_t bet) { return core::ChipWheel(u.getUserId(), bet, u.GetIP()); },
                             SendNumber));
  r.Exact("getChipWheelHistory",
          Plain(WhileLoggedIn(), [](user& u) { return core::GetChipWheelHistory(u.getUserId()); }, SendText));
  r.Exact("prizeWheelConfig",
          Plain([](user&) { return core::GetWheelPrizes(); }, SendData("user.getPrizeWheelConfig failed %v")));
  // The nickname comes from the session's record: empty once the session is gone.
  r.Exact("doWheel", Decoded<PrizeWheel_req>(
                         kDoWheelBad,
                         [](user& u, PrizeWheel_req q) {
                           return core::DoWheel(u.getUserId(), q.Times, u.getNickName(), u.GetIP());
                         },
                         SendData("user.doWheel failed %v")));
  r.Exact("getWheelTimes", Plain([](user& u) { return core::GetWheelTimes(u.getUserId()); }, SendWheelTimes));
  r.Exact("getPrizeRecord", Plain([](user&) { return core::GetPrizeRecord(); }, SendData(nullptr)));
  r.Exact("getJackpotAmount", Plain([](user&) { return JackpotOfGameZero(); }, SendNumber));
  r.Exact("getSigninWheelInfo", Plain([](user& u) { return core::GetSigninWheelInfo(u.getUserId()); }, SendText));
  // The player's gold as the session holds it.
  r.Exact("doSigninWheel", Plain([](user& u) { return core::DoSigninWheel(u.getUserId(), u.GetIP(), u.getUserGold()); },
                                 SendText));
  r.Exact("getSigninWheelHistory", Plain([](user&) { return core::GetSigninWheelHistory(); }, SendText));
}

}  // namespace tidedeck::gatesink
