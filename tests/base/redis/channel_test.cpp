/*
 * Pins the public fields of Channel_msg, first by name, order and default value through
 * Boost.Describe, then as JSON text in both directions. Renaming or reordering a field breaks both
 * tests.
 */
#include "base/redis/channel.h"

#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <string>
#include <vector>

namespace tidedeck::redis {
namespace {

TEST(ChannelMsgTest, DescribesTheFourTopLevelFieldsInOrder) {
  namespace d = boost::describe;
  std::vector<std::string> names;
  // Bases are walked before the struct's own members, so inherited fields would come first in
  // names.
  boost::mp11::mp_for_each<d::describe_bases<Channel_msg, d::mod_public>>([&](auto base) {
    using B = typename decltype(base)::type;
    boost::mp11::mp_for_each<d::describe_members<B, d::mod_public>>([&](auto m) { names.push_back(m.name); });
  });
  boost::mp11::mp_for_each<d::describe_members<Channel_msg, d::mod_public>>([&](auto m) { names.push_back(m.name); });
  EXPECT_EQ(names, (std::vector<std::string>{"Message", "Data", "UserID", "IPAddress"}));

  Channel_msg m;
  EXPECT_EQ(m.UserID, 0);
  EXPECT_TRUE(m.Message.empty() && m.Data.empty() && m.IPAddress.empty());
}

}  // namespace
}  // namespace tidedeck::redis

#include "base/codec/json.h"

namespace tidedeck::redis {
namespace {

TEST(ChannelMsgTest, JsonKeysAtTheTopLevel) {
  Channel_msg m;
  m.Message = "RefreshGold";
  m.UserID = 42;
  EXPECT_EQ(codec::json::Marshal(m), R"({"Message":"RefreshGold","Data":"","UserID":42,"IPAddress":""})");

  Channel_msg in;
  // A false result means success. The keys "message" and "userid" differ in case from the fields
  // yet must fill them, and IPAddress may be absent.
  ASSERT_FALSE(codec::json::Unmarshal(R"({"message":"RefreshRedisConfig","Data":"x","userid":7})", in));
  EXPECT_EQ(in.Message, "RefreshRedisConfig");
  EXPECT_EQ(in.Data, "x");
  EXPECT_EQ(in.UserID, 7);
  EXPECT_TRUE(codec::json::Unmarshal("not json", in));
}

}  // namespace
}  // namespace tidedeck::redis
