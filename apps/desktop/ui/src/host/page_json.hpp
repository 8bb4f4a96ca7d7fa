#pragma once
// Reading host text on the page: exactly one JSON value, nothing after it but
// space, tab, line feed or carriage return, no byte-order mark, no NUL byte
// anywhere, no member named twice in any object, at most kPageJsonMaxDepth
// levels of nesting. Never throws (the page build cannot catch exceptions); a
// refusal is a value.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/json_reader.hpp"
#include "zuvo/core/result.hpp"

namespace zuvo::desktop_ui::host {

// The host takes a Pi line nested as deep as its own reader allows, and the
// output channel's record puts it two objects deeper ("output", then its
// "data"). A lower limit here would block the stream on a line the host
// accepted.
inline constexpr std::size_t kPageJsonMaxDepth = core::kJsonMaxDepth + 2;

enum class PageJsonError { Syntax, DuplicateMember, TooDeep, ByteOrderMark, NulByte };

core::Result<nlohmann::json, PageJsonError> read_page_json(std::string_view text);

}  // namespace zuvo::desktop_ui::host
