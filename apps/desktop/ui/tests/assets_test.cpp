// The embedded table as the host serves it: every check recomputes what it can
// from the embedded bytes instead of trusting the build tool's bookkeeping.
#include "zuvo/desktop_ui/assets.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <regex>
#include <string>

#include "asset_pack.hpp"

namespace zuvo::desktop_ui {
namespace {

// Standard padded base64 of the SHA-256 digest. The buffer size from sodium_base64_ENCODED_LEN
// includes the terminating NUL that the conversion to std::string relies on.
std::string sha256_base64(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return text;
}

// The first 16 hex characters (8 bytes) of the SHA-256 digest, the form used in file names; the
// buffer holds 64 hex characters plus the NUL that sodium_bin2hex writes.
std::string sha256_hex16(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest.data(), digest.size());
  return std::string(hex, 16);
}

// regex_match must cover the whole path; returns the first match in table order, or nullptr when
// none matches.
const Asset* find_asset(const std::regex& pattern) {
  for (const Asset& asset : assets()) {
    if (std::regex_match(std::string(asset.path), pattern)) return &asset;
  }
  return nullptr;
}

// These initializers run when the fixture is built, before SetUp, which then checks that all five
// were found.
struct Embedded {
  const Asset* index = find_asset(std::regex("/index\\.html"));
  const Asset* binding = find_asset(std::regex("/zuvo-desktop-ui-[0-9a-f]{16}\\.js"));
  const Asset* wasm = find_asset(std::regex("/zuvo-desktop-ui-[0-9a-f]{16}_bg\\.wasm"));
  const Asset* snippet =
      find_asset(std::regex("/snippets/zuvo-desktop-ui-[0-9a-f]{16}/inline0\\.js"));
  const Asset* styles = find_asset(std::regex("/styles-[0-9a-f]{16}\\.css"));
};

class DesktopUiEmbeddedAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 0, or 1 when already initialized, and a negative value on failure; a
    // failed ASSERT in SetUp skips the test body.
    ASSERT_GE(sodium_init(), 0);
    ASSERT_EQ(assets().size(), 5u);
    ASSERT_TRUE(files.index && files.binding && files.wasm && files.snippet && files.styles);
  }
  Embedded files;
};

TEST_F(DesktopUiEmbeddedAssets, ContentTypesFollowTheExtension) {
  EXPECT_EQ(files.index->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(files.binding->content_type, "text/javascript");
  EXPECT_EQ(files.wasm->content_type, "application/wasm");
  EXPECT_EQ(files.snippet->content_type, "text/javascript");
  EXPECT_EQ(files.styles->content_type, "text/css");
  EXPECT_TRUE(files.wasm->bytes.starts_with(std::string_view("\0asm", 4)));
}

TEST_F(DesktopUiEmbeddedAssets, NamesAreDigestsOfTheirContent) {
  EXPECT_EQ(files.snippet->path,
            "/snippets/zuvo-desktop-ui-" + sha256_hex16(files.snippet->bytes) + "/inline0.js");
  EXPECT_EQ(files.styles->path, "/styles-" + sha256_hex16(files.styles->bytes) + ".css");
  // The module name is digested over the wasm bytes then the binding bytes, the same order
  // build_pack uses, and both files share it.
  const std::string module =
      sha256_hex16(std::string(files.wasm->bytes) + std::string(files.binding->bytes));
  EXPECT_EQ(files.binding->path, "/zuvo-desktop-ui-" + module + ".js");
  EXPECT_EQ(files.wasm->path, "/zuvo-desktop-ui-" + module + "_bg.wasm");
}

TEST_F(DesktopUiEmbeddedAssets, ScriptDigestsMatchTheEmbeddedBytes) {
  ASSERT_EQ(script_digests().size(), 2u);
  EXPECT_EQ(script_digests()[0], "'sha256-" + sha256_base64(files.snippet->bytes) + "'");
  EXPECT_EQ(script_digests()[1], "'sha256-" + sha256_base64(files.binding->bytes) + "'");

  const std::string_view html = files.index->bytes;
  const std::string_view open = "<script type=\"module\">";
  // body is the offset just past the opening tag and end is the next closing tag; the digest must
  // cover exactly the text between them.
  const std::size_t body = html.find(open) + open.size();
  const std::size_t end = html.find("</script>", body);
  ASSERT_NE(html.find(open), std::string_view::npos);
  ASSERT_NE(end, std::string_view::npos);
  // index_inline_script_digest covers one inline script, so any later script tag would be left
  // uncovered.
  EXPECT_EQ(html.find("<script", body), std::string_view::npos) << "a second script element";
  EXPECT_EQ(index_inline_script_digest(),
            "'sha256-" + sha256_base64(html.substr(body, end - body)) + "'");
}

TEST_F(DesktopUiEmbeddedAssets, IndexPageLoadsTheOtherFourWithTheirIntegrity) {
  const std::string html(files.index->bytes);
  // For each asset the href must appear, and its integrity must come after it but before the next
  // '>', so both sit in the same tag.
  for (const Asset* asset : {files.binding, files.snippet, files.styles, files.wasm}) {
    const std::string link = "href=\"" + std::string(asset->path) + "\"";
    const std::size_t at = html.find(link);
    ASSERT_NE(at, std::string::npos) << asset->path;
    const std::string integrity = "integrity=\"" + pack::sri_digest(asset->bytes) + "\"";
    EXPECT_NE(html.find(integrity, at), std::string::npos) << asset->path;
    EXPECT_LT(html.find(integrity, at), html.find('>', at)) << asset->path;
  }
  // The index imports the binding by its hashed path and points locateFile at the hashed wasm
  // path.
  EXPECT_NE(
      html.find("import init, * as bindings from \"" + std::string(files.binding->path) + "\""),
      std::string::npos);
  EXPECT_NE(html.find("locateFile: () => \"" + std::string(files.wasm->path) + "\""),
            std::string::npos);
  // The module is preloaded as a fetch and requested by the page with the same
  // integrity and mode, so the request takes the preloaded response (the
  // window test counts one request), and handed to the binding script.
  const std::string integrity = pack::sri_digest(files.wasm->bytes);
  const std::string preload = "<link rel=\"preload\" href=\"" + std::string(files.wasm->path) +
                              "\" as=\"fetch\" type=\"application/wasm\" integrity=\"" + integrity +
                              "\">";
  EXPECT_NE(html.find(preload), std::string::npos) << html;
  const std::string fetch = "fetch(\"" + std::string(files.wasm->path) + "\", { integrity: \"" +
                            integrity + "\", mode: \"no-cors\" })";
  EXPECT_NE(html.find(fetch), std::string::npos) << html;
  EXPECT_NE(html.find("instantiateWasm"), std::string::npos);
  // The page language and title are checked verbatim.
  EXPECT_NE(html.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(html.find("<title>青禾</title>"), std::string::npos);
}

TEST_F(DesktopUiEmbeddedAssets, BindingScriptImportsTheSnippetAndNeverEvaluatesText) {
  const std::string_view binding = files.binding->bytes;
  // The snippet import uses the same dot-prefixed path that build_pack writes in place of the
  // marker.
  EXPECT_NE(binding.find("from \"." + std::string(files.snippet->path) + "\""),
            std::string_view::npos);
  // The policy grants no 'unsafe-eval'; either form would fail at run time.
  EXPECT_EQ(binding.find("new Function"), std::string_view::npos);
  EXPECT_EQ(binding.find("eval("), std::string_view::npos);
}

}  // namespace
}  // namespace zuvo::desktop_ui
