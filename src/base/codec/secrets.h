#pragma once
// Copies of JSON texts that are fit for a log line: the values of the secret keys ("Password",
// "EPassword", "Token", "CardNo", "sms.accessSecret", "sms.testCode", "SMSFixedCode", "SmsCode",
// matched without regard to ASCII case, as the decoders match them) are replaced by "".
// The scan tolerates broken JSON: it only needs the key's string literal and a ':' after it.
// Object and array values are left as they are.

#include <string>
#include <string_view>

namespace tidedeck::codec::json {

std::string BlankSecrets(std::string_view text);

// A client's JSON text (a request's Data) as a log line may carry it: its secrets blanked, then
// bounded (log::Bounded). Every line that writes such a text goes through it.
std::string LoggedText(std::string_view text);

}  // namespace tidedeck::codec::json
