// The spread (referral) requests on core-service commands: the session's own user id stands as
// the spread code of the members and the gift. Rows in the order of the spread table.

#include "hall/protocol/spread.h"

#include "backend/coreservice/command.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace core = coreservice;

void RegisterSpread(Routes& r) {
  r.Exact("spreadApply",
          Decoded<protocol::SpreadApply_req>(
              DecodeFailure("spreadApply unmarshal fail %v"),
              [](user& u, protocol::SpreadApply_req q) { return core::SpreadApply(u.getUserId(), q.Code); },
              SendData("user.spreadApply failed %v")));
  r.Exact("spreadMembers", Decoded<protocol::SpreadMember_req>(
                               DecodeFailure("spreadMembers unmarshal fail %v"),
                               [](user& u, protocol::SpreadMember_req q) {
                                 return core::SpreadMembers(u.getUserId(), q.PageIndex, q.PageSize);
                               },
                               SendData(nullptr)));
  r.Exact("spreadGift",
          Decoded<protocol::SpreadGift_req>(
              DecodeFailure("spreadGift unmarshal fail %v"),
              [](user& u, protocol::SpreadGift_req q) { return core::SpreadGift(u.getUserId(), q.FromUserID); },
              SendData("user.spreadGift failed %v")));
}

}  // namespace tidedeck::gatesink
