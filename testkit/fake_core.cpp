/*
 * Serves a set of named core commands on the harness's RPC host with answers a test chooses. One
 * handler per command passes the request to the shared State, which decodes the body, records the
 * call, picks an answer and encodes the reply in the request's own serialization type. The test's
 * thread sets answers and reads calls while the host's workers serve, so both sides go through the
 * State's mutex. Answers should be set before the code under test makes its call, because a call
 * takes whatever is in place when it arrives.
 */
#include "testkit/fake_core.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "backend/coreservice/records.h"
#include "backend/rpc/body.h"

namespace tidedeck::testkit {

namespace asio = boost::asio;
using coreservice::Response;

namespace {

// Wraps a result that is already computed in the awaitable the host expects. The parameter is
// taken by value so that the coroutine frame owns it.
asio::awaitable<rpc::ServerResult> Ready(rpc::ServerResult r) { co_return r; }

}  // namespace

// Shared by the FakeCore and its registered handlers through shared_ptr; mu guards all the data
// fields.
struct FakeCore::State {
  struct Failure {
    std::string text;  // empty: drop the connection
  };
  using Scripted = std::variant<Response, Failure>;

  mutable std::mutex mu;
  std::vector<Call> calls;
  // The front of each queue is the next answer. A used-up queue stays in the map empty, so finding
  // the key does not mean that an answer is left.
  std::map<std::string, std::deque<Scripted>, std::less<>> scripts;
  std::map<std::string, Answerer, std::less<>> answers;
  Response fallback{.RetCode = 1};
  bool recording = true;

  // Records the call and picks its answer; runs on the host's workers.
  rpc::ServerResult Serve(const std::string& method, const rpc::Message& m) {
    const auto type = m.header.GetSerializeType();
    coreservice::Request req;
    // A body that does not decode is answered with the error before anything is recorded, so it
    // uses up no scripted answer and does not show in Calls.
    if (Error err = rpc::DecodeBody(type, m.payload, req)) return {err, {}, false};
    Call call{method, req.Msg, req.Data};
    std::optional<Scripted> scripted;
    Answerer answer;
    Response reply_default;
    {
      // Recording and picking share one lock, so concurrent calls of a command take scripted
      // answers in the order in which they are recorded, and no answer is handed out twice.
      std::lock_guard lk(mu);
      if (recording) calls.push_back(call);
      if (auto it = scripts.find(method); it != scripts.end() && !it->second.empty()) {
        scripted = std::move(it->second.front());
        it->second.pop_front();
      } else if (auto a = answers.find(method); a != answers.end()) {
        // Copied so that it can run after the lock is released. An answerer may then call back
        // into the FakeCore, which would deadlock on this non-recursive mutex if it were still
        // held.
        answer = a->second;
      }
      reply_default = fallback;
    }
    coreservice::Reply reply;
    if (scripted && std::holds_alternative<Failure>(*scripted)) {
      const auto& f = std::get<Failure>(*scripted);
      // An empty text marks a dropped connection, so Fail with an empty text has the same effect
      // as DropConnection.
      if (f.text.empty()) return {{}, {}, true};
      return {Error(f.text), {}, false};
    }
    // The built-in ParseKeyword answer is tested before the default, so SetDefault does not change
    // that command, while Script and Answer do.
    if (scripted)
      reply.Resp = std::get<Response>(*scripted);
    else if (answer)
      reply.Resp = answer(call);
    else if (method == "ParseKeyword")
      reply.Resp = ParseKeywordDefault(call);
    else
      reply.Resp = reply_default;
    rpc::ServerResult out;
    if (Error err = rpc::EncodeBody(type, reply, out.payload)) out.error = err;
    return out;
  }

  // The filter lets every text through.
  static Response ParseKeywordDefault(const Call& call) {
    // The request doubles as the reply's data: for In "hello" the JSON sent back has Out "hello"
    // too, with the other fields as they came.
    auto req = call.Decode<coreservice::KeyWord_req>();
    req.Out = req.In;
    return Response{.RetCode = 1, .Data = codec::json::Marshal(req)};
  }
};

FakeCore::FakeCore(ServiceHarness& harness) : state_(std::make_shared<State>()) {
  harness.Register(coreservice::kService);
  for (const auto& name : Commands()) {
    // Handlers hold the state, so a call still in flight outlives this object safely.
    harness.Host().Handle(coreservice::kService, name, [state = state_, name](const rpc::Message& m) {
      return Ready(state->Serve(name, m));
    });
  }
}

FakeCore::~FakeCore() = default;

const std::vector<std::string>& FakeCore::Commands() {
  // The constructor registers handlers from this list alone: an answer set for a name that is not
  // here is stored, but no handler looks it up. The list is built once, on first use, and the
  // returned reference stays valid.
  static const std::vector<std::string> names = {
      // Player presence, agents.
      "OnUserEnter", "OnUserExit", "AgentApply", "AgentBind", "AgentInfo", "AgentMembers", "AgentStat",
      "AgentCommissionLog", "AgentCommissionToAmount", "AgentGetGroup", "AgentUpdateGroup",
      // Awards, battle pass, bets, broadcast, card.
      "SendAward", "GetUserBattlePass", "UserAwardBattlePass", "BetList", "GameHistory", "GetGameCount",
      "SendGameWinBroadcast", "UseRechargeCard",
      // Chat.
      "SendChatMsg", "GetChatMsg", "SendChannelChat", "GetChannelChat", "GetChannelInfo", "ClearChannelHistory",
      // Coupon tasks, exchange.
      "GetUserCouponTask", "AwardCouponTask", "UpdateCouponTaskTmpLimit", "GetExchangeList", "UserExchange",
      "GetExchangeHistory",
      // Friends.
      "GetSearchUserinfo", "GetSearchUserList", "GetFriendList", "FriendVerifyList", "FriendApply", "DelFriend",
      "FriendHandleApply", "FriendGiveGift", "FriendGetGift", "FriendSetUserStatus", "FriendRoomInvite",
      "FriendGetRoomInviteList", "FriendRoomInviteInvalid", "GetMaxFriendCount", "FriendGetPotentialList",
      "FriendGetBlackList", "FriendAddBlack", "FriendDelBlack",
      // Gift packs, chip wheel, jackpot, keyword.
      "GetBuyableGiftPacks", "GetUserGrowthTerms", "UserAwardTerm", "ChipWheel", "GetChipWheelHistory",
      "GetJackpotAmount", "ModifyJackpot", "ParseKeyword",
      // Monthly cards, new-player gifts, prize wheel, purchase.
      "MonthlyCardSysInfo", "MonthlyCardUserInfo", "MonthlyCardGift", "WeekCardGift", "GetNewUserGiftInfo",
      "ReceiveNewUserGift", "GetNewYearGiftInfo", "ReceiveNewYearGift", "DoWheel", "GetWheelTimes", "PurchaseInfo",
      "PurchaseBet",
      // Ranks, red points, reviews.
      "GetRankList", "RankHistoryList", "RankAward", "CheckRedPoint", "ReviewGetInfo", "ReviewGift",
      // Shop.
      "GetShopListByUserId", "Recharge", "Exchange", "ExchangeInBulk", "SendFirstChargeItem",
      // Sign-in wheel, slot score, spread.
      "GetSigninWheelInfo", "DoSigninWheel", "AddSlotScore", "GetSlotScore", "SlotScoreExchange",
      "GetSlotScoreExchangeHistory", "SpreadApply", "SpreadMembers", "SpreadGift",
      // Subsidy, teachers, tracking, wins, videos, vitality.
      "SubsidyGetInfo", "SubsidyGift", "SubsidyGiftChip", "GiftReturnAward", "TeacherRegister", "TeacherInfo",
      "BindTeacher", "Students", "TeacherProfitList", "TrackRecord", "AddUserWinScore", "GetUserWinScore",
      "GetGameSettleVideoList", "AwardGameSettleVideo", "GetUserVitalityInfo",
      // Without arguments.
      "AgentConfigs", "AnnounceList", "GetBattlePassPacks", "GetChipWheelConfig", "GetGiftPacks",
      "GetGrowthGiftPacks", "GetWheelPrizes", "GetPrizeRecord", "GetRankAwardList", "GetSigninWheelHistory",
      "GetSlotScoreExchangeList"};
  return names;
}

// Becomes an answerer that returns a copy of the same response each time, so both kinds of
// standing answer share one map and the later one replaces the earlier.
void FakeCore::Answer(const std::string& msg, Response resp) {
  Answer(msg, [resp = std::move(resp)](const Call&) { return resp; });
}

// An empty fn counts as no standing answer, because Serve tests it before calling and goes on to
// the defaults.
void FakeCore::Answer(const std::string& msg, Answerer fn) {
  std::lock_guard lk(state_->mu);
  state_->answers[msg] = std::move(fn);
}

// Adds to the queue that Fail and DropConnection also use, so they play in the order they were
// set: Script(m, a, 2) then Fail(m) gives a, a, a failure, and then the standing answer. With
// times 0 or less nothing is queued.
void FakeCore::Script(const std::string& msg, Response resp, int times) {
  std::lock_guard lk(state_->mu);
  for (int i = 0; i < times; ++i) state_->scripts[msg].push_back(resp);
}

void FakeCore::Fail(const std::string& msg, int times, std::string text) {
  std::lock_guard lk(state_->mu);
  for (int i = 0; i < times; ++i) state_->scripts[msg].push_back(State::Failure{text});
}

void FakeCore::DropConnection(const std::string& msg, int times) {
  std::lock_guard lk(state_->mu);
  for (int i = 0; i < times; ++i) state_->scripts[msg].push_back(State::Failure{});
}

void FakeCore::SetDefault(Response resp) {
  std::lock_guard lk(state_->mu);
  state_->fallback = std::move(resp);
}

std::vector<FakeCore::Call> FakeCore::Calls() const {
  std::lock_guard lk(state_->mu);
  return state_->calls;
}

std::vector<FakeCore::Call> FakeCore::Calls(std::string_view msg) const {
  std::lock_guard lk(state_->mu);
  std::vector<Call> out;
  for (const auto& c : state_->calls)
    if (c.method == msg) out.push_back(c);
  return out;
}

// Only the record is emptied; scripted and standing answers stay in force.
void FakeCore::ClearCalls() {
  std::lock_guard lk(state_->mu);
  state_->calls.clear();
}

// Calls recorded earlier are kept. While off, new calls do not count towards WaitForCalls.
void FakeCore::SetRecording(bool on) {
  std::lock_guard lk(state_->mu);
  state_->recording = on;
}

// Counts everything recorded since the start or the last ClearCalls, not just calls made during
// the wait. The count is checked before the clock, so a zero timeout still looks once. The lock is
// held only inside Calls, which lets the workers record during the sleep.
bool FakeCore::WaitForCalls(std::string_view msg, std::size_t n, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Calls(msg).size() < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tidedeck::testkit
