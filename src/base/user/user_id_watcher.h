#pragma once
// The hook through which the gate keeps its sessions indexed by user id.

#include <cstdint>

namespace tidedeck::user {

class UserInfo;

// Keeps an index of records by user id. It is told after a record's user id was written (with
// the record's lock released, so it may read the record) and when a record goes away.
class UserIdWatcher {
 public:
  virtual ~UserIdWatcher() = default;
  // The record's user id may have changed; its current value is record.GetUserId().
  virtual void UserIdChanged(const UserInfo& record) = 0;
  // The record of the index is being destroyed.
  virtual void UserRecordGone(std::int32_t userIndex) = 0;
};

}  // namespace tidedeck::user
