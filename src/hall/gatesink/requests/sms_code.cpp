#include "hall/gatesink/requests/sms_code.h"

#include <mutex>
#include <random>
#include <utility>

#include "base/log/log.h"
#include "base/redis/redis.h"
#include "base/utils/gofmt.h"
#include "gate/config/hall.h"

namespace tidedeck::gatesink::sms {

namespace {

std::mutex draw_mu;
std::function<std::string()> draw_override;

// Six digits, each uniform over 0-9, from the operating system's random source: a code must
// not be guessable from other draws of the process (the slot games' source is seeded from the
// clock and its results are visible to players).
std::string DrawDigits() {
  {
    std::lock_guard lk(draw_mu);
    if (draw_override) return draw_override();
  }
  thread_local std::random_device device;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string code(6, '0');
  for (char& c : code) c = static_cast<char>('0' + digit(device));
  return code;
}

}  // namespace

std::string NormalizeTel(std::string_view tel) {
  std::string out;
  out.reserve(tel.size());
  for (char c : tel)
    if (c != ' ') out += c;
  if (auto at = out.find("00620"); at != std::string::npos) out.replace(at, 5, "0062");
  return out;
}

std::string CodeKey(std::string_view tel, std::int64_t codeType) {
  return gofmt::Sprintf("smsCode:%s:%d", tel, codeType);
}

boost::asio::awaitable<std::string> PendingCode(std::string tel, std::int64_t codeType) {
  auto [code, ok] = co_await redis::String_Get(CodeKey(tel, codeType));
  if (code.empty()) log::Debug("get SmsCode redis failed");
  co_return code;
}

std::string MakeCode(std::string_view testCode) {
  std::string code = DrawDigits();
  if (code == testCode) code[0] = '\0';
  return code;
}

void SetCodeDraw(std::function<std::string()> draw) {
  std::lock_guard lk(draw_mu);
  draw_override = std::move(draw);
}

boost::asio::awaitable<bool> CheckCode(std::string tel, std::string code, std::int64_t codeType) {
  if (tel.empty() || code.empty()) {
    // The code itself stays out of the line.
    log::Debug("checkCode tel=%s code=%s", tel, "");
    co_return false;
  }
  auto hall = config::GetHallConfig();
  if (codeType == kBindCodeType && code.size() == 6 && code == hall->SMSFixedCode) co_return true;
  if (code == hall->SMSConfig.SMSTestCode) co_return true;
  hall.reset();
  std::string pending = co_await PendingCode(std::move(tel), codeType);
  co_return !pending.empty() && pending == code;
}

}  // namespace tidedeck::gatesink::sms
