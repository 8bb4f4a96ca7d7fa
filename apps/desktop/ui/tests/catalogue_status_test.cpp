#include <gtest/gtest.h>

#include "components/pages/catalogue_status.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

TEST(CatalogueStatus, OnlyTheDesktopShellReplacesTheLineAndOnlyOnce) {
  CatalogueStatus preview;
  apply_catalogue_rule(preview, /*desktop_bridge=*/false);
  apply_catalogue_rule(preview, /*desktop_bridge=*/false);
  EXPECT_EQ(preview, CatalogueStatus{});
  EXPECT_EQ(preview.text, "尚未读取云端插件目录。");

  CatalogueStatus desktop;
  apply_catalogue_rule(desktop, /*desktop_bridge=*/true);
  EXPECT_EQ(desktop.text, "尚未配置云端目录；本地 Pi 功能不受影响。");
  EXPECT_TRUE(desktop.set);
  // A later run finds the line already set and leaves it alone.
  desktop.text = "kept";
  apply_catalogue_rule(desktop, /*desktop_bridge=*/true);
  EXPECT_EQ(desktop.text, "kept");
}

}  // namespace
}  // namespace zuvo::desktop_ui::pages
