#pragma once
// Reading host text on the page: exactly one JSON value, nothing after it but
// space, tab, line feed or carriage return, no byte-order mark, no member
// named twice in any object, at most 128 levels of nesting. Never throws
// (the page build cannot catch exceptions); a refusal is a value.

#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"

namespace zuvo::desktop_ui::host {

enum class PageJsonError { Syntax, DuplicateMember, TooDeep, ByteOrderMark };

core::Result<nlohmann::json, PageJsonError> read_page_json(std::string_view text);

}  // namespace zuvo::desktop_ui::host
