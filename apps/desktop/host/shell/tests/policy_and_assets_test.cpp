/*
 * Tests how ContentSecurityPolicy joins its directives and adds script sources, how serve_asset
 * looks up embedded files and which headers it sets, and how CommandAllowList judges a window
 * label, page URI and command name together. sample_assets holds three files, script digests that
 * apply to every file and one inline digest that applies only to /index.html. header returns a
 * response header by exact name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zuvo/desktop_shell/command_allow_list.hpp"
#include "zuvo/desktop_shell/content_policy.hpp"
#include "zuvo/desktop_shell/embedded_assets.hpp"

namespace zuvo::desktop_shell {
namespace {

ContentSecurityPolicy small_policy() {
  // Directives keep the order given, and each directive's sources keep theirs.
  return ContentSecurityPolicy({{"default-src", {"'self'"}},
                                {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
                                {"object-src", {"'none'"}}});
}

TEST(ContentSecurityPolicy, JoinsDirectivesWithoutTrailingSeparator) {
  EXPECT_EQ(small_policy().text(),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; object-src 'none'");
}

TEST(ContentSecurityPolicy, ScriptSourcesGoOnlyIntoScriptSrcInOrder) {
  std::vector<std::string> digests{"'sha256-A'", "'sha256-B'"};
  // Added sources go after script-src's own ones, in the order given; other directives are
  // unchanged.
  EXPECT_EQ(small_policy().with_script_sources(digests).text(),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-A' 'sha256-B'; "
            "object-src 'none'");
}

EmbeddedAssets sample_assets() {
  EmbeddedAssets assets;
  assets.files = {{"/index.html", "text/html; charset=utf-8", "<html></html>"},
                  {"/app_bg.wasm", "application/wasm", "\0asm"},
                  {"/app.js", "text/javascript; charset=utf-8", "export {}"}};
  // script_digests are added to every file's policy; page_script_digests only to the file at the
  // named path.
  assets.script_digests = {"'sha256-snippet'", "'sha256-binding'"};
  assets.page_script_digests = {{"/index.html", "'sha256-inline'"}};
  return assets;
}

std::string header(const AssetResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  // A marker instead of an empty string, so a missing header differs from an empty one in the
  // failure output.
  return "<absent>";
}

TEST(ServeAsset, IndexPageCarriesItsInlineDigestOtherFilesOnlyTheScriptDigests) {
  auto index = serve_asset(sample_assets(), small_policy(), "/index.html");
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(index->body, "<html></html>");
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(header(*index, "Content-Type"), "text/html; charset=utf-8");
  // The index page's policy gets the shared digests first, then its own inline digest.
  EXPECT_EQ(header(*index, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-snippet' "
            "'sha256-binding' 'sha256-inline'; object-src 'none'");

  auto module = serve_asset(sample_assets(), small_policy(), "/app_bg.wasm");
  ASSERT_TRUE(module.ok());
  EXPECT_EQ(header(*module, "Content-Type"), "application/wasm");
  // Any other file gets only the shared digests.
  EXPECT_EQ(header(*module, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-snippet' "
            "'sha256-binding'; object-src 'none'");
}

TEST(ServeAsset, LooksPathsUpExactly) {
  struct Case {
    const char* name;
    std::string path;
  };
  // Lookup does no rewriting: no index page for "/", no added slash, no case folding, no percent
  // decoding and no resolving of "..".
  const Case cases[] = {
      {"root has no index page", "/"},    {"empty path", ""},
      {"no leading slash", "index.html"}, {"letter case differs", "/Index.html"},
      {"trailing slash", "/index.html/"}, {"percent-encoded slash", "%2Findex.html"},
      {"parent step", "/../index.html"},  {"unknown file", "/secret.txt"},
  };
  for (const Case& c : cases) {
    auto response = serve_asset(sample_assets(), small_policy(), c.path);
    ASSERT_FALSE(response.ok()) << c.name;
    EXPECT_EQ(response.error(), AssetError::NotFound) << c.name;
  }
}

TEST(CommandAllowList, AdmitsOnlyListedCommandsFromTheMainWindowOnAppPages) {
  // Commands are admitted only from the window labelled "main", and only these two names.
  CommandAllowList list("main", {"app_bootstrap", "pi_probe"});
  struct Case {
    const char* name;
    const char* label;
    const char* uri;
    const char* command;
    bool admitted;
  };
  // The page must be on the zuvo scheme and exactly host localhost, without port or user info; any
  // path, query and fragment are fine. Command names must match exactly.
  const Case cases[] = {
      {"listed command from the app page", "main", "zuvo://localhost/index.html", "app_bootstrap",
       true},
      {"any app page", "main", "zuvo://localhost/other.html?x#y", "pi_probe", true},
      {"unlisted command", "main", "zuvo://localhost/index.html", "pi_start", false},
      {"letter case differs", "main", "zuvo://localhost/index.html", "App_bootstrap", false},
      {"trailing blank", "main", "zuvo://localhost/index.html", "app_bootstrap ", false},
      {"empty command", "main", "zuvo://localhost/index.html", "", false},
      {"other window", "second", "zuvo://localhost/index.html", "app_bootstrap", false},
      {"remote page", "main", "https://example.com/index.html", "app_bootstrap", false},
      {"look-alike host", "main", "zuvo://localhost.example/index.html", "app_bootstrap", false},
      {"other port", "main", "zuvo://localhost:8080/index.html", "app_bootstrap", false},
      {"user info", "main", "zuvo://localhost@evil/index.html", "app_bootstrap", false},
      {"blank page", "main", "about:blank", "app_bootstrap", false},
      {"no page yet", "main", "", "app_bootstrap", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.admits(c.label, c.uri, c.command), c.admitted) << c.name;
  }
}

TEST(CommandAllowList, DevelopmentOriginCountsOnlyWhenSetAndOnlyThatOrigin) {
  CommandAllowList list("main", {"app_bootstrap"});
  // Before a development origin is set, a page on it is refused like any other remote page.
  EXPECT_FALSE(list.admits("main", "http://127.0.0.1:5173/index.html", "app_bootstrap"));
  list.admit_development_origin("http://127.0.0.1:5173");
  struct Case {
    const char* name;
    const char* uri;
    bool admitted;
  };
  const Case cases[] = {
      {"the development server", "http://127.0.0.1:5173/index.html", true},
      {"the app's own files still", "zuvo://localhost/index.html", true},
      {"a longer port", "http://127.0.0.1:51730/index.html", false},
      {"another port", "http://127.0.0.1:5174/index.html", false},
      {"the origin without a path", "http://127.0.0.1:5173", false},
      {"another host", "http://127.0.0.2:5173/index.html", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.admits("main", c.uri, "app_bootstrap"), c.admitted) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_shell
