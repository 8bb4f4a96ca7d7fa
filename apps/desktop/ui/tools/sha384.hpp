#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zuvo::desktop_ui::pack {

// SHA-384, for the subresource-integrity digests of the index page, computed
// by OpenSSL's libcrypto (libsodium has SHA-256 and SHA-512 only).
std::array<std::uint8_t, 48> sha384(std::string_view bytes);

}  // namespace zuvo::desktop_ui::pack
