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

  // True when this holds an error.
  explicit operator bool() const noexcept { return message_.has_value(); }
  bool IsNil() const noexcept { return !message_.has_value(); }

  // The error text; empty for no error.
  const std::string& Message() const noexcept {
    static const std::string empty;
    return message_ ? *message_ : empty;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::optional<std::string> message_;
};

}  // namespace tidedeck
