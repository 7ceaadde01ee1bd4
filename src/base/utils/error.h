#pragma once
// A Go-style error value: empty means "no error" (prints as <nil>).

#include <optional>
#include <string>
#include <utility>

namespace tidedeck {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The error of a request that was sent whole and got no usable answer: the peer may have
  // acted on it, so a caller that moves money cannot take it for a refusal.
  static Error Unanswered(std::string message) {
    Error e(std::move(message));
    e.unanswered_ = true;
    return e;
  }

  // True when this holds an error.
  explicit operator bool() const noexcept { return message_.has_value(); }
  bool IsNil() const noexcept { return !message_.has_value(); }

  // The error text; empty for no error.
  // True for an error made by Unanswered: the outcome of the request is unknown.
  bool Unanswered() const noexcept { return unanswered_; }

  const std::string& Message() const noexcept {
    static const std::string empty;
    return message_ ? *message_ : empty;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::optional<std::string> message_;
  bool unanswered_ = false;
};

}  // namespace tidedeck
