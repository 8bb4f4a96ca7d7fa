#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zuvo/core/result.hpp"

// Turns the built front-end files into the host's asset table: content-digest
// file names, the index page that refers to them, the policy digests, and the
// C++ source that carries the bytes.
namespace zuvo::desktop_ui::pack {

// Placed by the build where the binding script imports the page snippet; the
// snippet's final path is only known once its bytes are.
inline constexpr std::string_view k_snippet_module_marker = "__ZUVO_SNIPPET_MODULE__";

// The files as they come out of the build, before renaming.
struct Sources {
  std::string snippet;
  std::string binding;  // holds k_snippet_module_marker exactly once
  std::string wasm;
  std::string styles;
  std::string index_template;  // "@ZUVO_...@" tokens, one inline module script
};

struct PackedAsset {
  std::string path;
  std::string content_type;
  std::string bytes;
};

struct Pack {
  std::vector<PackedAsset> assets;          // index, module, snippet, styles, binding
  std::vector<std::string> script_digests;  // snippet, binding
  std::string index_inline_script_digest;
};

// First sixteen lower-case hexadecimal digits of SHA-256.
std::string content_digest16(std::string_view bytes);
// "'sha256-<standard Base64>'", the form a content security policy lists.
std::string csp_script_digest(std::string_view bytes);
// "sha384-<standard Base64>", the form an integrity attribute holds.
std::string sri_digest(std::string_view bytes);
// The text between the index page's only script tag and its end tag; a page
// with no script, several, or one with a src attribute is refused.
core::Result<std::string_view, std::string> inline_module_script(std::string_view index_html);
std::string_view content_type_for(std::string_view path);

core::Result<Pack, std::string> build_pack(const Sources& sources);

// C++ source defining zuvo::desktop_ui::assets() and the digests; bytes are
// written as character arrays so no escaping rule can change them.
std::string render_cpp(const Pack& pack);

}  // namespace zuvo::desktop_ui::pack
