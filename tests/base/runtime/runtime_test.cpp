#include "base/runtime/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <memory>
#include <utility>

namespace tidedeck::runtime {
namespace {

namespace asio = boost::asio;

// A service that tells when its context destroyed it.
class Witness : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  Witness(asio::execution_context& ctx, std::shared_ptr<bool> alive) : service(ctx), alive_(std::move(alive)) {}
  ~Witness() override { *alive_ = false; }

 private:
  void shutdown() override {}
  std::shared_ptr<bool> alive_;
};

// Pending work that holds an object of another context, as an accept holds the socket it
// fills: its destruction needs that context's services.
struct HoldsObjectOf {
  std::shared_ptr<bool> owner_alive, outlived_owner;
  HoldsObjectOf(std::shared_ptr<bool> alive, std::shared_ptr<bool> outlived)
      : owner_alive(std::move(alive)), outlived_owner(std::move(outlived)) {}
  HoldsObjectOf(HoldsObjectOf&&) = default;
  ~HoldsObjectOf() {
    if (owner_alive && !*owner_alive) *outlived_owner = true;
  }
};

TEST(RuntimeTest, PendingWorkIsDestroyedWhileEveryContextStillExists) {
  for (auto [holder, owner] : {std::pair{0, 1}, std::pair{1, 0}}) {
    SCOPED_TRACE(testing::Message() << "work on " << holder << ", object of " << owner);
    auto owner_alive = std::make_shared<bool>(true);
    auto outlived_owner = std::make_shared<bool>(false);
    {
      Runtime rt(2);
      asio::make_service<Witness>(rt.At(owner), owner_alive);
      rt.Stop();  // the posted work stays pending until the runtime goes
      asio::post(rt.At(holder), [held = HoldsObjectOf(owner_alive, outlived_owner)] {});
    }
    EXPECT_FALSE(*owner_alive);
    EXPECT_FALSE(*outlived_owner);
  }
}

}  // namespace
}  // namespace tidedeck::runtime
