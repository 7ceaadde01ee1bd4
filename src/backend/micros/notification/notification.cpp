/*
 * Wraps the notification service's methods as coroutines: two wait for a reply and reduce a
 * failure to false or "", the third only sends.
 */
#include "backend/micros/notification/notification.h"

#include "backend/micros/common/stub.h"

namespace tidedeck::micros::notification {

boost::asio::awaitable<bool> AddNotification(std::int64_t userId, std::int64_t notificationId, std::string data,
                                             Error* call_error) {
  Request_AddNotification req;
  req.UserId = userId;
  req.NotificationId = notificationId;
  req.Data = std::move(data);
  Response reply;
  if (co_await Call(kService, "AddNotification", req, &reply, kService, call_error)) co_return false;
  // RetCode starts at 0, so a reply that never fills it in gives false.
  co_return reply.RetCode == 1;
}

boost::asio::awaitable<std::string> GetNotifications(std::int64_t userId, Error* call_error) {
  Request req;
  req.UserId = userId;
  Response reply;
  if (co_await Call(kService, "GetNotifications", req, &reply, kService, call_error)) co_return "";
  co_return reply.Data;
}

boost::asio::awaitable<void> Subscribe(std::string name, Error* call_error) {
  Request req;
  req.Name = std::move(name);
  // Send takes no reply record, so nothing the service answers could be returned here.
  co_await Send(kService, "Subscribe", req, "Subscribe", call_error);
}

}  // namespace tidedeck::micros::notification
