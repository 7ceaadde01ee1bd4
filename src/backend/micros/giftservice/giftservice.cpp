/*
 * Wraps the gift service's methods in coroutines that share one Request and one Response type,
 * each setting and reading just the members its method needs. A failed call is turned into a fixed
 * value, so errors don't reach the caller through the result. Cancelling a charge is the exception
 * in shape: it uses Send and has no reply to read.
 */
#include "backend/micros/giftservice/giftservice.h"

#include "backend/micros/common/stub.h"
#include "base/codec/json.h"
#include "base/log/log.h"

namespace tidedeck::micros::giftservice {

boost::asio::awaitable<std::string> GetGiftListString(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  if (Error err = co_await Call(kService, "GetGiftListString", req, &reply, kService, call_error)) co_return "";
  co_return std::move(reply.Data);
}

boost::asio::awaitable<std::pair<std::int64_t, std::string>> SendGift(std::int64_t user_id, std::int64_t to_user_id,
                                                                      std::int64_t gift_id, Error* call_error) {
  // The parameters run sender, receiver, gift, while Request declares GiftId before ToUserId.
  // Naming the members keeps the ids apart: SendGift(7, 9, 3) sets UserId 7, GiftId 3 and ToUserId
  // 9.
  Request req{.UserId = user_id, .GiftId = gift_id, .ToUserId = to_user_id};
  Response reply;
  if (Error err = co_await Call(kService, "SendGift", req, &reply, kService, call_error))
    co_return std::pair{SendGiftRet_Failed, std::string("server error")};
  // IntValue starts at 0, which equals SendGiftRet_Failed, so a reply that leaves it unset also
  // reads as a failure.
  co_return std::pair{reply.IntValue, std::move(reply.Data)};
}

boost::asio::awaitable<std::optional<std::vector<UserGift>>> GetUnclaimedGifts(std::int64_t user_id,
                                                                              Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  if (Error err = co_await Call(kService, "GetUnclaimedGifts", req, &reply, kService, call_error)) co_return std::nullopt;
  // nullopt here means the reply had no list; an empty list stays a present, empty vector.
  co_return std::move(reply.UserGifts);
}

boost::asio::awaitable<std::string> GetUnclaimedGiftsString(std::int64_t user_id, Error* call_error) {
  // call_error goes straight through, so it reports on the inner call.
  auto gifts = co_await GetUnclaimedGifts(user_id, call_error);
  co_return codec::json::Marshal(gifts);
}

boost::asio::awaitable<std::string> ClaimUserGift(std::int64_t user_id, std::int64_t rid, Error* call_error) {
  Request req{.UserId = user_id, .RID = rid};
  Response reply;
  if (Error err = co_await Call(kService, "ClaimUserGift", req, &reply, kService, call_error)) co_return "";
  co_return std::move(reply.Data);
}

boost::asio::awaitable<void> CancelChargeGift(std::int64_t user_id, std::int64_t to_user_id, std::string product_id,
                                              Error* call_error) {
  Request req{.UserId = user_id, .ToUserId = to_user_id, .ProductId = std::move(product_id)};
  co_await Send(kService, "CancelChargeGift", req, kService, call_error);
}

boost::asio::awaitable<std::string> GetReceivedGiftRecord(std::int64_t user_id, Error* call_error) {
  Request req{.UserId = user_id};
  Response reply;
  if (Error err = co_await Call(kService, "GetReceivedGiftRecord", req, &reply, "", call_error)) {
    // This stub writes its own debug line, which is why err is needed beyond the test.
    log::Debug("giftservice failed to call GetReceivedGiftRecord: %v", err);
    co_return "";
  }
  co_return std::move(reply.Data);
}

}  // namespace tidedeck::micros::giftservice
