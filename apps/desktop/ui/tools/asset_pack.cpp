/*
 * Builds the embedded front-end bundle and renders it as C++ source. build_pack checks the five
 * sources and names the snippet, the module with its binding script, and the style sheet after the
 * first 16 hex digits of their SHA-256. It rewrites the binding's snippet import and the index
 * template's @ZUVO_ tokens with those paths and SHA-384 integrity values. It also records CSP
 * SHA-256 hashes of the index's single inline module script, the snippet and the binding.
 * render_cpp turns the Pack into C++ source with every asset as a byte array plus accessors for
 * the assets and digests.
 */
#include "asset_pack.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "sha384.hpp"
#include "zuvo/core/try.hpp"

namespace zuvo::desktop_ui::pack {
namespace {

// The opening tag must match exactly; any other attributes or spelling make inline_module_script
// report that the script is not an inline module script.
constexpr std::string_view k_script_open = "<script type=\"module\">";
constexpr std::string_view k_script_close = "</script>";

std::string base64(const unsigned char* bytes, std::size_t size) {
  // ENCODED_LEN counts the terminating NUL that sodium_bin2base64 writes, so the resize cuts the
  // string at it. A 32-byte SHA-256 gives 44 characters and a 48-byte SHA-384 gives 64.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

std::array<unsigned char, crypto_hash_sha256_BYTES> sha256(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return digest;
}

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  // The search resumes after the whole match, so overlapping matches are not counted: "aa" occurs
  // once in "aaa".
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  // The search resumes after the inserted value, so a value that itself contains the token is not
  // replaced again.
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

}  // namespace

std::string content_digest16(std::string_view bytes) {
  const auto digest = sha256(bytes);
  std::string hex;
  // Only the first 8 digest bytes are used, two lowercase hex digits each, giving a 16-character
  // name part.
  for (std::size_t i = 0; i < 8; ++i) {
    std::array<char, 3> pair{};
    // The buffer holds two digits plus the NUL snprintf writes; only the two digits are appended.
    std::snprintf(pair.data(), pair.size(), "%02x", digest[i]);
    hex.append(pair.data(), 2);
  }
  return hex;
}

std::string csp_script_digest(std::string_view bytes) {
  const auto digest = sha256(bytes);
  // Builds a CSP hash source: the quoted "sha256-" prefix followed by the base64 digest.
  return "'sha256-" + base64(digest.data(), digest.size()) + "'";
}

std::string sri_digest(std::string_view bytes) {
  const auto digest = sha384(bytes);
  return "sha384-" + base64(digest.data(), digest.size());
}

core::Result<std::string_view, std::string> inline_module_script(std::string_view index_html) {
  // Counts "<script" anywhere in the page, so a second element fails, and so does any other text
  // containing it.
  if (count_occurrences(index_html, "<script") != 1) {
    return core::err(std::string("the index page must hold exactly one script element"));
  }
  const std::size_t open = index_html.find(k_script_open);
  if (open == std::string_view::npos) {
    return core::err(std::string("the index page's script must be an inline module script"));
  }
  const std::size_t body = open + k_script_open.size();
  // The closing tag is searched only after the opening tag, so the body is the text between them.
  const std::size_t close = index_html.find(k_script_close, body);
  if (close == std::string_view::npos) {
    return core::err(std::string("the index page's script is not closed"));
  }
  // The result views index_html, so the caller must keep that string alive and unchanged while
  // using it.
  return index_html.substr(body, close - body);
}

std::string_view content_type_for(std::string_view path) {
  // Chosen by suffix only; any other suffix gets the generic binary type.
  if (path.ends_with(".wasm")) return "application/wasm";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".css")) return "text/css";
  return "application/octet-stream";
}

core::Result<Pack, std::string> build_pack(const Sources& sources) {
  for (const auto& [name, bytes] :
       {std::pair{"snippet", &sources.snippet}, std::pair{"binding script", &sources.binding},
        std::pair{"module", &sources.wasm}, std::pair{"style sheet", &sources.styles},
        std::pair{"index page", &sources.index_template}}) {
    // The first empty source, in this order, is reported by name.
    if (bytes->empty()) return core::err(std::string("the ") + name + " is empty");
  }
  // Exactly one marker must appear so that the single rewrite below fixes the only snippet import.
  if (count_occurrences(sources.binding, k_snippet_module_marker) != 1) {
    return core::err(std::string("the binding script must import the snippet marker once"));
  }

  // The snippet is named after its own bytes, so changing it changes its path and, through the
  // rewritten import, the binding's digest.
  const std::string snippet_path =
      "/snippets/zuvo-desktop-ui-" + content_digest16(sources.snippet) + "/inline0.js";
  std::string binding = sources.binding;
  // Relative to the binding script, which sits at the root of the origin.
  replace_all(binding, k_snippet_module_marker, "." + snippet_path);

  // The module and its binding script change together, so they share one name.
  const std::string module_digest = content_digest16(sources.wasm + binding);
  // The digest covers the binding after the marker rewrite, so a new snippet also renames both the
  // binding script and the module.
  const std::string binding_path = "/zuvo-desktop-ui-" + module_digest + ".js";
  const std::string wasm_path = "/zuvo-desktop-ui-" + module_digest + "_bg.wasm";
  const std::string styles_path = "/styles-" + content_digest16(sources.styles) + ".css";

  std::string index = sources.index_template;
  // Integrity values hash the bytes as served, which means the rewritten binding and not
  // sources.binding.
  const std::array<std::pair<std::string_view, std::string>, 8> tokens = {{
      {"@ZUVO_BINDING_PATH@", binding_path},
      {"@ZUVO_BINDING_INTEGRITY@", sri_digest(binding)},
      {"@ZUVO_WASM_PATH@", wasm_path},
      {"@ZUVO_WASM_INTEGRITY@", sri_digest(sources.wasm)},
      {"@ZUVO_SNIPPET_PATH@", snippet_path},
      {"@ZUVO_SNIPPET_INTEGRITY@", sri_digest(sources.snippet)},
      {"@ZUVO_STYLES_PATH@", styles_path},
      {"@ZUVO_STYLES_INTEGRITY@", sri_digest(sources.styles)},
  }};
  for (const auto& [token, value] : tokens) replace_all(index, token, value);
  // Any "@ZUVO_" left after substitution is a token missing from the table above, and is refused
  // rather than shipped.
  if (index.find("@ZUVO_") != std::string::npos) {
    return core::err(std::string("the index page holds an unknown @ZUVO_ token"));
  }
  // The script is located after substitution, so its CSP hash covers the final text of the page.
  ZUVO_TRY(const std::string_view script, inline_module_script(index));

  Pack pack;
  // This must run before index is moved into the pack below, because script views index's buffer.
  pack.index_inline_script_digest = csp_script_digest(script);
  // The binding is hashed in its rewritten form, matching what the browser loads.
  pack.script_digests = {csp_script_digest(sources.snippet), csp_script_digest(binding)};
  auto add = [&pack](std::string path, std::string bytes) {
    std::string type(content_type_for(path));
    pack.assets.push_back({std::move(path), std::move(type), std::move(bytes)});
  };
  // Insertion order fixes the k_bytes_N numbering that render_cpp writes.
  add("/index.html", std::move(index));
  add(wasm_path, sources.wasm);
  add(snippet_path, sources.snippet);
  add(styles_path, sources.styles);
  add(binding_path, std::move(binding));
  return pack;
}

std::string render_cpp(const Pack& pack) {
  std::string out =
      "// Generated by zuvo-ui-asset-pack from the built front end; edits are overwritten.\n"
      "#include \"zuvo/desktop_ui/assets.hpp\"\n\n"
      "namespace zuvo::desktop_ui {\nnamespace {\n\n";
  // Each asset becomes an array of '\xHH' character literals; for example byte 0xA7 becomes
  // '\xa7'.
  for (std::size_t i = 0; i < pack.assets.size(); ++i) {
    const std::string& bytes = pack.assets[i].bytes;
    out += "constexpr char k_bytes_" + std::to_string(i) + "[] = {";
    constexpr std::string_view k_hex = "0123456789abcdef";
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      // A new line starts every 16 bytes, keeping the generated source readable.
      if (at % 16 == 0) out += "\n    ";
      out += "'\\x";
      // High nibble first, then low nibble, each looked up in k_hex.
      out += k_hex[byte >> 4];
      out += k_hex[byte & 0x0f];
      out += "',";
    }
    out += "\n};\n\n";
  }
  // Paths, types and digests are ASCII made by this tool, safe as literals.
  out += "constexpr Asset k_assets[] = {\n";
  for (std::size_t i = 0; i < pack.assets.size(); ++i) {
    const std::string index = std::to_string(i);
    // The arrays are brace lists without a terminating NUL, so sizeof gives the exact byte count
    // of the asset.
    out += "    {\"" + pack.assets[i].path + "\", \"" + pack.assets[i].content_type +
           "\", {k_bytes_" + index + ", sizeof(k_bytes_" + index + ")}},\n";
  }
  out += "};\n\nconstexpr std::string_view k_script_digests[] = {\n";
  // Digests are written in Pack order: the snippet first, then the binding.
  for (const std::string& digest : pack.script_digests) out += "    \"" + digest + "\",\n";
  out += "};\n\n}  // namespace\n\n";
  out += "std::span<const Asset> assets() { return k_assets; }\n\n";
  out += "std::span<const std::string_view> script_digests() { return k_script_digests; }\n\n";
  out += "std::string_view index_inline_script_digest() { return \"" +
         pack.index_inline_script_digest + "\"; }\n\n";
  out += "}  // namespace zuvo::desktop_ui\n";
  return out;
}

}  // namespace zuvo::desktop_ui::pack
