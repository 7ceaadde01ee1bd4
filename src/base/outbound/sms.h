#pragma once
// The SMS gateway post and the phone-number format check.
//
// The gateway post has no time-out of its own: callers run it in a task of their own.
//
//   utils::Go(ex, [=]() -> awaitable<void> {
//     auto [answer, err] = co_await outbound::HttpSMSCode(tel, conf.SMSSendMsg, credential, conf.SMSPostUrl, code);
//   }(), "sendSms");

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <utility>

#include "base/codec/record.h"
#include "base/utils/error.h"

namespace tidedeck::outbound {

// The gateway's request body.
struct SMSCodeBody {
  std::string AuthSecret;
  std::string Number;
  std::string Sms;
};
BOOST_DESCRIBE_STRUCT(SMSCodeBody, (), (AuthSecret, Number, Sms))
inline codec::Tags CodecTags(const SMSCodeBody*) {
  return codec::Tags()
      .Json(&SMSCodeBody::AuthSecret, "authSecret")
      .Json(&SMSCodeBody::Number, "number")
      .Json(&SMSCodeBody::Sms, "sms");
}

// Sends code to number: the text is msgFormat (a Go format text) filled with the code, posted
// with the access secret to the gateway address. Gives the gateway's answer text, empty on any
// failure (which is in the error log); the error is always nil. Neither the secret nor the code
// reaches a log line.
boost::asio::awaitable<std::pair<std::string, Error>> HttpSMSCode(std::string number, std::string msgFormat,
                                                                  std::string accessSecret, std::string address,
                                                                  std::string code);

// POSTs the JSON text to the address and gives the answer's body whatever the HTTP status; the
// empty text on any failure, with an error line. No time-out of its own.
boost::asio::awaitable<std::string> HttpPostByJson(std::string address, std::string json);

// The number unchanged when the whole text is a phone number of the accepted forms; otherwise
// the empty text and the error "tel format fail <number>".
std::pair<std::string, Error> CheckTelValid(std::string_view number);

}  // namespace tidedeck::outbound
