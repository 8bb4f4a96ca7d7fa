/*
 * Checks that font_alias_config produces fontconfig XML which, loaded into a fresh FcConfig, sends
 * the system-font names to the stack's first face while still applying a base file it includes,
 * and that write_font_alias_config puts that XML into a folder. Every test works inside a
 * TempFolder whose name holds XML special characters. first_family_for runs fontconfig's pattern
 * substitution, so the family a request turns into can be compared with what is expected.
 */
#include "zuvo/desktop_shell/gtk/font_aliases.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::desktop_shell::gtk {
namespace {

namespace fs = std::filesystem;

// Deleters let unique_ptr free fontconfig objects on every way out of a test, including an ASSERT
// that returns early.
struct ConfigDestroy {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDestroy {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};

class FontAliases : public ::testing::Test {
 protected:
  // The first family fontconfig asks for once `config` has rewritten a request for `family`.
  static std::string first_family_for(FcConfig* config, const char* family) {
    std::unique_ptr<FcPattern, PatternDestroy> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcChar8* first = nullptr;
    // An empty string means substitution left no family at index 0, which fails any comparison
    // with a real face name.
    if (FcPatternGetString(pattern.get(), FC_FAMILY, 0, &first) != FcResultMatch) return {};
    return reinterpret_cast<const char*>(first);
  }

  // '&' and '<' in the path: the base file's name must reach fontconfig as written.
  zuvo::testing::TempFolder root_{"zuvo-fonts-&<-"};
};

TEST_F(FontAliases, TheSystemFontsNamesStandForTheStacksFaceAndTheBaseConfigurationStillHolds) {
  const fs::path base = root_ / "base.conf";
  // The base file renames one made-up family to Base Face, so that rename shows up only if the
  // generated config really includes this file.
  std::ofstream(base) << R"(<?xml version="1.0"?>
<fontconfig>
  <match target="pattern">
    <test name="family"><string>zuvo-base-family</string></test>
    <edit name="family" mode="assign" binding="same"><string>Base Face</string></edit>
  </match>
</fontconfig>
)";
  // The base path is passed as written, so the '&' and '<' in the folder name must be escaped by
  // the generated XML for parsing to succeed.
  const std::string config = font_alias_config(base.string());
  std::unique_ptr<FcConfig, ConfigDestroy> loaded(FcConfigCreate());
  // FcTrue asks fontconfig to report parse problems; on failure the whole generated text is
  // printed.
  ASSERT_TRUE(FcConfigParseAndLoadFromMemory(
      loaded.get(), reinterpret_cast<const FcChar8*>(config.c_str()), FcTrue))
      << config;

  struct Case {
    const char* asked;
    const char* first;
  };
  // Each case pairs the family asked for with the first family that substitution must yield.
  const Case cases[] = {
      {"-apple-system", "Noto Sans CJK SC"},
      {"BlinkMacSystemFont", "Noto Sans CJK SC"},
      // Real faces a user may have installed keep their own name.
      {"Segoe UI", "Segoe UI"},
      {"PingFang SC", "PingFang SC"},
      {"zuvo-base-family", "Base Face"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_family_for(loaded.get(), c.asked), c.first) << c.asked;
  }
}

TEST_F(FontAliases, TheFileIsWrittenOnceAndNeverIncludesItself) {
  const fs::path dir = root_ / "cache" / "app";
  // With an empty base path the written file includes "fonts.conf", as the first read below shows.
  auto file = write_font_alias_config(dir, "");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(*file, dir / "fonts.conf");
  auto read = [&] {
    std::ifstream in(*file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(), font_alias_config("fonts.conf"));

  // The inode taken here is compared after the second write; the same inode shows the file was
  // left in place rather than replaced.
  struct stat before {};
  ASSERT_EQ(::stat(file->c_str(), &before), 0);
  // A host started by this one inherits FONTCONFIG_FILE naming the file itself.
  auto again = write_font_alias_config(dir, file->string());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(read(), font_alias_config("fonts.conf"));
  struct stat after {};
  ASSERT_EQ(::stat(file->c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged file was written again";

  // A different base path changes the content, so this time the file is rewritten.
  auto other = write_font_alias_config(dir, "/etc/zuvo-user-fonts.conf");
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(read(), font_alias_config("/etc/zuvo-user-fonts.conf"));
  // The folder's first entry must be the file, so no temporary file from the rewrite stays beside
  // it.
  EXPECT_EQ(fs::directory_iterator(dir)->path(), *file) << "a temporary file was left behind";
}

TEST_F(FontAliases, AFolderThatCannotBeMadeIsAnError) {
  // A regular file where a folder is needed makes creating the folders fail, and the error text
  // must name that path.
  std::ofstream(root_ / "plain-file") << "x";
  auto file = write_font_alias_config(root_ / "plain-file" / "app", "");
  ASSERT_FALSE(file.ok());
  EXPECT_NE(file.error().find("plain-file"), std::string::npos) << file.error();
}

}  // namespace
}  // namespace zuvo::desktop_shell::gtk
