#include "backend/micros/common/stub.h"

#include "backend/rpc/clientpool.h"
#include "base/log/log.h"

namespace tidedeck::micros::detail {

boost::asio::awaitable<std::shared_ptr<rpc::Client>> getClient(std::string_view service) {
  co_return co_await rpc::GetClientPool().GetClient(std::string(service), rpc::ConsulAddr());
}

Error Finish(std::string_view service, std::string_view prefix, Error err, OnFailure on_failure, Error* call_error) {
  if (call_error != nullptr) *call_error = err;
  if (err) {
    if (!prefix.empty()) log::Debug("%v failed to call: %v", prefix, err);
    if (on_failure == OnFailure::DropClient) rpc::GetClientPool().RemoveClient(std::string(service));
  }
  return err;
}

}  // namespace tidedeck::micros::detail
