/*
 * Handles request Data that cannot be read, parses decimal numbers, escapes JSON text and decides
 * who may reach a handler. A reader that fails to decode or parse goes through ReplyBadData and
 * stops before the back-end call. A Guard is asked once reading has succeeded, while AdminOnly
 * tests the user before the wrapped handler sees the Data. Settings are fetched at each test, so
 * nothing is cached here between requests.
 */
#include "hall/gatesink/kit.h"

#include <algorithm>
#include <limits>

#include "base/log/log.h"
#include "gate/config/server.h"

namespace tidedeck::gatesink {

std::string BadDataText(const BadData& bad, const user& u, const std::string& data, const Error& err) {
  if (!bad.format) return "";
  switch (bad.fill) {
    case BadData::Fill::kData:
      return gofmt::Sprintf(bad.format, data);
    case BadData::Fill::kError:
      return gofmt::Sprintf(bad.format, err.Message());
    case BadData::Fill::kUserIdData:
      return gofmt::Sprintf(bad.format, u.getUserId(), data);
    case BadData::Fill::kErrorData:
      return gofmt::Sprintf(bad.format, err.Message(), data);
  }
  // Each named fill returned above, so only a value outside the enum gets here.
  return "";
}

void ReplyBadData(const user& u, const std::string& msg, const BadData& bad, const std::string& data,
                  const Error& err) {
  // This text is for the reply; the logged line is built apart from it below. Without a format it
  // is empty, and it is sent only if bad.reply is null.
  std::string text = BadDataText(bad, u, data, err);
  if (bad.format) {
    // The line may hold the request's Data: never its secrets, and no more of it than a line
    // carries. The decoder's error may quote the Data too.
    std::string line = BadDataText(bad, u, LoggedData(data), Error(log::Bounded(err.Message())));
    switch (bad.level) {
      case BadData::Level::kRelease:
        log::Release("%v", line);
        break;
      case BadData::Level::kError:
        log::Error("%v", line);
        break;
      case BadData::Level::kDebug:
        log::Debug("%v", line);
        break;
    }
  }
  // Tested after the logging, so a request without a reply still leaves its line, and no_reply
  // wins over a set reply.
  if (bad.no_reply) return;
  u.WriteMsg(msg, bad.reply ? std::string(bad.reply) : std::move(text));
}

std::optional<std::int64_t> ParseDecimal(std::string_view text, Error* err) {
  auto fail = [&](const char* why) -> std::optional<std::int64_t> {
    if (err) *err = Error(gofmt::Sprintf("strconv.Atoi: parsing %q: %v", std::string(text), why));
    return std::nullopt;
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid syntax");
  // Accumulated as a negative number, so that the lowest value fits.
  std::int64_t n = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    const int d = c - '0';
    // Tests before multiplying, since signed overflow is undefined. With n at -922337203685477580,
    // digit 8 gives the limit -922337203685477580 and passes, reaching the lowest value; digit 9
    // gives -922337203685477579, so n is below it and overflow is set.
    if (n < (std::numeric_limits<std::int64_t>::min() + d) / 10) overflow = true;
    if (!overflow) n = n * 10 - d;
  }
  // "9223372036854775808" fits n as a negative, but negating it would overflow, so it is refused;
  // with a minus sign the same digits are valid.
  if (overflow || (!negative && n == std::numeric_limits<std::int64_t>::min())) return fail("value out of range");
  return negative ? n : -n;
}

std::string JsonEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += gofmt::Sprintf("\\u%04x", static_cast<int>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  return out;
}

Guard NotForGuests(std::int64_t config::HallConfig::*setting) {
  // The setting is read per request, not when the row is built, and isGuest is asked only while it
  // is above 0.
  return Guard{[setting](const user& u) { return config::GetHallConfig().get()->*setting > 0 && u.isGuest(); },
               "not for guest users"};
}

bool IsSlotConfigAdmin(std::int64_t userId) {
  auto server = config::GetServer();
  const auto& admins = server->SlotConfigAdmins;
  return std::find(admins.begin(), admins.end(), userId) != admins.end();
}

namespace {

// h, msg and data are taken by value so that they live in the coroutine frame across the co_await.
boost::asio::awaitable<void> RunAdminOnly(Handler h, user& u, std::string msg, std::string data) {
  const std::int64_t userId = u.getUserId();
  if (!IsSlotConfigAdmin(userId)) {
    log::Release("%v refused: user %d is not in SlotConfigAdmins", log::Bounded(msg), userId);
    u.WriteMsg(std::move(msg), "invalid argument");
    co_return;
  }
  co_await h(u, std::move(msg), std::move(data));
}

}  // namespace

Handler AdminOnly(Handler h) {
  return [h = std::move(h)](user& u, std::string msg, std::string data) {
    // h is copied, not moved, because the same handler serves later requests.
    return RunAdminOnly(h, u, std::move(msg), std::move(data));
  };
}

void SendData::operator()(const user& u, const std::string& msg, const coreservice::Response& resp) const {
  if (resp.RetCode != 1 && failed_line) log::Debug(failed_line, resp);
  u.WriteMsg(msg, resp.Data);
}

}  // namespace tidedeck::gatesink
