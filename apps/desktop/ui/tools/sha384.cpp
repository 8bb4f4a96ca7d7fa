#include "sha384.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace zuvo::desktop_ui::pack {

std::array<std::uint8_t, 48> sha384(std::string_view bytes) {
  std::array<std::uint8_t, 48> digest{};
  unsigned int size = 0;
  // Fails only when libcrypto cannot allocate; a build step has no better
  // answer than to stop.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha384(), nullptr) != 1 ||
      size != digest.size()) {
    std::abort();
  }
  return digest;
}

}  // namespace zuvo::desktop_ui::pack
