/*
 * Checks the context that application_context builds against what the shell serves. The tests
 * cover the exact policy text of both variants, the parsed version, the window icon's shape and
 * the allow-list. They also check that every served page's policy header lists SHA-256 digests
 * that the test computes itself with libsodium from the served scripts. Helpers pull the inline
 * scripts out of the index page and the script-src sources out of a response header.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zuvo/core/semver.hpp"
#include "zuvo/desktop_host/app/app_context.hpp"
#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_shell/app_context.hpp"
#include "zuvo/desktop_shell/embedded_assets.hpp"

namespace zuvo::desktop_host {
namespace {

// The whole header text is compared, so both directive order and source order matter.
TEST(ProductionPolicy, HasTheTenDirectivesInOrder) {
  EXPECT_EQ(production_policy().text(),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
            "img-src 'self' data:; font-src 'self'; connect-src 'self' ipc:; "
            "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'");
}

TEST(DevelopmentPolicy, AddsInlineScriptsAndTheServersWebSocketOnly) {
  EXPECT_EQ(development_policy("http://127.0.0.1:5173").text(),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-inline'; "
            "style-src 'self'; img-src 'self' data:; font-src 'self'; "
            "connect-src 'self' ipc: ws://127.0.0.1:5173; "
            "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'");
  // Building a development policy leaves the shipped context without development settings.
  auto context = application_context();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_FALSE(context->development.has_value()) << "the shipped context loads embedded files";
}

TEST(ApplicationContext, CarriesTheParsedVersion) {
  auto context = application_context();
  ASSERT_TRUE(context.ok()) << context.error();
  // The expected value is the parsed form of the "0.1.0" constant.
  EXPECT_EQ(context->version, (core::Version{0, 1, 0, {}, {}}));
}

// Colour at pixel (x, y) of the window icon, as {r, g, b, a}.
std::vector<int> icon_pixel(const desktop_shell::WindowIcon& icon, int x, int y) {
  // Rows are width * 4 bytes, so pixel (16, 2) starts at byte (2 * 32 + 16) * 4 = 320.
  auto at = icon.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * icon.width + x) * 4;
  return {at[0], at[1], at[2], at[3]};
}

TEST(ApplicationContext, WindowIconIs32By32RgbaWithRoundedCorners) {
  auto context = application_context();
  ASSERT_TRUE(context.ok()) << context.error();
  const desktop_shell::WindowIcon& icon = context->icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 * 32 pixels * 4 bytes = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The corners lie outside the rounded tile; the middle of each edge is
  // solid tile, and the tile is not the same colour as the mark at its centre.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_EQ(icon_pixel(icon, x, y)[3], 0) << x << "," << y;
  }
  std::vector<int> tile = icon_pixel(icon, 16, 2);
  EXPECT_EQ(tile[3], 255);
  // Points two pixels in from the left and right edges at mid-height must exactly match the top
  // edge's colour, so they are fully covered tile that the leaf does not reach.
  EXPECT_EQ(icon_pixel(icon, 2, 16), tile);
  EXPECT_EQ(icon_pixel(icon, 29, 16), tile);
  // Pixel (14, 14) lies near the leaf's centre but off its midrib, so it takes the leaf colour.
  EXPECT_NE(icon_pixel(icon, 14, 14), tile);
}

TEST(ApplicationContext, AllowListIsTheDispatcherTableForWindowMain) {
  auto context = application_context();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->allow_list.window_label(), "main");
  EXPECT_EQ(context->window.label, "main");
  std::vector<std::string> table(command_names().begin(), command_names().end());
  // The names must match in the same order as the dispatcher's table.
  EXPECT_EQ(context->allow_list.commands(), table);
  EXPECT_EQ(table.size(), 20u);
}

// Computed here from the served bytes, independently of the front-end build.
std::string csp_digest(std::string_view bytes) {
  // The digest is written as a CSP hash source, 'sha256-' plus standard padded base64 of the
  // SHA-256 hash.
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

// The bodies of the page's inline <script> elements (those without src).
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  // Scanning stops at the first tag with no closing '>' or "</script>". Tags containing " src="
  // are skipped. Resuming at `close` cannot match it again, because "</script>" does not start
  // with "<script".
  while ((at = html.find("<script", at)) != std::string_view::npos) {
    std::size_t open_end = html.find('>', at);
    std::size_t close = html.find("</script>", open_end);
    if (open_end == std::string_view::npos || close == std::string_view::npos) break;
    std::string_view tag = html.substr(at, open_end - at);
    if (tag.find(" src=") == std::string_view::npos) {
      out.push_back(html.substr(open_end + 1, close - open_end - 1));
    }
    at = close;
  }
  return out;
}

std::vector<std::string> script_src_of(const desktop_shell::AssetResponse& response) {
  std::string policy;
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Security-Policy") policy = value;
  }
  // Takes the text from "script-src " up to the next ';', or to the end if script-src is the last
  // directive.
  std::size_t start = policy.find("script-src ");
  std::size_t end = policy.find(';', start);
  std::istringstream words(policy.substr(start, end - start));
  std::vector<std::string> sources;
  std::string word;
  words >> word;  // the directive name
  while (words >> word) sources.push_back(word);
  return sources;
}

TEST(ApplicationContext, PolicyHeaderCarriesDigestsOfTheServedScripts) {
  auto built = application_context();
  ASSERT_TRUE(built.ok()) << built.error();
  const desktop_shell::AppContext& context = *built;
  // Five embedded files are expected in all.
  ASSERT_EQ(context.assets.files.size(), 5u);

  std::vector<std::string> file_digests;
  std::vector<std::string> inline_digests;
  for (const auto& asset : context.assets.files) {
    if (asset.path.ends_with(".js")) file_digests.push_back(csp_digest(asset.bytes));
    if (asset.path == "/index.html") {
      for (std::string_view script : inline_scripts(asset.bytes)) {
        inline_digests.push_back(csp_digest(script));
      }
    }
  }
  ASSERT_EQ(file_digests.size(), 2u) << "the page snippet and the binding script";
  ASSERT_EQ(inline_digests.size(), 1u) << "the index page's one inline module script";

  for (const auto& asset : context.assets.files) {
    auto response = desktop_shell::serve_asset(context.assets, context.policy, asset.path);
    ASSERT_TRUE(response.ok()) << asset.path;
    EXPECT_EQ(response->body, asset.bytes) << asset.path;
    // Every page gets the two fixed sources and both file digests; only the index page also gets
    // the inline digest.
    std::vector<std::string> expected{"'self'", "'wasm-unsafe-eval'"};
    expected.insert(expected.end(), file_digests.begin(), file_digests.end());
    if (asset.path == "/index.html") expected.push_back(inline_digests[0]);
    std::vector<std::string> served = script_src_of(*response);
    // Digest order is not checked: only the part after the two fixed sources is sorted, on both
    // sides. The min guards against a served list shorter than two.
    std::sort(expected.begin() + 2, expected.end());
    std::sort(served.begin() + std::min<std::size_t>(2, served.size()), served.end());
    EXPECT_EQ(served, expected) << asset.path;
  }
}

TEST(ApplicationContext, ServesTheModuleAsWasmAndRefusesUnknownPaths) {
  auto built = application_context();
  ASSERT_TRUE(built.ok()) << built.error();
  const desktop_shell::AppContext& context = *built;
  bool saw_module = false;
  for (const auto& asset : context.assets.files) {
    if (!asset.path.ends_with(".wasm")) continue;
    saw_module = true;
    auto response = desktop_shell::serve_asset(context.assets, context.policy, asset.path);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->content_type, "application/wasm");
  }
  EXPECT_TRUE(saw_module);
  // Only listed paths are served, and the root path is not mapped to the index page.
  EXPECT_FALSE(desktop_shell::serve_asset(context.assets, context.policy, "/").ok());
  EXPECT_FALSE(desktop_shell::serve_asset(context.assets, context.policy, "/missing.js").ok());
}

}  // namespace
}  // namespace zuvo::desktop_host
