// The gift service requests: the receiver of names holding "GiftService" that the slot games
// declined. Rows in the order of the gift table.

#include "hall/protocol/gifts.h"

#include <string>
#include <utility>

#include "backend/micros/giftservice/giftservice.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace gifts = micros::giftservice;

namespace {

// Undecodable gift requests: an error line with the request's Data, replied as it stands.
constexpr BadData GiftBad(const char* format) {
  // The three rows that decode their Data share this fill and level, so they differ only in the
  // format. It needs one %v, because the fill supplies one value.
  return {.format = format, .fill = BadData::Fill::kData, .level = BadData::Level::kError};
}

// The code is passed on without being judged: a refusal goes out in the same record as a success,
// and no log line marks it. A result of {3, "x"} becomes RetCode 3 with Extra "x".
void SendGiftSent(const user& u, const std::string& msg, const std::pair<std::int64_t, std::string>& result) {
  protocol::SendGift_resp resp;
  resp.RetCode = result.first;
  resp.Extra = result.second;
  ReplyJson(u, msg, resp);
}

}  // namespace

// Matching takes two steps: the receiver takes a name that holds the fragment, then the table
// looks for its row, and a name without one ends in the unhandled line. A new request therefore
// needs a row whose name holds "GiftService".
void RegisterGifts(Routes& r) {
  r.Receiver(
      "GiftService",
      SubTable(
          "user.onGiftServiceMsg unhandled msg %s",
          {
              {"GiftService_GetGiftList",
               Plain([](user& u) { return gifts::GetGiftListString(u.getUserId()); }, SendText)},
              {"GiftService_SendGift", Decoded<protocol::SendGift_req>(
                                           GiftBad("GiftService_SendGift Unmarshal data failed %v"),
                                           [](user& u, protocol::SendGift_req q) {
                                             // The giver is the session's player; the request
                                             // supplies only the recipient and the gift.
                                             return gifts::SendGift(u.getUserId(), q.ToUserId, q.GiftId);
                                           },
                                           SendGiftSent)},
              {"GiftService_GetUnclaimedGifts",
               Plain([](user& u) { return gifts::GetUnclaimedGiftsString(u.getUserId()); }, SendText)},
              {"GiftService_ClaimUserGift",
               Decoded<protocol::ClaimUserGift_req>(
                   GiftBad("GiftService_ClaimUserGift Unmarshal data failed %v"),
                   [](user& u, protocol::ClaimUserGift_req q) { return gifts::ClaimUserGift(u.getUserId(), q.RID); },
                   SendText)},
              // One-way: nothing comes back to wait for.
              {"GiftService_CancelChargeGift", Decoded<protocol::CancelChargeGift_req>(
                                                   GiftBad("GiftService_CancelChargeGift Unmarshal data failed %v"),
                                                   [](user& u, protocol::CancelChargeGift_req q) {
                                                     // The empty reply tells the client nothing about the
                                                     // outcome of the cancelling. Moving ProductId out is
                                                     // fine because q is the lambda's own copy and is not
                                                     // read again.
                                                     return gifts::CancelChargeGift(u.getUserId(), q.ToUserId,
                                                                                    std::move(q.ProductId));
                                                   },
                                                   SendEmpty)},
              {"GiftService_GetReceivedRecord",
               Plain([](user& u) { return gifts::GetReceivedGiftRecord(u.getUserId()); }, SendText)},
          }));
}

}  // namespace tidedeck::gatesink
