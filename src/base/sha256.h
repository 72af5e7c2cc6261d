// SHA-256 of a byte string, and its base64 form: the digest a page states in
// its Content-Security-Policy for each inline script and style sheet it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fragsum {

std::array<uint8_t, 32> Sha256(std::string_view bytes);

// The standard base64 form (with "=" padding) of `bytes`.
std::string Base64(std::string_view bytes);

// "sha256-" followed by the base64 form of the digest of `bytes`: a source
// expression of a Content-Security-Policy.
std::string Sha256Source(std::string_view bytes);

}  // namespace fragsum
