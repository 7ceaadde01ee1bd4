// The gift service requests against the fake gift service.

#include <algorithm>
#include <string>
#include <vector>

#include "backend/micros/giftservice/giftservice.h"
#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace gifts_test {

using handlertable::HandlerTable;
using handlertable::Row;
namespace gifts = micros::giftservice;

// Pins how client gift messages become gift service calls and how the answers become reply text,
// for a session whose player is 101. A row names a client message and its Data, scripts the
// service call behind it, and states the expected reply and, in places, a log line. The scripted
// answers are built first and handed to Run along with the rows. Besides answered calls, the tests
// cover dropped calls, Data that does not decode, and names that other handlers may take before
// the gift table.
constexpr const char* kSvc = "giftservice";

// Fills Data alone; a row that needs another field, such as IntValue for SendGift, has to set it
// on the returned response.
gifts::Response Text(std::string data) {
  gifts::Response r;
  r.Data = std::move(data);
  return r;
}

class GiftsTable : public HandlerTable {};

// Each message is run twice, once answered and once with the call dropped, because the fallback
// differs: empty text for the gift list, "null" for unclaimed gifts, RetCode 0 with "server error"
// for SendGift. Request keys match in any letter case, so "touserid":7 still arrives at the
// service as ToUserId 7.
TEST_F(GiftsTable, Rows) {
  gifts::Response sent = Text("charge me");
  // The reply carries this value as RetCode, 2 in the row below, and Data as Extra, so both must
  // be set for the charge reply.
  sent.IntValue = gifts::SendGiftRet_Charge;
  gifts::Response unclaimed;
  // Designated initialisers must keep the order in which the struct declares its fields. Items is
  // itself JSON text, so the reply holds it as an escaped string and not as a nested array; the
  // zero ClaimTime is still written out.
  unclaimed.UserGifts = std::vector<gifts::UserGift>{{.Rid = 9,
                                                      .Sender = 7,
                                                      .Receiver = 101,
                                                      .GiftId = 3,
                                                      .SendTime = 1700000000,
                                                      .ClaimTime = 0,
                                                      .Items = R"([{"ItemId":1}])"}};
  Run({
      Row("GiftService_GetGiftList", "")
          .Rpc(kSvc, "GetGiftListString", R"({"UserId":101})", Text("[gifts]"))
          .Replies("[gifts]"),
      Row("GiftService_GetGiftList", "").RpcDrops(kSvc, "GetGiftListString", R"({"UserId":101})").Replies(""),

      Row("GiftService_SendGift", R"({"touserid":7,"GiftId":3})")
          .Rpc(kSvc, "SendGift", R"({"UserId":101,"ToUserId":7,"GiftId":3,"RID":0})", sent)
          .Replies(R"({"RetCode":2,"Extra":"charge me"})"),
      Row("GiftService_SendGift", R"({"ToUserId":7,"GiftId":3})")
          .RpcDrops(kSvc, "SendGift", R"({"ToUserId":7})")
          .Replies(R"({"RetCode":0,"Extra":"server error"})")
          .Logs("[D]giftservice failed to call"),

      Row("GiftService_GetUnclaimedGifts", "")
          .Rpc(kSvc, "GetUnclaimedGifts", R"({"UserId":101})", unclaimed)
          .Replies(R"([{"Rid":9,"Sender":7,"Receiver":101,"GiftId":3,"SendTime":1700000000,"ClaimTime":0,)"
                   R"("Items":"[{\"ItemId\":1}]"}])"),
      Row("GiftService_GetUnclaimedGifts", "").RpcDrops(kSvc, "GetUnclaimedGifts", R"({"UserId":101})").Replies("null"),

      Row("GiftService_ClaimUserGift", R"({"rid":9})")
          .Rpc(kSvc, "ClaimUserGift", R"({"UserId":101,"RID":9})", Text("claimed"))
          .Replies("claimed"),
      Row("GiftService_ClaimUserGift", R"({"RID":9})").RpcDrops(kSvc, "ClaimUserGift", R"({"RID":9})").Replies(""),

      // One-way: the empty reply whatever comes of the call.
      Row("GiftService_CancelChargeGift", R"({"ToUserId":7,"ProductId":"gift.rose"})")
          .Rpc(kSvc, "CancelChargeGift", R"({"UserId":101,"ToUserId":7,"ProductId":"gift.rose"})", gifts::Response{})
          .Replies(""),
      Row("GiftService_CancelChargeGift", R"({"ToUserId":7,"ProductId":"gift.rose"})")
          .RpcDrops(kSvc, "CancelChargeGift", R"({"ProductId":"gift.rose"})")
          .Replies(""),

      Row("GiftService_GetReceivedRecord", "")
          .Rpc(kSvc, "GetReceivedGiftRecord", R"({"UserId":101})", Text("[received]"))
          .Replies("[received]"),
      Row("GiftService_GetReceivedRecord", "")
          .RpcDrops(kSvc, "GetReceivedGiftRecord", R"({"UserId":101})")
          .Replies("")
          .Logs("[D]giftservice failed to call GetReceivedGiftRecord"),
  });
}

// Data that does not decode: an error line with the request's Data (its secrets blanked), and
// the Data itself in the reply; nothing is called.
TEST_F(GiftsTable, UndecodableRequests) {
  // Valid JSON with the wrong type for ToUserId, so decoding fails while the log can still blank
  // Token by its key. The reply returns the token untouched; only the log must not hold it.
  const std::string data = R"({"ToUserId":"seven","Token":"tok-123"})";
  std::vector<Row> rows;
  for (const char* msg : {"GiftService_SendGift", "GiftService_CancelChargeGift"}) {
    // Cuts the 12 characters of "GiftService_", so "GiftService_SendGift" gives "SendGift", the
    // service method that must not be called.
    const std::string method = std::string(msg).substr(std::string("GiftService_").size());
    rows.push_back(Row(msg, data)
                       .NoRpc(kSvc, method)
                       .Replies(std::string(msg) + " Unmarshal data failed " + data)
                       .Logs(std::string("[E]") + msg + R"( Unmarshal data failed {"ToUserId":"seven","Token":""})")
                       .LogsNothingWith("tok-123"));
  }
  // This Data is not JSON at all and has no keys to blank, so the log line and the reply hold the
  // same text.
  rows.push_back(Row("GiftService_ClaimUserGift", "rid 9")
                     .NoRpc(kSvc, "ClaimUserGift")
                     .Replies("GiftService_ClaimUserGift Unmarshal data failed rid 9")
                     .Logs("[E]GiftService_ClaimUserGift Unmarshal data failed rid 9"));
  Run(rows);
}

// Names holding "GiftService" reach the gift table only once the slot games declined them, and
// only its listed names are served.
TEST_F(GiftsTable, OtherGiftNames) {
  Run({
      Row("GiftService_Unknown", "").NoReply().Logs("[R]user.onGiftServiceMsg unhandled msg GiftService_Unknown"),
      Row("zorquinslot_GiftService_GetGiftList", "")
          .NoRpc(kSvc, "GetGiftListString")
          .NoReply()
          .LogsNothingWith("user.onGiftServiceMsg"),
      // "Badge" comes first in the chain.
      Row("BadgeGiftService_GetGiftList", "")
          .NoRpc(kSvc, "GetGiftListString")
          .NoReply()
          .LogsNothingWith("onGiftServiceMsg"),
  });
  // Read after Run, once the rows have been sent; 101 in the entries is the session's player. The
  // search accepts an entry at any position, so these checks show that the slot games were offered
  // both names, not in which order.
  const auto seen = slots_->Seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "message 101 GiftService_Unknown"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "message 101 zorquinslot_GiftService_GetGiftList"), seen.end());
}

}  // namespace gifts_test
}  // namespace tidedeck::gatesink
