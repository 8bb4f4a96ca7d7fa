#pragma once

#include <span>
#include <string_view>

namespace zuvo::desktop_ui {

// One front-end file carried inside the host executable, served by exact path.
// All views point into static storage that lives for the whole process.
struct Asset {
  std::string_view path;          // "/index.html", "/styles-<16 hex>.css", ...
  std::string_view content_type;  // chosen by the file's extension
  std::string_view bytes;         // the file exactly as built, uncompressed
};

// The five front-end files: index page, binding script, WebAssembly module,
// page snippet and style sheet.
std::span<const Asset> assets();

// "'sha256-<standard Base64>'" of the page snippet and of the binding script,
// computed from the embedded bytes at build time; the policy of every page
// carries both.
std::span<const std::string_view> script_digests();

// "'sha256-<standard Base64>'" of the index page's one inline module script;
// only "/index.html" may carry it, and without it the front end never starts.
std::string_view index_inline_script_digest();

}  // namespace zuvo::desktop_ui
