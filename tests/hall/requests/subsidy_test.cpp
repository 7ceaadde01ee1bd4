// The review-reward and subsidy requests against the fake core and money services; a granted
// subsidy's announcement is read back from the platform channel by a subscriber of a real Redis.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/micros/money/money.h"
#include "base/redis/redis.h"
#include "base/runtime/runtime.h"
#include "base/utils/task.h"
#include "hall/handler_table.h"
#include "hall/shared_redis.h"
#include "testkit/wait.h"

namespace tidedeck::gatesink {
namespace {

using handlertable::Resp;
using handlertable::Row;
namespace money = micros::money;

using handlertable::kEmptyData;

class SubsidyTable : public handlertable::HandlerTable {};

TEST_F(SubsidyTable, ReviewRewards) {
  Run({
      Row("reviewInfo", R"({"appName":"reef"})")
          .Core("ReviewGetInfo", R"({"UserId":101,"AppName":"reef"})", Resp(1, "info"))
          .Replies("info"),
      Row("reviewInfo", R"({"AppName":"reef"})")
          .Core("ReviewGetInfo", R"({"AppName":"reef"})", Resp(0, "no"))
          .Replies("no")
          .Logs("[D]user.reviewGetInfo failed {0 [] no}"),
      Row("reviewInfo", "")
          .NoCall("ReviewGetInfo")
          .Replies("reviewGetInfo unmarshal fail " + kEmptyData)
          .Logs("[E]reviewGetInfo unmarshal fail " + kEmptyData),
      Row("reviewGift", R"({"AppName":"reef"})")
          .Core("ReviewGift", R"({"UserId":101,"IpAddress":"127.0.0.1","AppName":"reef"})", Resp(1, "gift"))
          .Replies("gift"),
      Row("reviewGift", R"({"AppName":"reef"})")
          .CoreFails("ReviewGift", R"({"AppName":"reef"})")
          .Replies("")
          .Logs("[D]user.reviewGift failed {0 [] }"),
      Row("reviewGift", "")
          .NoCall("ReviewGift")
          .Replies("reviewGift unmarshal fail " + kEmptyData)
          .Logs("[E]reviewGift unmarshal fail " + kEmptyData),
  });
}

// Every message of the platform channel, as a subscriber of the program's Redis receives it.
class ChannelListener {
 public:
  ChannelListener() : pool_(redis::Options{.address = SharedRedis().Address()}) {
    auto inbox = inbox_;
    redis::ChannelHandler handler = [inbox](std::string text) -> boost::asio::awaitable<void> {
      std::lock_guard lk(inbox->mu);
      inbox->messages.push_back(std::move(text));
      co_return;
    };
    utils::Go(runtime::Default().Next().get_executor(), redis::Subscribe(std::move(handler), &pool_),
              "channel listener");
    EXPECT_TRUE(testkit::Eventually([] {
      const std::string reply = SharedRedis().Command({"PUBSUB", "NUMSUB", std::string(redis::kChannel)});
      return reply != std::string(redis::kChannel) + "\n0";
    }));
  }
  ~ChannelListener() {
    pool_.Close();
    testkit::Eventually([&] { return pool_.OpenCount() == 0; });
  }
  std::vector<std::string> Messages() const {
    std::lock_guard lk(inbox_->mu);
    return inbox_->messages;
  }

 private:
  struct Inbox {
    std::mutex mu;
    std::vector<std::string> messages;
  };
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  redis::Pool pool_;
};

money::Response_GetMoney Balance(std::int64_t gold) { return {.Success = true, .Gold = gold}; }

// The session's gold after a row.
auto Gold(std::int64_t gold) {
  return [gold](handlertable::HandlerTable& t) {
    auto info = t.Record();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetUserGold(), gold);
  };
}

void Subsidy(config::HallConfig& h) {
  h.SubsidyAmount = 3000;
  h.SubsidyTimes = 3;
  h.SubsidyCoolSeconds = std::vector<std::int64_t>{60, 300};
}

TEST_F(SubsidyTable, SubsidyRequests) {
  ChannelListener channel;
  const std::string kGranted = R"({"Message":"RefreshGold","Data":"","UserID":101,"IPAddress":""})";
  Run({
      // The information asks with the amount and count only.
      Row("subsidyGetInfo", "")
          .Hall(Subsidy)
          .Core("SubsidyGetInfo", R"({"UserId":101,"LowerAmount":3000,"MaxTimes":3,"CoolSeconds":null})",
                Resp(1, "left 3"))
          .Replies("left 3"),
      Row("subsidyGetInfo", "")
          .Core("SubsidyGetInfo", R"({"LowerAmount":0,"MaxTimes":0})", Resp(0, "off"))
          .Replies("off")
          .Logs("[D]user.subsidyGetInfo failed {0 [] off}"),
      // A grant: the settings as they stand, the announcement, and the session's gold read again.
      Row("subsidyGift", "")
          .Hall(Subsidy)
          .Core("SubsidyGift", R"({"UserId":101,"IpAddress":"","LowerAmount":3000,"MaxTimes":3,"CoolSeconds":[60,300]})",
                Resp(1, "granted"))
          .Rpc("money", "GetMoney", R"({"UserId":101})", Balance(4000))
          .Replies("granted")
          .Then(Gold(4000)),
      // Refused and failed grants: no announcement, no read, the session's gold as it was.
      Row("subsidyGift", "")
          .Hall(Subsidy)
          .Core("SubsidyGift", R"({"LowerAmount":3000})", Resp(2, "cooling down"))
          .NoRpc("money", "GetMoney")
          .Replies("cooling down")
          .Logs("[D]user.subsidyGift failed {2 [] cooling down}")
          .Then(Gold(4000)),
      Row("subsidyGift", "")
          .CoreFails("SubsidyGift", R"({"LowerAmount":0,"MaxTimes":0,"CoolSeconds":null})")
          .NoRpc("money", "GetMoney")
          .Replies("")
          .Logs("[D]user.subsidyGift failed {0 [] }")
          .Then(Gold(4000)),
      // A grant whose gold read fails: announced, and the session keeps the gold it had.
      Row("subsidyGift", "")
          .Hall([](config::HallConfig& h) { h.SubsidyCoolSeconds = std::vector<std::int64_t>{}; })
          .Core("SubsidyGift", R"({"CoolSeconds":[]})", Resp(1, "granted again"))
          .RpcDrops("money", "GetMoney", R"({"UserId":101})")
          .Replies("granted again")
          .Then(Gold(4000)),
      // The chip subsidy sends the amount and the address, announces nothing and reads nothing.
      Row("subsidyGiftChip", "")
          .Hall(Subsidy)
          .Core("SubsidyGiftChip", R"({"UserId":101,"IpAddress":"127.0.0.1","LowerAmount":3000,"MaxTimes":0,"CoolSeconds":null})",
                Resp(1, "chips"))
          .NoRpc("money", "GetMoney")
          .Replies("chips"),
      Row("subsidyGiftChip", "")
          .Core("SubsidyGiftChip", R"({"LowerAmount":0})", Resp(3, "no"))
          .Replies("no")
          .Logs("[D]user.subsidyGiftChip failed {3 [] no}"),
  });
  // One announcement per grant. A marker sent after both arrived comes next: nothing else was
  // published by the rows.
  ASSERT_TRUE(testkit::Eventually([&] { return channel.Messages().size() >= 2; }));
  SharedRedis().Command({"PUBLISH", std::string(redis::kChannel), "end"});
  ASSERT_TRUE(testkit::Eventually([&] { return channel.Messages().size() >= 3; }));
  EXPECT_EQ(channel.Messages(), (std::vector<std::string>{kGranted, kGranted, "end"}));
}

}  // namespace
}  // namespace tidedeck::gatesink
