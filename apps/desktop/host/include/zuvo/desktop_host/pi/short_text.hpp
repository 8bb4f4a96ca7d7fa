#pragma once
// The check of the short texts pi_command passes to Pi: model provider and id,
// entry id, session cursor, session name.

#include <cstddef>
#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"

namespace zuvo::desktop_host::pi {

// Counted in Unicode scalar values, not bytes: 200 Chinese characters pass.
inline constexpr std::size_t kShortTextLimit = 200;

// `text` with Unicode white space removed at both ends, or, when that leaves
// nothing or more than 200 characters, the refusal `label` + "不能为空且不能超过
// 200 个字符。" (not retryable). `text` must be valid UTF-8, as every JSON string is.
core::Result<std::string, HostError> validate_short_text(std::string_view text,
                                                         std::string_view label);

}  // namespace zuvo::desktop_host::pi
