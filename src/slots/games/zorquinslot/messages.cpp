// The client messages of the line slots.

#include <utility>

#include "base/codec/secrets.h"
#include "base/codec/json.h"
#include "base/log/log.h"
#include "slots/games/zorquinslot/zorquinslot.h"
#include "slots/slotcommon/admanager/ad_flow.h"

namespace tidedeck::games::zorquinslot {

namespace asio = boost::asio;
namespace admanager = slotcommon::admanager;

// Decodes the envelope and dispatches on its MsgID; the message name plays no part. A bet's inner
// Data is handed on still encoded, for the bet handler to decode. Text that does not decode is
// logged and gets no answer.
asio::awaitable<void> GameLogic::onZorquinSlotMessage(std::int64_t userId, std::string msg, std::string data) {
  (void)msg;
  ZorquinSlot_Message m;
  if (codec::json::Unmarshal(data, m)) {
    log::Release("onZorquinSlotMessage Unmarshal data failed %v", codec::json::LoggedText(data));
    co_return;
  }
  switch (m.MsgID) {
    case Msg_Bet:
      co_await handleZorquinSlotBet(userId, std::move(m.Data));
      break;
    case Msg_Jackpot:
      // The pool amount is read at the moment of the answer, so it is not tied to a settings load.
      writeZorquinSlotGameMsg(userId, Msg_Jackpot, codec::json::Marshal(ZorquinSlot_Jackpot{JackPotAmount()}));
      break;
    case Msg_GetConfig:
      co_await sendConfig(userId);
      break;
    case Msg_Enter:
      slotCommon->OnUserEnter(userId);
      co_await sendConfig(userId);
      break;
    case Msg_Exit:
      slotCommon->OnUserExit(userId);
      break;
    case Msg_UseAd: {
      // The co_await is part of this full expression, so the temporaries that lead to AdBets live
      // until the call has finished.
      auto used = co_await admanager::UseAdAndGrant(userId, variant_.gameId, Current()->settings->AdBets,
                                                     admanager::IntoCommonLayer(slotCommon));
      writeZorquinSlotGameMsg(userId, Msg_UseAd, codec::json::Marshal(used));
      break;
    }
    default:
      // An unknown MsgID leaves a log line and sends the player nothing.
      log::Release("onZorquinSlotMessage unhandle msg %v", codec::json::LoggedText(data));
  }
}

// The symbols, the lines, the pool and the advertisement figures, in that order.
asio::awaitable<void> GameLogic::sendConfig(std::int64_t userId) {
  // This copy of the shared pointer keeps one settings version alive through the co_await below,
  // so a reload in between cannot mix the symbols of one version with the advertisement figures of
  // another.
  const auto settings = Current()->settings;
  writeZorquinSlotGameMsg(userId, Msg_Slots, codec::json::Marshal(settings->Slots));
  writeZorquinSlotGameMsg(userId, Msg_WinShapes, codec::json::Marshal(settings->WinShpes));
  writeZorquinSlotGameMsg(userId, Msg_Jackpot, codec::json::Marshal(ZorquinSlot_Jackpot{JackPotAmount()}));
  DravokSlot_FreeAdConfig ads = co_await admanager::FreeAdConfigOf(userId, variant_.gameId, settings->AdBets);
  writeZorquinSlotGameMsg(userId, Msg_FreeAdConfig, codec::json::Marshal(ads));
}

// The answers built above leave through here, already encoded as JSON; the number in msgId tells
// the client which one it holds.
void GameLogic::writeZorquinSlotGameMsg(std::int64_t userId, std::int64_t msgId, std::string data) {
  slotCommon->sendMessage(userId, msgId, std::move(data));
}

}  // namespace tidedeck::games::zorquinslot
