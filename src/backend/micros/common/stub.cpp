/*
 * The parts of a stub call that do not depend on its record types: finding the client beforehand
 * and settling the outcome afterwards.
 */
#include "backend/micros/common/stub.h"

#include "backend/rpc/clientpool.h"
#include "base/log/log.h"

namespace tidedeck::micros::detail {

std::shared_ptr<rpc::Client> threadClient(std::string_view service) { return rpc::GetClientPool().ThreadClient(service); }

boost::asio::awaitable<std::shared_ptr<rpc::Client>> getClient(std::string_view service) {
  auto pooled = co_await rpc::GetClientPool().GetClient(std::string(service), rpc::ConsulAddr());
  // GetClient has made the pooled client by now, so the thread's own client is looked up again and
  // preferred.
  if (auto mine = threadClient(service)) co_return mine;
  co_return pooled;
}

Error Finish(std::string_view service, std::string_view prefix, Error err, OnFailure on_failure, Error* call_error) {
  // Written on success too, which clears an error left from an earlier call.
  if (call_error != nullptr) *call_error = err;
  if (err) {
    if (!prefix.empty()) log::Debug("%v failed to call: %v", prefix, err);
    if (on_failure == OnFailure::DropClient) rpc::GetClientPool().RemoveClient(std::string(service));
  }
  return err;
}

}  // namespace tidedeck::micros::detail
