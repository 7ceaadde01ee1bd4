/*
 * Registers a device's push token through one awaited service call.
 */
#include "backend/micros/remotemessage/remotemessage.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::remotemessage {

boost::asio::awaitable<void> SetUserToken(std::int64_t user_id, std::int64_t device_type, std::string token,
                                          Error* call_error) {
  Request req{.UserId = user_id, .DeviceType = device_type, .Token = std::move(token)};
  Response reply;
  // The returned error is dropped here, so a caller that needs the outcome must pass call_error.
  co_await Call(kService, "SetUserToken", req, &reply, "remotemessage.SetUserToken", call_error);
}

}  // namespace tidedeck::micros::remotemessage
