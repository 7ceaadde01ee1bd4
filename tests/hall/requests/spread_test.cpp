// The spread requests against the fake core service.

#include <string>

#include "hall/handler_table.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Resp;
using handlertable::Row;
using handlertable::kEmptyData;

class SpreadTable : public handlertable::HandlerTable {};

TEST_F(SpreadTable, Rows) {
  // The session's user id is added to what the client sends: {"code":4242} must reach the core as
  // UserId 101 and Code 4242, with the key matched whatever its case. Later rows spell out just
  // the fields they are about. The client gets the core's text whatever the code, so Resp(0,
  // "taken") replies "taken". A failed call acts like code 0 with an empty text, which is why its
  // log line ends in {0 [] }. Empty Data stops at decoding, and NoCall proves that the core is not
  // asked with a half-filled request.
  Run({
      Row("spreadApply", R"({"code":4242})")
          .Core("SpreadApply", R"({"UserId":101,"Code":4242})", Resp(1, "applied"))
          .Replies("applied"),
      Row("spreadApply", R"({"Code":4242})")
          .Core("SpreadApply", R"({"Code":4242})", Resp(0, "taken"))
          .Replies("taken")
          .Logs("[D]user.spreadApply failed {0 [] taken}"),
      // The session's own user id stands as the spread code.
      Row("spreadMembers", R"({"PageIndex":2,"PageSize":30})")
          .Core("SpreadMembers", R"({"UserId":101,"PageIndex":2,"PageSize":30})", Resp(1, "[]"))
          .Replies("[]"),
      // No line of its own for a refusal.
      Row("spreadMembers", "{}")
          .Core("SpreadMembers", R"({"UserId":101})", Resp(0, "none"))
          .Replies("none")
          .LogsNothingWith("failed"),
      Row("spreadGift", R"({"FromUserID":3})")
          .Core("SpreadGift", R"({"UserId":101,"FromUserID":3})", Resp(1, "gift"))
          .Replies("gift"),
      Row("spreadGift", R"({"FromUserID":3})")
          .CoreFails("SpreadGift", R"({"FromUserID":3})")
          .Replies("")
          .Logs("[D]user.spreadGift failed {0 [] }"),
      Row("spreadApply", "")
          .NoCall("SpreadApply")
          .Replies("spreadApply unmarshal fail " + kEmptyData)
          .Logs("[R]spreadApply unmarshal fail " + kEmptyData),
      Row("spreadMembers", "")
          .NoCall("SpreadMembers")
          .Replies("spreadMembers unmarshal fail " + kEmptyData)
          .Logs("[R]spreadMembers unmarshal fail " + kEmptyData),
      Row("spreadGift", "")
          .NoCall("SpreadGift")
          .Replies("spreadGift unmarshal fail " + kEmptyData)
          .Logs("[R]spreadGift unmarshal fail " + kEmptyData),
  });
}

}  // namespace
}  // namespace tidedeck::gatesink
