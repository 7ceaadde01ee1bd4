// The client messages of the hold-and-respin slot.

#include <utility>

#include "base/codec/secrets.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "base/utils/gofmt.h"
#include "base/utils/timecost.h"
#include "slots/games/moxetslot/moxetslot.h"
#include "slots/slotcommon/admanager/ad_flow.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/slot_sink.h"

namespace tidedeck::games::moxetslot {

namespace asio = boost::asio;
namespace admanager = slotcommon::admanager;

// The envelope's MsgID picks the handler, and a bet's Data travels on as text that handleSlotBet
// decodes itself. Each handler is awaited, so this coroutine ends after its work.
asio::awaitable<void> GameLogic::onSlotMessage(std::int64_t userId, std::string msg, std::string data) {
  (void)msg;
  auto cost = utils::TimeCost(gofmt::Sprintf("slotmoxet.onSlotMessage %d,%s", userId, log::Bounded(data)));
  Slot_Message m;
  // Unmarshal's result tests true on failure; such a message is logged and gets no reply.
  if (codec::json::Unmarshal(data, m)) {
    log::Release("onSlotMoxetMessage Unmarshal data failed %v", codec::json::LoggedText(data));
    co_return;
  }
  switch (m.MsgID) {
    case Msg_Bet:
      co_await handleSlotBet(userId, std::move(m.Data));
      break;
    case Msg_GetConfig:
      co_await sendConfig(userId, false);
      break;
    case Msg_Enter:
      slotCommon->OnUserEnter(userId);
      co_await sendConfig(userId, true);
      // Runs after the awaited sends and calls Current() afresh, so a version loaded in the
      // meantime is the one handed over. handleSlotBet turns away a user the store does not hold,
      // so entering has to come before the first paid bet.
      store_.Enter(userId, Current());
      break;
    case Msg_Exit:
      userExit(userId);
      break;
    case Msg_UseAd:
      co_await onRecvUseAd(userId);
      break;
    default:
      log::Release("onSlotMoxetMessage unhandle msg %v", codec::json::LoggedText(data));
  }
}

// MsgID 6: symbols, lines, advertisements, pool, bet levels. Entering: symbols, lines, bet
// levels, pool, advertisements.
asio::awaitable<void> GameLogic::sendConfig(std::int64_t userId, bool entering) {
  // One pointer serves both messages, so symbols and lines come from the same load.
  const auto settings = Current()->settings;
  writeSlotGameMsg(userId, Msg_Slots, codec::json::Marshal(settings->Slots));
  writeSlotGameMsg(userId, Msg_WinShapes, codec::json::Marshal(settings->WinShpes));
  if (entering) {
    co_await slotCommon->SendBetLevel(userId);
    co_await sendJackpot(userId);
    co_await sendFreeAdConfig(userId);
  } else {
    co_await sendFreeAdConfig(userId);
    co_await sendJackpot(userId);
    co_await slotCommon->SendBetLevel(userId);
  }
}

asio::awaitable<void> GameLogic::sendJackpot(std::int64_t userId) {
  // Ids up to and including kJackpotMinUserId get no pool message, and leaving here also spares
  // the read. sendJackpotAmount repeats the test because handleSlotResult calls it directly.
  if (userId <= kJackpotMinUserId) co_return;
  co_await pool_->Read(slotSink->IsChipRoom());
  sendJackpotAmount(userId, pool_->Amount());
}

void GameLogic::sendJackpotAmount(std::int64_t userId, std::int64_t amount) {
  if (userId <= kJackpotMinUserId) return;
  writeSlotGameMsg(userId, Msg_Jackpot, codec::json::Marshal(SlotMoxet_Jackpot{amount}));
}

asio::awaitable<void> GameLogic::sendFreeAdConfig(std::int64_t userId) {
  // Held across the await, so AdBets stays valid if a reload swaps the machine meanwhile.
  const auto settings = Current()->settings;
  SlotMoxet_FreeAdConfig ads = co_await admanager::FreeAdConfigOf(userId, GAMEID, settings->AdBets);
  writeSlotGameMsg(userId, Msg_FreeAdConfig, codec::json::Marshal(ads));
}

// A counted view starts a run in the game's own store at the advertisement bet.
asio::awaitable<void> GameLogic::onRecvUseAd(std::int64_t userId) {
  // The grant holds the game weakly: it does not keep the game alive, and it grants nothing once
  // the game is gone. The version and the time are read when it runs, not when it is built.
  std::weak_ptr<GameLogic> weak = weak_from_this();
  admanager::GrantFreeSpins grant = [weak](std::int64_t uid, std::int64_t count, std::int64_t bet) {
    if (auto self = weak.lock()) self->store_.addFreeSpin(uid, count, bet, true, self->Current(), self->clock_->Unix());
  };
  const auto settings = Current()->settings;
  SlotMoxet_UsedAd used = co_await admanager::UseAdAndGrant(userId, GAMEID, settings->AdBets, std::move(grant));
  writeSlotGameMsg(userId, Msg_UseAd, codec::json::Marshal(used));
}

// slotCommon is made in run(), so nothing can be sent before that.
void GameLogic::writeSlotGameMsg(std::int64_t userId, std::int64_t msgId, std::string data) {
  slotCommon->sendMessage(userId, msgId, std::move(data));
}

}  // namespace tidedeck::games::moxetslot
