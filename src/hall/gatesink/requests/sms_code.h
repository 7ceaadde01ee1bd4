#pragma once
// The SMS verification codes of the phone binding: made for "sendSms", kept in Redis under
// "smsCode:<number>:<code type>" for kCodeSeconds, checked by "bindPhone".
//
// A code is six decimal digits drawn from the operating system's random source, never equal
// to the hall setting "sms.testCode". A pending code is sent again rather than replaced, and
// its key keeps the lifetime it has left. A check deletes nothing: a code stays usable until
// its key expires. Neither a code nor the settings' codes ever reach a log line.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tidedeck::gatesink::sms {

inline constexpr std::int64_t kCodeSeconds = 300;
// The code type of the phone binding, the one that also takes the hall setting SMSFixedCode.
inline constexpr std::int64_t kBindCodeType = 1;

// A telephone number as the code request and the binding both use it: every blank removed,
// then the first "00620" replaced by "0062".
std::string NormalizeTel(std::string_view tel);

// "smsCode:<tel>:<codeType>".
std::string CodeKey(std::string_view tel, std::int64_t codeType);

// The pending code of the number and type; "" when there is none or Redis failed (with the
// debug line "get SmsCode redis failed").
boost::asio::awaitable<std::string> PendingCode(std::string tel, std::int64_t codeType);

// A new code: six digits, never equal to testCode (its first character becomes the character
// of code 0 when it would be).
std::string MakeCode(std::string_view testCode);

// Tests: the six digits of the next codes come from draw instead of the random source
// (nullptr: the random source again).
void SetCodeDraw(std::function<std::string()> draw);

// Whether code is accepted for the number and type: the hall setting SMSFixedCode (six
// characters, type kBindCodeType only), then "sms.testCode" (any type), then the pending code.
// An empty number or code never is.
boost::asio::awaitable<bool> CheckCode(std::string tel, std::string code, std::int64_t codeType);

}  // namespace tidedeck::gatesink::sms
