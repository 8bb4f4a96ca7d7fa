#pragma once
// The check of a Pi session file named by the page (switch_session, and the
// parent of new_session): an existing regular file whose extension is exactly
// "jsonl". Pi is handed the canonical path, never the page's text.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"

namespace zuvo::desktop_host::pi {

// The canonical path of the session file as text, or the refusal (not
// retryable): "会话文件不存在或无法读取。" when the path cannot be canonicalised,
// "只能选择已存在的官方 Pi JSONL 会话文件。" when it is not a regular file
// (links followed) with the extension "jsonl" (case matters; a file named
// ".jsonl" has no extension), "会话文件路径不是有效 UTF-8。" when the canonical
// path is not UTF-8. The file system is asked on the runtime's blocking pool.
boost::asio::awaitable<core::Result<std::string, HostError>> canonical_session(std::string path);

// canonical_session of a present path; none stays none.
boost::asio::awaitable<core::Result<std::optional<std::string>, HostError>>
canonical_optional_session(std::optional<std::string> path);

}  // namespace zuvo::desktop_host::pi
