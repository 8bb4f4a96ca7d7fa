/*
 * Trims Unicode white space and accepts 1 to kShortTextLimit scalar values, returning the trimmed
 * copy.
 */
#include "zuvo/desktop_host/pi/short_text.hpp"

#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_host::pi {

core::Result<std::string, HostError> validate_short_text(std::string_view text,
                                                         std::string_view label) {
  const std::string_view trimmed = core::trim_unicode_white_space(text);
  // Counted in scalar values, not bytes, so a multi-byte character counts once.
  if (trimmed.empty() || core::count_scalar_values(trimmed) > kShortTextLimit) {
    return core::err(
        HostError::invalid_request(std::string(label) + "不能为空且不能超过 200 个字符。"));
  }
  return std::string(trimmed);
}

}  // namespace zuvo::desktop_host::pi
