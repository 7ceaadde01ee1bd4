#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hall/gatesink/dispatch.h"

namespace tidedeck::gatesink {
namespace {

boost::asio::awaitable<void> Nothing(user&, std::string, std::string) { co_return; }

// A table with a receiver for every fragment of both chains.
Routes FullChains() {
  Routes r;
  for (const auto& f : Routes::FirstChain()) r.Receiver(std::string(f.text), Nothing);
  for (const auto& f : Routes::SecondChain()) r.Receiver(std::string(f.text), Nothing);
  return r;
}

std::string FirstOf(const Routes& r, const std::string& name) {
  const auto* e = r.FindFirst(name).entry;
  return e ? e->key : "";
}
std::string SecondOf(const Routes& r, const std::string& name) {
  const auto* e = r.FindSecond(name).entry;
  return e ? e->key : "";
}

TEST(DispatchTest, HallTableReachesEveryHandler) {
  const Routes& r = HallRoutes();
  EXPECT_EQ(r.SelfCheck(), std::vector<std::string>{});
  for (const char* name :
       {"bankIn", "bankOut", "bankQuery", "getExchangeRateList", "getSlotConfig", "writeSlotConfig", "getSlotConfigList"}) {
    const auto* e = r.FindExact(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->key, name);
    EXPECT_EQ(r.FindAuthless(name), nullptr) << name;
  }
  // Exact names match whole names only.
  EXPECT_EQ(r.FindExact("bankin"), nullptr);
  EXPECT_EQ(r.FindExact("bankInX"), nullptr);
  EXPECT_EQ(r.FindExact("noSuchRequest"), nullptr);
  EXPECT_FALSE(r.FindFirst("noSuchRequest").matched);
  EXPECT_FALSE(r.FindSecond("noSuchRequest").matched);
}

TEST(DispatchTest, ChainsInOrder) {
  const Routes r = FullChains();
  EXPECT_EQ(r.SelfCheck(), std::vector<std::string>{});
  struct Case {
    const char* name;
    const char* first;   // receiver of the first chain, "" for none
    const char* second;  // receiver of the second chain, "" for none
  };
  const Case cases[] = {
      {"agentBind", "agent", ""},
      {"getagentSlotsService", "agent", ""},           // the earlier fragment wins
      {"SlotsServiceGetInfo", "SlotsService", ""},
      {"rankHistoryList", "rankHistoryList", ""},
      {"getRankAwardList", "getRankAwardList", ""},
      {"xgetUserItemsy", "getUserItems", ""},
      {"announceList", "announceList", ""},
      {"getUserBadgeList", "", "Badge"},                // passes the first chain
      {"NewVipBadge", "", "NewVip"},
      {"guess", "", "guess"},
      {"guessBet", "", "guess"},
      {"myguess", "", ""},                              // "guess" must lead the name
      {"getHighlyProfitableInfo", "", "HighlyProfitable"},
      {"Agent", "", ""},                                // fragments are case-sensitive
      {"unlisted", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstOf(r, c.name), c.first) << c.name;
    EXPECT_EQ(SecondOf(r, c.name), c.second) << c.name;
  }
}

TEST(DispatchTest, FragmentWithoutReceiverEndsTheSearch) {
  Routes r;
  r.Receiver("announceList", Nothing);
  // "agent" has no receiver yet: the name stops at it, unrouted.
  EXPECT_TRUE(r.FindFirst("agentannounceList").matched);
  EXPECT_EQ(r.FindFirst("agentannounceList").entry, nullptr);
  EXPECT_EQ(FirstOf(r, "xannounceList"), "announceList");
}

TEST(DispatchTest, SelfCheckFindsFaults) {
  Routes r;
  r.Exact("bankIn", Nothing);
  r.Exact("bankIn", Nothing);
  r.Authless("feedback", Nothing);
  r.Exact("feedback", Nothing);
  r.Receiver("noChainHasThis", Nothing);
  r.Receiver("agent", Nothing);
  r.Exact("agent", Nothing);  // hides the fragment's receiver from its own name
  const auto faults = r.SelfCheck();
  auto has = [&](const std::string& text) {
    for (const auto& f : faults)
      if (f.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has(R"(name "bankIn" registered twice)"));
  EXPECT_TRUE(has(R"("feedback" is served both with and without login)"));
  EXPECT_TRUE(has(R"(fragment "noChainHasThis" is in no chain)"));
  EXPECT_TRUE(has(R"("agent" does not reach its handler)"));
  EXPECT_EQ(faults.size(), 4u) << ::testing::PrintToString(faults);
}

// The names of a sub-table must reach it: not taken by an exact name or an earlier fragment,
// holding the fragment, and listed once.
TEST(DispatchTest, SelfCheckWalksSubTables) {
  Routes r;
  r.Exact("agentInfo", Nothing);
  r.Receiver("SlotsService", SubTable("unhandled %s", {{"getSlotsServiceConfig", Nothing}, {"agentSlotsService", Nothing}}));
  r.Receiver("agent", SubTable(nullptr, {{"agentBind", Nothing}, {"agentInfo", Nothing}, {"agentBind", Nothing},
                                         {"bindTeacher", Nothing}}));
  const auto faults = r.SelfCheck();
  auto has = [&](const std::string& text) {
    for (const auto& f : faults)
      if (f.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has(R"("agentSlotsService" does not reach its handler (the first chain gives "agent"))"));
  EXPECT_TRUE(has(R"("agentInfo" does not reach its handler (the first chain gives "agentInfo"))"));
  EXPECT_TRUE(has(R"("agentBind" registered twice in "agent")"));
  EXPECT_TRUE(has(R"("bindTeacher" does not reach its handler (the first chain gives "nothing"))"));
  EXPECT_EQ(faults.size(), 4u) << ::testing::PrintToString(faults);
}

}  // namespace
}  // namespace tidedeck::gatesink
