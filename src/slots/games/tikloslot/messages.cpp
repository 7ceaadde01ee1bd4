// The client messages of the prize slot and the bet.

#include <utility>

#include "backend/micros/task/task.h"
#include "backend/transaction/write_money.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/utils/gofmt.h"
#include "slots/games/tikloslot/spin.h"
#include "slots/games/tikloslot/tikloslot.h"
#include "slots/slotcommon/random.h"
#include "slots/slotcommon/slot_sink.h"
#include "slots/slotcommon/slotcommon.h"

namespace tidedeck::games::tikloslot {

namespace asio = boost::asio;
namespace task = micros::task;

namespace {

// The fields not set here keep their defaults. Callers pass 0 until the amount has been accepted
// as a bet, then the amount itself.
CmdBetReturn Refusal(std::int64_t amount, std::string why) {
  CmdBetReturn r;
  r.Amount = amount;
  r.ErrMsg = std::move(why);
  return r;
}

// The strings of the scope are owned by this coroutine and moved into the task call, so nothing
// refers to the caller's data while it waits.
asio::awaitable<void> ReportTask(std::int64_t userId, std::int64_t action, std::int64_t progress) {
  task::TaskScope scope;
  scope.GameName = kGameName;
  co_await task::DoTaskAction(userId, action, progress, std::move(scope));
}

}  // namespace

// A bet is answered only after doBet has run to its end, settlement and task reports included. A
// message of any other name gets no answer.
asio::awaitable<void> GameLogic::onMessage(std::int64_t userId, std::string msg, std::string data) {
  if (msg == Msg_Bet) {
    const CmdBetReturn answer = co_await doBet(userId, std::move(data));
    slotSink->SendGameCmd(userId, std::move(msg), codec::json::Marshal(answer));
  } else if (msg == Msg_Config) {
    slotSink->SendGameCmd(userId, std::move(msg), Current()->configText);
  }
}

// The order matters: everything that can refuse the bet comes before the charge, the draw comes
// after it, and the record waits for the pay-out because it stores what was really paid.
asio::awaitable<CmdBetReturn> GameLogic::doBet(std::int64_t userId, std::string data) {
  CmdBet bet;
  if (Error err = codec::json::Unmarshal(data, bet)) {
    log::Release("Unmarshal tikloslot.json failed err:%v", err);
    co_return Refusal(0, "Unmarshal failed");
  }
  // One loaded version for the whole bet, old or new.
  const auto current = Current();
  // settings refers into the loaded version, so current has to stay alive across every co_await
  // below; a reload meanwhile does not change this bet.
  const GameSettings& settings = current->settings;
  const std::int64_t amount = bet.Amount;
  if (!IsValidBet(settings, amount)) {
    log::Release("Invalid bet[%d] of %v", amount, settings.BetOptions);
    co_return Refusal(0, "Invalid bet");
  }
  // Known before the charge: with nothing to draw the bet is refused, not charged.
  if (current->pool.empty()) {
    log::Error("tikloslot.dobet no prize can be drawn, bet of user %d refused", userId);
    co_return Refusal(0, "Game is not available");
  }
  const std::string source = kGameName;
  // The stake and the pay-out use neighbouring score types, GAMEID * 100 + 1 and + 2, which tells
  // the two money writes of one bet apart.
  const std::int64_t stakeType = GAMEID * 100 + 1;
  const slotcommon::MoneyWritten charged =
      co_await slotSink->WriteMoney(userId, GAMEID, -amount, 0, 1, stakeType, source);
  if (!charged) {
    slotcommon::LogUnchargedStake("tikloslot.dobet", charged, userId, GAMEID, amount, stakeType);
    co_return Refusal(amount, "not enough money");
  }

  // The generator is fetched at the draw and not kept across a co_await, after which the coroutine
  // may continue on another thread.
  const Prize prize = getResult(current->pool, slotcommon::ThreadRng());
  const std::int64_t win = WinAmount(amount, prize.Multiple);
  const std::int64_t payType = GAMEID * 100 + 2;
  // This write is made for a win of 0 too, so a losing bet also passes through the paid check.
  const slotcommon::MoneyWritten written = co_await slotSink->WriteMoney(userId, GAMEID, win, 0, 2, payType, source);
  const bool paid = static_cast<bool>(written);
  if (!paid) {
    log::Error("tikloslot.dobet pay-out %s: user %d game %d stake %d win %d tax %d scoreType %d", written.Why(), userId,
               GAMEID, amount, win, 0, payType);
  }
  // The record holds what was paid: the stake alone when the pay-out was not written.
  const std::int64_t won = paid ? win : 0;
  transaction::WriteBetRecordAction(userId, GAMEID, "", amount, won, 0, prize.Multiple,
                                    gofmt::Sprintf("bet:%d", amount),
                                    gofmt::Sprintf("PrizeId:%d,WinAmount:%d", prize.PrizeId, won), 0, "", kGameName);
  co_await ReportTask(userId, task::TaskAction_playgame, 1);
  // Progress here is the amount staked, while the report above counts one game; both are sent
  // whether or not the pay-out was written.
  co_await ReportTask(userId, task::TaskAction_fire, amount);

  CmdBetReturn answer;
  answer.Amount = amount;
  answer.PrizeId = prize.PrizeId;
  if (!paid) {
    // The player is not told of a win that did not reach the balance.
    answer.ErrMsg = "settlement failed";
    co_return answer;
  }
  answer.WinAmount = win;
  answer.ErrMsg = "OK";
  co_return answer;
}

}  // namespace tidedeck::games::tikloslot
