/*
 * Tests the asset packer. It checks the SHA-384 routine against fixed digests and the three digest
 * text forms. It also checks build_pack, which takes five source texts, names the module files by
 * content digest, rewrites the binding's snippet import and fills the index template's path and
 * integrity tokens. Expected results are rebuilt in each test from the same digest helpers, so the
 * tests check how the pieces are wired together rather than repeating digest values.
 */
#include "asset_pack.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sha384.hpp"

namespace zuvo::desktop_ui::pack {
namespace {

// Lowercase hex, two characters per byte, so a 48-byte digest gives 96 characters; the 3-byte
// buffer leaves room for the terminator snprintf writes.
std::string hex(const std::array<std::uint8_t, 48>& digest) {
  std::string out;
  for (std::uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

TEST(DesktopUiSha384, MatchesReferenceDigestsAcrossPaddingBoundaries) {
  struct Case {
    const char* name;
    std::string input;
    const char* expected;
  };
  // The length cases sit on the SHA-384 padding rule. Padding needs one 0x80 byte plus a 16-byte
  // length inside 128-byte blocks, so 111 + 17 fills one block exactly, while 112 forces a second
  // block. 128 and 1000 cover a full block and many blocks.
  const Case cases[] = {
      {"empty", "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1489"
       "8b95b"},
      {"abc", "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
       "825a7"},
      {"two-block reference message",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opq"
       "rsmnopqrstnopqrstu",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa917"
       "46039"},
      {"111 bytes, length fits the first block", std::string(111, 'a'),
       "3c37955051cb5c3026f94d551d5b5e2ac38d572ae4e07172085fed81f8466b8f90dc23a8ffcdea0b8d8e58e8fda"
       "cc80a"},
      {"112 bytes, length spills into a second block", std::string(112, 'a'),
       "187d4e07cb306103c69967bf544d0dfbe9042577599c73c330abc0cb64c61236d5ed565ee19119d8c31779a38f7"
       "91fcd"},
      {"128 bytes, one full block", std::string(128, 'a'),
       "edb12730a366098b3b2beac75a3bef1b0969b15c48e2163c23d96994f8d1bef760c7e27f3c464d3829f56c0d538"
       "08b0b"},
      {"1000 bytes", std::string(1000, 'a'),
       "f54480689c6b0b11d0303285d9a81b21a93bca6ba5a1b4472765dca4da45ee328082d469c650cd3b61b16d3266a"
       "b8ced"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(sha384(c.input)), c.expected) << c.name;
}

TEST(DesktopUiAssetPack, DigestsUseTheFormsTheBrowserExpects) {
  // content_digest16 gives 16 lowercase hex characters, csp_script_digest a quoted sha256- base64
  // source, and sri_digest the unquoted sha384- base64 form used in integrity attributes.
  EXPECT_EQ(content_digest16("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(csp_script_digest("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(sri_digest("abc"),
            "sha384-ywB1P0WjXou1oD1pmsZQBycsMqsO3tFjGotgWkP/W+2AhgcroefMI1i67KE0yCWn");
}

// Minimal inputs for build_pack: the binding holds the snippet marker once, and the index template
// uses each path and integrity token the packer fills.
Sources sample_sources() {
  Sources sources;
  sources.snippet = "export function zuvoHasShell() { return false; }\n";
  sources.binding =
      "import { zuvoHasShell } from \"__ZUVO_SNIPPET_MODULE__\";\nexport default 1;\n";
  // The length is given explicitly because the bytes contain NULs; built from a plain char pointer
  // the string would end at the first byte and be empty. The first four bytes are the WebAssembly
  // magic number.
  sources.wasm = std::string("\0asm\1\0\0\0", 8);
  sources.styles = ".app-shell { margin: 0; }\n";
  sources.index_template =
      "<link rel=\"stylesheet\" href=\"@ZUVO_STYLES_PATH@\" integrity=\"@ZUVO_STYLES_INTEGRITY@\">"
      "<link rel=\"modulepreload\" href=\"@ZUVO_SNIPPET_PATH@\" "
      "integrity=\"@ZUVO_SNIPPET_INTEGRITY@\">"
      "<link rel=\"preload\" href=\"@ZUVO_WASM_PATH@\" integrity=\"@ZUVO_WASM_INTEGRITY@\">"
      "<script type=\"module\">import init from \"@ZUVO_BINDING_PATH@\"; "
      "await init(\"@ZUVO_WASM_PATH@\"); // @ZUVO_BINDING_INTEGRITY@\n</script>";
  return sources;
}

TEST(DesktopUiAssetPack, NamesFilesByContentAndFillsInTheIndexPage) {
  const Sources sources = sample_sources();
  auto built = build_pack(sources);
  ASSERT_TRUE(built) << built.error();
  // Asset order is fixed as index, wasm, snippet, styles, binding, and the indexes below rely on
  // it.
  ASSERT_EQ(built->assets.size(), 5u);

  const std::string snippet_path =
      "/snippets/zuvo-desktop-ui-" + content_digest16(sources.snippet) + "/inline0.js";
  // The marker is replaced with the snippet path made relative by a leading dot.
  const std::string binding =
      "import { zuvoHasShell } from \"." + snippet_path + "\";\nexport default 1;\n";
  // wasm and binding share one name, digested over the wasm bytes followed by the rewritten
  // binding, so a change to the snippet renames them too.
  const std::string module = "/zuvo-desktop-ui-" + content_digest16(sources.wasm + binding);
  const std::string styles_path = "/styles-" + content_digest16(sources.styles) + ".css";

  const auto& assets = built->assets;
  EXPECT_EQ(assets[1].path, module + "_bg.wasm");
  EXPECT_EQ(assets[1].content_type, "application/wasm");
  EXPECT_EQ(assets[2].path, snippet_path);
  EXPECT_EQ(assets[3].path, styles_path);
  EXPECT_EQ(assets[3].content_type, "text/css");
  EXPECT_EQ(assets[4].path, module + ".js");
  EXPECT_EQ(assets[4].content_type, "text/javascript");
  EXPECT_EQ(assets[4].bytes, binding);

  // The template's script text with its path tokens filled and @ZUVO_BINDING_INTEGRITY@ replaced
  // by the binding's SRI form.
  const std::string script = "import init from \"" + module + ".js\"; await init(\"" + module +
                             "_bg.wasm\"); // " + sri_digest(binding) + "\n";
  EXPECT_EQ(assets[0].path, "/index.html");
  EXPECT_EQ(assets[0].content_type, "text/html; charset=utf-8");
  EXPECT_EQ(assets[0].bytes,
            "<link rel=\"stylesheet\" href=\"" + styles_path + "\" integrity=\"" +
                sri_digest(sources.styles) + "\"><link rel=\"modulepreload\" href=\"" +
                snippet_path + "\" integrity=\"" + sri_digest(sources.snippet) +
                "\"><link rel=\"preload\" href=\"" + module + "_bg.wasm\" integrity=\"" +
                sri_digest(sources.wasm) + "\"><script type=\"module\">" + script + "</script>");
  // The CSP digest covers only the inline script body, the text between the script tags.
  EXPECT_EQ(built->index_inline_script_digest, csp_script_digest(script));
  EXPECT_EQ(built->script_digests, (std::vector<std::string>{csp_script_digest(sources.snippet),
                                                             csp_script_digest(binding)}));
}

// Appending one NUL to the wasm changes the shared module digest, so both module files and the
// inline script that names them change. The snippet name depends only on the snippet's bytes and
// stays the same.
TEST(DesktopUiAssetPack, ChangedModuleBytesGiveNewNames) {
  Sources sources = sample_sources();
  auto before = build_pack(sources);
  sources.wasm += std::string("\0", 1);
  auto after = build_pack(sources);
  ASSERT_TRUE(before && after);
  EXPECT_NE(before->assets[1].path, after->assets[1].path);
  EXPECT_NE(before->assets[4].path, after->assets[4].path);
  EXPECT_NE(before->index_inline_script_digest, after->index_inline_script_digest);
  EXPECT_EQ(before->assets[2].path, after->assets[2].path);
}

// Each case changes one sample field, and build_pack must return an empty result. The marker must
// occur exactly once, the template may use only known tokens and must hold one inline module
// script with a closing tag and no src, and the wasm must not be empty.
TEST(DesktopUiAssetPack, RefusesSourcesItCannotPackSafely) {
  struct Case {
    const char* name;
    void (*change)(Sources&);
  };
  const Case cases[] = {
      {"binding without the snippet marker", [](Sources& s) { s.binding = "export default 1;"; }},
      {"binding with the marker twice",
       [](Sources& s) { s.binding += "import \"__ZUVO_SNIPPET_MODULE__\";"; }},
      {"unknown index token", [](Sources& s) { s.index_template += "@ZUVO_FAVICON_PATH@"; }},
      {"second script element", [](Sources& s) { s.index_template += "<script>1</script>"; }},
      {"script with a source instead of inline text",
       [](Sources& s) { s.index_template = "<script type=\"module\" src=\"/a.js\"></script>"; }},
      {"unclosed script", [](Sources& s) { s.index_template = "<script type=\"module\">1"; }},
      {"empty module", [](Sources& s) { s.wasm.clear(); }},
  };
  for (const Case& c : cases) {
    Sources sources = sample_sources();
    c.change(sources);
    EXPECT_FALSE(build_pack(sources)) << c.name;
  }
}

// The type is chosen by extension alone, whatever the rest of the path.
TEST(DesktopUiAssetPack, ContentTypeFollowsTheExtension) {
  EXPECT_EQ(content_type_for("/zuvo-desktop-ui-0123456789abcdef_bg.wasm"), "application/wasm");
  EXPECT_EQ(content_type_for("/snippets/zuvo-desktop-ui-0123456789abcdef/inline0.js"),
            "text/javascript");
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/styles-0123456789abcdef.css"), "text/css");
}

}  // namespace
}  // namespace zuvo::desktop_ui::pack
