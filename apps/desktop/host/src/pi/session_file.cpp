#include "zuvo/desktop_host/pi/session_file.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/runtime/runtime.hpp"

namespace zuvo::desktop_host::pi {
namespace {

namespace fs = std::filesystem;

enum class SessionFault { Missing, NotASessionFile };

core::Result<fs::path, SessionFault> canonical_session_file(const std::string& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(fs::path(path), error);
  if (error) return core::err(SessionFault::Missing);
  // status() follows links, so a link to a .jsonl file counts as that file;
  // the extension is judged on the canonical path, i.e. the target's name.
  const fs::file_status status = fs::status(canonical, error);
  if (error || !fs::is_regular_file(status) || canonical.extension() != ".jsonl") {
    return core::err(SessionFault::NotASessionFile);
  }
  return canonical;
}

}  // namespace

boost::asio::awaitable<core::Result<std::string, HostError>> canonical_session(std::string path) {
  // Named, not written inside the co_await: g++ 12 destroys a capturing
  // temporary of a co_await expression twice.
  auto check = [path = std::move(path)] { return canonical_session_file(path); };
  auto checked = co_await runtime::run_blocking(std::move(check));
  if (!checked.ok()) {
    switch (checked.error()) {
      case SessionFault::Missing:
        co_return core::err(HostError::invalid_request("会话文件不存在或无法读取。"));
      case SessionFault::NotASessionFile:
        break;
    }
    co_return core::err(HostError::invalid_request("只能选择已存在的官方 Pi JSONL 会话文件。"));
  }
  std::string text = std::move(checked).value().native();
  if (!core::is_valid_utf8(text)) {
    co_return core::err(HostError::invalid_request("会话文件路径不是有效 UTF-8。"));
  }
  co_return text;
}

boost::asio::awaitable<core::Result<std::optional<std::string>, HostError>>
canonical_optional_session(std::optional<std::string> path) {
  if (!path) co_return std::optional<std::string>{};
  ZUVO_CO_TRY(std::string canonical, co_await canonical_session(std::move(*path)));
  co_return std::optional<std::string>(std::move(canonical));
}

}  // namespace zuvo::desktop_host::pi
