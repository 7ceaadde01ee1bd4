// The award, battle-pass, pack, card and new-player gift requests against the fake core service.

#include <string>

#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Resp;
using handlertable::Row;

using handlertable::kEmptyData;

// Sends the award, battle-pass, gift pack, card and new-player gift requests through the hall
// against scripted answers of the core service. A row checks the command and its fields, the reply
// and often the log line. The session supplies user id 101, and the client's Data is decoded only
// where a request needs something from it. What a client sees after a refusal differs between the
// groups, and the two tests pin those differences down.
class GiftPacksTable : public handlertable::HandlerTable {};

// Both award requests end in the same SendAward command and are told apart by ActiveId: 1 for the
// task answer, whose HallType the client chooses, and 2 for the agent share. Requests that read
// Data refuse an empty one before any call is made, while getBattlePassPacks accepts "x" because
// it does not look at it. Keys match in any case, as hallType and giftpackid show, and a field
// left out counts as 0, as Index does in the second awardBattlePass row.
TEST_F(GiftPacksTable, AwardsAndBattlePass) {
  // Several names appear twice, first with RetCode 1 and then with a refusal or a failed call. A
  // refusal still sends its Data to the client and adds a log line: Resp(2, "later") is answered
  // with later and logged as {2 [] later}. A failed call is treated like an answer of zeros, with
  // an empty reply and {0 [] }. The last row names three commands it must not call, because the
  // name holds "BattlePass" without being one of the known requests.
  Run({
      Row("sendTaskAnswerAward", R"({"hallType":2})")
          .Core("SendAward", R"({"UserId":101,"IpAddress":"127.0.0.1","ActiveId":1,"HallType":2})", Resp(1, "award"))
          .Replies("award"),
      Row("sendTaskAnswerAward", R"({"HallType":2})")
          .Core("SendAward", R"({"ActiveId":1})", Resp(0, "taken"))
          .Replies("taken")
          .Logs("[D]user.sendTaskAnswerAward failed {0 [] taken}"),
      Row("sendTaskAnswerAward", "")
          .NoCall("SendAward")
          .Replies("sendTaskAnswerAward unmarshal fail " + kEmptyData)
          .Logs("[R]sendTaskAnswerAward unmarshal fail " + kEmptyData),
      // The Data is not read: always the agent-share activity in hall type 3.
      Row("sendAgentShareAward", R"({"HallType":9})")
          .Core("SendAward", R"({"UserId":101,"IpAddress":"127.0.0.1","ActiveId":2,"HallType":3})", Resp(1, "shared"))
          .Replies("shared"),
      Row("sendAgentShareAward", "")
          .CoreFails("SendAward", R"({"ActiveId":2})")
          .Replies("")
          .Logs("[D]user.sendAgentShareAward failed {0 [] }"),

      Row("getBattlePassPacks", "x").Core("GetBattlePassPacks", "", Resp(1, "[packs]")).Replies("[packs]"),
      Row("getBattlePassPacks", "")
          .Core("GetBattlePassPacks", "", Resp(2, "later"))
          .Replies("later")
          .Logs("[D]user.getBattlePassPacks failed {2 [] later}"),
      Row("getBattlePassTerms", "").Core("GetUserBattlePass", R"({"UserId":101})", Resp(1, "[terms]")).Replies("[terms]"),
      Row("getBattlePassTerms", "")
          .CoreFails("GetUserBattlePass", R"({"UserId":101})")
          .Replies("")
          .Logs("[D]user.getBattlePassTerms failed {0 [] }"),
      // The client's GiftPackId travels as the command's GrowthPackId.
      Row("awardBattlePass", R"({"GiftPackId":5,"Index":2})")
          .Core("UserAwardBattlePass", R"({"UserId":101,"GrowthPackId":5,"Index":2})", Resp(1, "got"))
          .Replies("got"),
      Row("awardBattlePass", R"({"giftpackid":5})")
          .Core("UserAwardBattlePass", R"({"GrowthPackId":5,"Index":0})", Resp(0, "no"))
          .Replies("no")
          .Logs("[D]user.awardBattlePass failed {0 [] no}"),
      Row("awardBattlePass", "not json")
          .NoCall("UserAwardBattlePass")
          .Replies("awardBattlePass Unmarshal data failed not json")
          .Logs("[R]awardBattlePass Unmarshal data failed not json"),
      // Any other name holding the word is taken and dropped without a line.
      Row("getBattlePassRewards", "")
          .NoCall("GetBattlePassPacks")
          .NoCall("GetUserBattlePass")
          .NoCall("UserAwardBattlePass")
          .NoReply()
          .LogsNothingWith("BattlePass"),
  });
}

// Three ways of handling a refused answer meet here. The pack requests and the two receive
// requests pass its Data on and log it; the cards pass it on without a line; getNewUserGift and
// getNewYearGift hold it back, so that "stale" appears in the log while the client gets the empty
// text. Code shared between these groups must keep them apart.
TEST_F(GiftPacksTable, PacksCardsAndNewPlayerGifts) {
  // For the receive requests "{}" and an empty Data are different: "{}" decodes and sends IsDouble
  // 0, while an empty Data is refused without a call. awardGrowthPack sends the client's
  // GiftPackId 9 as GrowthPackId 9 and writes its lines under getGrowthPackAward, so searching the
  // log for the request name does not find them. A refusal with empty Data, as for
  // getGrowthPackTerms, and a failed call, as for getGrowthPacks, both give an empty reply and {0
  // [] }, so the line does not tell which of the two happened.
  Run({
      Row("getGiftPacks", "").Core("GetGiftPacks", "", Resp(1, "[gift]")).Replies("[gift]"),
      Row("getGiftPacks", "")
          .Core("GetGiftPacks", "", Resp(0, "none"))
          .Replies("none")
          .Logs("[D]user.getGiftPacks failed {0 [] none}"),
      Row("getBuyableGiftPacks", "").Core("GetBuyableGiftPacks", R"({"UserId":101})", Resp(1, "[b]")).Replies("[b]"),
      Row("getBuyableGiftPacks", "")
          .Core("GetBuyableGiftPacks", R"({"UserId":101})", Resp(3, "[]"))
          .Replies("[]")
          .Logs("[D]user.getBuyableGiftPacks failed {3 [] []}"),
      Row("getGrowthPacks", "").Core("GetGrowthGiftPacks", "", Resp(1, "[g]")).Replies("[g]"),
      Row("getGrowthPacks", "")
          .CoreFails("GetGrowthGiftPacks", "")
          .Replies("")
          .Logs("[D]user.getGrowthPacks failed {0 [] }"),
      Row("getGrowthPackTerms", "").Core("GetUserGrowthTerms", R"({"UserId":101})", Resp(1, "[t]")).Replies("[t]"),
      Row("getGrowthPackTerms", "")
          .Core("GetUserGrowthTerms", R"({"UserId":101})", Resp(0, ""))
          .Replies("")
          .Logs("[D]user.getGrowthPackTerms failed {0 [] }"),
      Row("awardGrowthPack", R"({"GiftPackId":9,"Index":1})")
          .Core("UserAwardTerm", R"({"UserId":101,"GrowthPackId":9,"Index":1})", Resp(1, "term"))
          .Replies("term"),
      Row("awardGrowthPack", R"({"GiftPackId":9,"Index":1})")
          .Core("UserAwardTerm", R"({"GrowthPackId":9})", Resp(2, "done"))
          .Replies("done")
          .Logs("[D]user.getGrowthPackAward failed {2 [] done}"),
      Row("awardGrowthPack", R"({"Index":"one"})")
          .NoCall("UserAwardTerm")
          .Replies(R"(getGrowthPackAward Unmarshal data failed {"Index":"one"})")
          .Logs(R"([R]getGrowthPackAward Unmarshal data failed {"Index":"one"})"),
      // The line never shows a secret the client put in its Data; the reply is its own Data.
      Row("awardGrowthPack", R"({"Index":"one","Token":"t0k"})")
          .NoCall("UserAwardTerm")
          .Replies(R"(getGrowthPackAward Unmarshal data failed {"Index":"one","Token":"t0k"})")
          .Logs(R"([R]getGrowthPackAward Unmarshal data failed {"Index":"one","Token":""})"),

      // The cards pass the Data on as it came, without a line.
      Row("monthlyCardSysInfo", "").Core("MonthlyCardSysInfo", "", Resp(1, "sys")).Replies("sys"),
      Row("monthlyCardUserInfo", "")
          .Core("MonthlyCardUserInfo", R"({"UserId":101})", Resp(0, "expired"))
          .Replies("expired")
          .LogsNothingWith("failed"),
      Row("monthlyCardGift", "").Core("MonthlyCardGift", R"({"UserId":101})", Resp(1, "gift")).Replies("gift"),
      Row("weekCardGift", "").CoreFails("WeekCardGift", R"({"UserId":101})").Replies("").LogsNothingWith("user.weekCardGift"),

      // The gift information only when the core service said yes.
      Row("getNewUserGift", "").Core("GetNewUserGiftInfo", R"({"UserId":101})", Resp(1, "info")).Replies("info"),
      Row("getNewUserGift", "")
          .Core("GetNewUserGiftInfo", R"({"UserId":101})", Resp(0, "stale"))
          .Replies("")
          .Logs("[D]user.getNewUserGift failed {0 [] stale}"),
      Row("getNewYearGift", "").Core("GetNewYearGiftInfo", R"({"UserId":101})", Resp(1, "year")).Replies("year"),
      Row("getNewYearGift", "")
          .Core("GetNewYearGiftInfo", R"({"UserId":101})", Resp(2, "later"))
          .Replies("")
          .Logs("[D]user.getNewYearGift failed {2 [] later}"),
      Row("receiveNewUserGift", R"({"IsDouble":1})")
          .Core("ReceiveNewUserGift", R"({"UserId":101,"IsDouble":1})", Resp(1, "x2"))
          .Replies("x2"),
      Row("receiveNewUserGift", "{}")
          .Core("ReceiveNewUserGift", R"({"IsDouble":0})", Resp(0, "taken"))
          .Replies("taken")
          .Logs("[D]user.receiveNewUserGift failed {0 [] taken}"),
      Row("receiveNewUserGift", "")
          .NoCall("ReceiveNewUserGift")
          .Replies("er.receiveNewUserGift unmarshal fail " + kEmptyData)
          .Logs("[E]er.receiveNewUserGift unmarshal fail " + kEmptyData),
      Row("receiveNewYearGift", R"({"isdouble":1})")
          .Core("ReceiveNewYearGift", R"({"UserId":101,"IsDouble":1})", Resp(1, "y2"))
          .Replies("y2"),
      Row("receiveNewYearGift", "{}")
          .CoreFails("ReceiveNewYearGift", R"({"IsDouble":0})")
          .Replies("")
          .Logs("[D]user.receiveNewYearGift failed {0 [] }"),
      Row("receiveNewYearGift", "")
          .NoCall("ReceiveNewYearGift")
          .Replies("er.receiveNewYearGift unmarshal fail " + kEmptyData)
          .Logs("[E]er.receiveNewYearGift unmarshal fail " + kEmptyData),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
