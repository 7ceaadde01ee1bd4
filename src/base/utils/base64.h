#pragma once
// Standard base64 with padding (RFC 4648), as JSON peers carry byte values.

#include <string>
#include <string_view>

#include "base/utils/error.h"

namespace tidedeck::utils {

std::string Base64Encode(std::string_view data);
// Accepts padded standard base64; anything else is an error.
Error Base64Decode(std::string_view text, std::string& out);

}  // namespace tidedeck::utils
