#pragma once
// Client request records of the friend requests. JSON keys are the field names, read without
// regard to case. The acting player is always the session's own: no record carries it.

#include <cstdint>
#include <string>

#include "base/codec/record.h"

namespace tidedeck::protocol {

struct Friend_req {
  std::int64_t TargetUserID = 0;
  std::string TargetNickName;
};
BOOST_DESCRIBE_STRUCT(Friend_req, (), (TargetUserID, TargetNickName))

struct Friend_HandleApply_req {
  std::int64_t TargetUserID = 0;
  std::int64_t Apply = 0;
};
BOOST_DESCRIBE_STRUCT(Friend_HandleApply_req, (), (TargetUserID, Apply))

struct FriendRoomInvite_req {
  std::int64_t ToUserId = 0;
  std::int64_t RoomNo = 0;
};
BOOST_DESCRIBE_STRUCT(FriendRoomInvite_req, (), (ToUserId, RoomNo))

struct FriendBlack_req {
  std::int64_t ToUserId = 0;
  std::int64_t PageIndex = 0;
  std::int64_t PageSize = 0;
};
BOOST_DESCRIBE_STRUCT(FriendBlack_req, (), (ToUserId, PageIndex, PageSize))

}  // namespace tidedeck::protocol
