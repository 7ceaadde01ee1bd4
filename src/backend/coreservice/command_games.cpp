// Commands of awards, battle pass, bets, broadcasts, recharge cards, gift packs, the chip
// wheel, jackpots, slot scores, wins, settlement videos and tracking.

#include "backend/coreservice/command_call.h"

namespace tidedeck::coreservice {

using detail::Call;
using detail::Code;
using detail::DataOf;
using detail::Success;

// Awards, battle pass.
asio::awaitable<Response> SendAward(int64_t userId, int64_t activeId, int64_t hallType, string ipAddress) {
  // Written as soon as the command is called, even if the caller never awaits the result: this is
  // a plain function, and the awaitable it returns has not started yet.
  log::Debug("coreclient.SendAward userId=%d", userId);
  // The inner braces fill the base part with user id and address; the rest follows by position.
  // SendAward(7, 3, 2, ip) gives {{7, ip}, 3, 2}, and swapping activeId with hallType would still
  // compile.
  return Call("SendAward", Award_req{{userId, std::move(ipAddress)}, activeId, hallType});
}
asio::awaitable<Response> GetUserBattlePass(int64_t userId) { return Call("GetUserBattlePass", Request_base{userId}); }
asio::awaitable<Response> UserAwardBattlePass(int64_t userId, int64_t packId, int64_t index) {
  // Same record as UserAwardTerm, so only the command name tells the two requests apart.
  return Call("UserAwardBattlePass", GrowthPackAward_req{{userId}, packId, index});
}
asio::awaitable<Response> GetBattlePassPacks() { return Call("GetBattlePassPacks"); }

// Bets, broadcast, recharge card.
asio::awaitable<Response> BetList(int64_t userId, int64_t gameId, int64_t days, int64_t pageIndex, int64_t pageSize,
                                  string betZone) {
  log::Debug("coreclient.BetList userId=%d", userId);
  return Call("BetList", BetList_req{{userId}, gameId, days, pageIndex, pageSize, std::move(betZone)});
}
asio::awaitable<Response> GameHistory(int64_t userId, int64_t pageIndex, int64_t pageSize) {
  log::Debug("coreclient.GameHistory userId=%d", userId);
  // Borrows the BetList record: the two zeros stand where BetList puts gameId and days, and
  // betZone is left at its default. GameHistory(7, 1, 20) fills {{7}, 0, 0, 1, 20}.
  return Call("GameHistory", BetList_req{{userId}, 0, 0, pageIndex, pageSize});
}
asio::awaitable<Response> GetGameCount(int64_t userId, int64_t gameId) {
  log::Debug("coreclient GetGameCount userId=%d", userId);
  return Call("GetGameCount", GetGameCount_req{{userId}, gameId});
}
asio::awaitable<Response> SendGameWinBroadcast(int64_t userId, string userName, int64_t score, int64_t gameId,
                                               string gameName) {
  // The record takes gameName before userName, the reverse of the parameter order. Both are
  // strings, so a swap would compile and go unnoticed. The third to fifth fields are filled with
  // blanks and a zero only to reach score.
  return Call("SendGameWinBroadcast",
              SendBroadcast_req{userId, gameId, "", 0, "", score, std::move(gameName), std::move(userName)});
}
asio::awaitable<Response> UseRechargeCard(int64_t userId, string cardNo) {
  return Call("UseRechargeCard", ChargeCard_Req{{userId}, std::move(cardNo)});
}

// Gift packs, chip wheel, jackpots.
asio::awaitable<Response> GetBuyableGiftPacks(int64_t userId) {
  return Call("GetBuyableGiftPacks", Request_base{userId});
}
asio::awaitable<Response> GetUserGrowthTerms(int64_t userId) {
  return Call("GetUserGrowthTerms", Request_base{userId});
}
asio::awaitable<Response> UserAwardTerm(int64_t userId, int64_t packId, int64_t index) {
  return Call("UserAwardTerm", GrowthPackAward_req{{userId}, packId, index});
}
asio::awaitable<Response> GetGiftPacks() { return Call("GetGiftPacks"); }
asio::awaitable<Response> GetGrowthGiftPacks() { return Call("GetGrowthGiftPacks"); }
asio::awaitable<int64_t> ChipWheel(int64_t userId, int64_t bet, string ipAddress) {
  // The bet travels in the field that AddSlotScore uses for its score. Code cuts the reply down to
  // one number, so the caller never sees the Response.
  return Code(Call("ChipWheel", SlotScore_req{{userId, std::move(ipAddress)}, bet}));
}
asio::awaitable<string> GetChipWheelHistory(int64_t userId) {
  return DataOf(Call("GetChipWheelHistory", Request_base{userId}));
}
asio::awaitable<string> GetChipWheelConfig() { return DataOf(Call("GetChipWheelConfig")); }
asio::awaitable<int64_t> GetJackpotAmount(int64_t gameId, bool isChipRoom, Error* call_error) {
  // No player is involved, so the base part stays empty. call_error is handed on to a coroutine
  // that runs later; what it points to must live until the awaitable has finished.
  return Code(Call("GetJackpotAmount", JackPot_req{{}, gameId, isChipRoom}, call_error));
}
asio::awaitable<int64_t> ModifyJackpot(int64_t amount, int64_t gameId, int64_t userId, string desc, bool isChipRoom,
                                       Error* call_error) {
  // Three brace levels: user, then jackpot, then the change itself. ModifyJackpot(500, 12, 7,
  // desc, true) fills {{{7}, 12, true}, 500, desc}. The user id is the third parameter here, not
  // the first.
  return Code(
      Call("ModifyJackpot", JackPotModify_req{{{userId}, gameId, isChipRoom}, amount, std::move(desc)}, call_error));
}

// Slot scores.
asio::awaitable<int64_t> AddSlotScore(int64_t userId, int64_t score) {
  return Code(Call("AddSlotScore", SlotScore_req{{userId}, score}));
}
asio::awaitable<int64_t> GetSlotScore(int64_t userId) { return Code(Call("GetSlotScore", Request_base{userId})); }
asio::awaitable<bool> SlotScoreExchange(int64_t userId, int64_t productId) {
  // The product id goes into the record's score field; the command name decides how the number is
  // to be read.
  return Success(Call("SlotScoreExchange", SlotScore_req{{userId}, productId}));
}
asio::awaitable<string> GetSlotScoreExchangeHistory(int64_t userId) {
  return DataOf(Call("GetSlotScoreExchangeHistory", Request_base{userId}));
}
asio::awaitable<string> GetSlotScoreExchangeList() { return DataOf(Call("GetSlotScoreExchangeList")); }

// Wins, settlement videos, tracking.
asio::awaitable<Response> AddUserWinScore(int64_t userId, int64_t score) {
  return Call("AddUserWinScore", UserWinAddScore_req{{userId}, score});
}
asio::awaitable<int64_t> GetUserWinScore(int64_t userId) { return Code(Call("GetUserWinScore", Request_base{userId})); }
asio::awaitable<Response> AwardGameSettleVideo(int64_t userId, int64_t settleId) {
  return Call("AwardGameSettleVideo", AwardGameSettleVideo_req{{userId}, settleId});
}
asio::awaitable<Response> TrackRecord(int64_t userId, string level_1, string level_2, string level_3) {
  // The three levels are plain strings matched by position, so their order here must follow the
  // record's.
  return Call("TrackRecord", TrackRecord_req{{userId}, std::move(level_1), std::move(level_2), std::move(level_3)});
}

}  // namespace tidedeck::coreservice
