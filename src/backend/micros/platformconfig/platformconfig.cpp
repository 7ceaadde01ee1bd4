/*
 * Packs each setting operation into a Request; a read waits for the reply's Data, while a write is
 * sent without a reply.
 */
#include "backend/micros/platformconfig/platformconfig.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::platformconfig {

boost::asio::awaitable<std::string> GetConfig(std::string name, Error* call_error) {
  Request req;
  req.Name = std::move(name);
  Response reply;
  if (co_await Call(kService, "GetConfig", req, &reply, kService, call_error)) co_return "";
  co_return reply.Data;
}

boost::asio::awaitable<void> SetConfig(std::string name, std::string value, Error* call_error) {
  Request req;
  req.Name = std::move(name);
  req.Value = std::move(value);
  // No reply is read, so this gives no sign whether the service stored the value.
  co_await Send(kService, "SetConfig", req, kService, call_error);
}

}  // namespace tidedeck::micros::platformconfig
