// The private-room and ladder services of the local platform: one demo room per player that
// creates one, a room list, the room a player sat down in as the player's playing room, and a
// fixed ladder standing.

#include <map>
#include <mutex>

#include "backend/micros/ladderservice/ladderservice.h"
#include "backend/micros/privateroom/privateroom.h"
#include "base/codec/json.h"
#include "base/utils/gofmt.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace room = micros::privateroom;
namespace ladder = micros::ladderservice;

// The rooms made on the run command, by number.
struct Rooms {
  // Guards the three members below. It is not recursive and List locks it itself, so a handler
  // that calls List must not hold it.
  std::mutex mu;
  // Starts one above the demo room's 100000; emplace keeps an existing entry, so a number handed
  // out twice would lose the newer room.
  std::int64_t next = 100001;
  std::map<std::int64_t, room::Request> rooms;
  std::map<std::int64_t, std::int64_t> playing;  // the room a player sat down in last, by player

  // The rooms of one game (0: every game), or those of one owner.
  std::string List(std::int64_t game_id, std::int64_t owner = 0) {
    std::lock_guard lk(mu);
    std::string out = "[";
    for (const auto& [no, r] : rooms) {
      // A zero filter is off, so an owner of 0 lists the rooms of all owners.
      if ((game_id && r.GameId != game_id) || (owner && r.UserId != owner)) continue;
      // The opening bracket is one character, so a longer text means a room is already written and
      // a comma is due.
      if (out.size() > 1) out += ",";
      // The rule name comes from the caller, so Marshal quotes and escapes it; the other fields
      // are plain numbers.
      out += gofmt::Sprintf(R"({"RoomNo":%d,"GameId":%d,"RuleName":%s,"Owner":%d,"UserCount":%d,"Fee":%d})", no,
                            r.GameId, codec::json::Marshal(r.RuleName), r.UserId, r.UserCount, r.Fee);
    }
    return out + "]";
  }
};

}  // namespace

void ServePrivateRooms(Backends& b) {
  auto& h = b.harness;
  // The handlers run after this function has returned; each one that needs the rooms captures this
  // pointer by value and so keeps them alive.
  auto rooms = std::make_shared<Rooms>();
  {
    room::Request demo;
    demo.GameId = 5;
    demo.RuleName = "demo";
    demo.UserId = 10002;
    demo.UserCount = 4;
    demo.Fee = 100;
    // No lock is needed yet, since no handler that shares the rooms is registered.
    rooms->rooms.emplace(100000, demo);
  }
  const std::string svc = room::kService;
  h.Register(svc);
  using Q = room::Request;
  using P = room::Response;
  On<Q, P>(h, svc, "CreatePrivateRoomByUser", [rooms](const Q& q, P& p) {
    std::lock_guard lk(rooms->mu);
    p.RoomNo = rooms->next++;
    // The request is kept as sent, so the room's number is the map key and not the stored RoomNo.
    rooms->rooms.emplace(p.RoomNo, q);
    p.ErrorMsg = "ok";
    return Error();
  });
  // Sitting down makes the room the player's playing room until the player leaves it.
  On<Q, P>(h, svc, "UserRequestSit", [rooms](const Q& q, P& p) {
    std::lock_guard lk(rooms->mu);
    // An unknown room is reported in Data with an empty Error, and the player's earlier playing
    // room stays.
    if (!rooms->rooms.count(q.RoomNo)) {
      p.Data = "room not found";
      return Error();
    }
    rooms->playing[q.UserId] = q.RoomNo;
    // The chair is only echoed, not stored; a negative one, such as -1, is answered as 0.
    p.Data = gofmt::Sprintf(R"({"RoomNo":%d,"ChairId":%d})", q.RoomNo, q.ChairId < 0 ? 0 : q.ChairId);
    return Error();
  });
  On<Q, P>(h, svc, "UserLeave", [rooms](const Q& q, P& p) {
    std::lock_guard lk(rooms->mu);
    auto it = rooms->playing.find(q.UserId);
    // The room must match: a player sitting in 100001 who leaves 100000 gets false and stays
    // seated.
    p.Success = it != rooms->playing.end() && it->second == q.RoomNo;
    if (p.Success) rooms->playing.erase(it);
    return Error();
  });
  On<Q, P>(h, svc, "GetPlayingRoomNo", [rooms](const Q& q, P& p) {
    std::lock_guard lk(rooms->mu);
    auto it = rooms->playing.find(q.UserId);
    // 0 means no playing room, which is unambiguous because room numbers start at 100000.
    p.Data = std::to_string(it == rooms->playing.end() ? 0 : it->second);
    return Error();
  });
  // The comma expression fills Data first and then returns the empty Error.
  On<Q, P>(h, svc, "GetUserRooms", [rooms](const Q& q, P& p) { return p.Data = rooms->List(0, q.UserId), Error(); });
  On<Q, P>(h, svc, "GetPrivateRoomsByGameId", [rooms](const Q& q, P& p) { return p.Data = rooms->List(q.GameId), Error(); });
  On<Q, P>(h, svc, "GetPrivateRoomInfo", [rooms](const Q& q, P& p) {
    std::lock_guard lk(rooms->mu);
    auto it = rooms->rooms.find(q.RoomNo);
    // For an unknown room Data is left untouched and no error is raised.
    if (it != rooms->rooms.end())
      p.Data = gofmt::Sprintf(R"({"RoomNo":%d,"GameId":%d,"Owner":%d})", it->first, it->second.GameId, it->second.UserId);
    return Error();
  });
  On<Q, P>(h, svc, "GetPrivateRoomRules", [](const Q& q, P& p) {
    return p.Data = gofmt::Sprintf(R"([{"GameId":%d,"RuleName":"demo","Targets":[1,3,5]}])", q.GameId), Error();
  });
  On<Q, P>(h, svc, "GetHistory", [](const Q&, P& p) { return p.Data = "[]", Error(); });
  On<Q, P>(h, svc, "GetCallList", [](const Q&, P& p) { return p.Data = "[]", Error(); });
  for (const char* m : {"UserSubscribeRoomStatus", "UserDesubscribeRoomStatus", "PrivateRoomCall"})
    On<Q, P>(h, svc, m, [](const Q&, P& p) { return p.Success = true, Error(); });

  const std::string lsvc = ladder::kService;
  h.Register(lsvc);
  using LQ = ladder::Request;
  using LP = ladder::Response;
  On<LQ, LP>(h, lsvc, "GetLadderRoomList", [](const LQ&, LP& p) { return p.Data = R"([{"GameId":5,"Name":"demo ladder"}])", Error(); });
  On<LQ, LP>(h, lsvc, "GetSystemLadderInfo", [](const LQ&, LP& p) { return p.Data = R"({"Season":1})", Error(); });
  // These figures recur in the fixed answers below (points 1200, wins 12, current streak 2), so
  // change them together.
  On<LQ, LP>(h, lsvc, "GetUserLadderInfo", [](const LQ&, LP& p) {
    // UL has to be emplaced before the writes through it.
    p.UL.emplace();
    p.UL->Point = 1200;
    p.UL->WinCount = 12;
    p.UL->LoseCount = 7;
    p.UL->CurConWin = 2;
    return Error();
  });
  On<LQ, LP>(h, lsvc, "GetUserConsecutiveWinCount", [](const LQ&, LP& p) { return p.Value = 2, Error(); });
  On<LQ, LP>(h, lsvc, "UseConsecutiveCard", [](const LQ&, LP& p) { return p.Success = true, Error(); });
  On<LQ, LP>(h, lsvc, "GetUserSettlementRecord", [](const LQ&, LP& p) {
    p.Settlement.TotalPoint = 1200;
    p.Settlement.WinNumber = 12;
    return Error();
  });
  On<LQ, LP>(h, lsvc, "GetUserHistoricalRecord", [](const LQ&, LP& p) {
    p.Settlement.Records.emplace();
    return Error();
  });
}

}  // namespace tidedeck::devplatform
