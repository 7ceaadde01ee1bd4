// The client messages of the ways slot.

#include <utility>

#include "base/codec/secrets.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "slots/games/lumoraslot/lumoraslot.h"
#include "slots/slotcommon/admanager/ad_flow.h"
#include "slots/slotcommon/jackpot.h"
#include "slots/slotcommon/slot_sink.h"

namespace tidedeck::games::lumoraslot {

namespace asio = boost::asio;
namespace admanager = slotcommon::admanager;

// Decodes the envelope from data and hands each MsgID to its handler; msg is not read. Unmarshal
// gives a true value on failure, so a bad envelope is logged and dropped without a reply, as is an
// unknown MsgID.
asio::awaitable<void> GameLogic::onMessage(std::int64_t userId, std::string msg, std::string data) {
  (void)msg;
  LumoraSlot_Message m;
  if (codec::json::Unmarshal(data, m)) {
    log::Release("onMessage Unmarshal data failed %v", codec::json::LoggedText(data));
    co_return;
  }
  switch (m.MsgID) {
    case Msg_Bet:
      co_await onRecvBet(userId, std::move(m.Data));
      break;
    case Msg_Jackpot:
      co_await sendJackpot(userId);
      break;
    case Msg_GetConfig:
      co_await sendConfig(userId);
      break;
    case Msg_Enter:
      // The entry is recorded before sendConfig, whose first await may let other work run.
      slotCommon->OnUserEnter(userId);
      co_await sendConfig(userId);
      break;
    case Msg_Exit:
      slotCommon->OnUserExit(userId);
      break;
    case Msg_UseAd: {
      LumoraSlot_UsedAd used = co_await admanager::UseAdAndGrant(userId, GAMEID, Current()->settings->AdBets,
                                                                 admanager::IntoCommonLayer(slotCommon));
      writeGameMsg(userId, Msg_UseAd, codec::json::Marshal(used));
      break;
    }
    default:
      log::Release("onMessage unhandle msg %v", codec::json::LoggedText(data));
  }
}

// The symbols, the pool, the fans, the bet levels, the advertisement figures and the free
// status, in that order.
asio::awaitable<void> GameLogic::sendConfig(std::int64_t userId) {
  // This copy of the shared pointer keeps one settings version alive across the awaits below, so
  // symbols, fans and advertisement figures agree even if a reload happens in between.
  const auto settings = Current()->settings;
  writeGameMsg(userId, Msg_Slots, codec::json::Marshal(settings->Slots));
  co_await sendJackpot(userId);
  writeGameMsg(userId, Msg_FanConfig, codec::json::Marshal(settings->FanConfig));
  co_await slotCommon->SendBetLevel(userId);
  LumoraSlot_FreeAdConfig ads = co_await admanager::FreeAdConfigOf(userId, GAMEID, settings->AdBets);
  writeGameMsg(userId, Msg_FreeAdConfig, codec::json::Marshal(ads));
  sendFreeStatus(userId);
}

// The pool as the core service holds it, for a player (user id above 0) only.
asio::awaitable<void> GameLogic::sendJackpot(std::int64_t userId) {
  if (userId <= 0) co_return;
  // The read has to finish before Amount() is taken for the message.
  co_await pool_->Read(slotSink->IsChipRoom());
  writeGameMsg(userId, Msg_Jackpot, codec::json::Marshal(LumoraSlot_Jackpot{pool_->Amount()}));
}

// A look at the stored free spins: it never uses one.
void GameLogic::sendFreeStatus(std::int64_t userId) {
  // The message goes out even when no free spin is stored; it then carries the default status. The
  // remaining count is asked for only after the peek succeeded.
  LumoraSlot_FreeStatus status;
  const slotcommon::FreeSpin next = slotCommon->PeekFreeSpin(userId);
  if (next.ok) {
    status.IsFree = true;
    status.LastBet = next.bet;
    status.FreeCount = slotCommon->GetFreeSpinTime(userId);
  }
  writeGameMsg(userId, Msg_FreeStatus, codec::json::Marshal(status));
}

// Wraps a payload that is already JSON text in the envelope and marshals that again, so each
// message has the MsgID and Data form that onMessage decodes.
void GameLogic::writeGameMsg(std::int64_t userId, std::int64_t msgId, std::string data) {
  LumoraSlot_Message m;
  m.MsgID = msgId;
  m.Data = std::move(data);
  std::string text = codec::json::Marshal(m);
  // Logged before the send, because the move below gives text away.
  log::Debug("lumoraslot.writeGameMsg %s", text);
  slotSink->SendGameCmd(userId, std::string(kGameName), std::move(text));
}

}  // namespace tidedeck::games::lumoraslot
