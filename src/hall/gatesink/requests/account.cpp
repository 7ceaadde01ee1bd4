// The account requests: deleting the account, and feedback, which is also served before login.
// Rows in the order of the profile table.

#include <string>
#include <utility>

#include "backend/transaction/account.h"
#include "hall/gatesink/kit.h"

namespace tidedeck::gatesink {

namespace asio = boost::asio;
using transaction::feedback_in;

namespace {

void SendDeleted(const user& u, const std::string& msg, bool deleted) { u.WriteMsg(msg, deleted ? "true" : "false"); }

// The sender's address is the connection's, whatever the request says.
asio::awaitable<transaction::feedback_out> Feedback(std::string ip, feedback_in in) {
  auto t = transaction::NewFeedback();
  t->In = std::move(in);
  t->In.IPAddress = std::move(ip);
  co_await t->DoAction();
  co_return t->Out;
}

constexpr BadData kFeedbackBad{
    .format = "feedback unmarshal data failed %v", .level = BadData::Level::kDebug, .no_reply = true};

}  // namespace

void RegisterAccount(Routes& r) {
  r.Exact("deleteAccount", Plain([](user& u) { return transaction::DeleteAccount(u.getUserId()); }, SendDeleted));
  r.Authless("feedback",
             Decoded<feedback_in>(
                 kFeedbackBad, [](user& u, feedback_in q) { return Feedback(u.GetIP(), std::move(q)); }, SendJson));
}

}  // namespace tidedeck::gatesink
