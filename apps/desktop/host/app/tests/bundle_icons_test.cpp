// The icon files the build wrote, read back with gdk-pixbuf's standard image
// loaders (PNG, ICO, ICNS), compared with the window icon's drawing.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zuvo/desktop_host/app/app_icon.hpp"
#include "zuvo/desktop_host/app/bundle_icons.hpp"
#include "zuvo/desktop_shell/gtk/gobject_ptr.hpp"

namespace zuvo::desktop_host {
namespace {

using desktop_shell::gtk::GErrorPtr;
using desktop_shell::gtk::GObjectPtr;

// Pixels as load returns them: width by height, four bytes per pixel in R, G, B, A order, rows top
// to bottom with no padding. A file that failed to load leaves all three empty or zero.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes one file with gdk-pixbuf and repacks its pixels into Decoded. If the file cannot be
// read, the call records a test failure carrying the GError text and returns an empty Decoded, so
// the size checks that follow also fail.
Decoded load(const std::filesystem::path& path) {
  GError* raw_error = nullptr;
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
  GErrorPtr error(raw_error);
  EXPECT_NE(pixbuf, nullptr) << path << ": " << (error ? error->message : "");
  if (!pixbuf) return {};
  Decoded out{gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get()), {}};
  // Every icon must carry alpha. Without it a pixel has only three channels, and the copy below
  // would take a byte from the next pixel.
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get())) << path;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // The offset steps by rowstride and by the pixbuf's own channel count, which skips any
      // padding at the end of a row. Only the first four bytes of each pixel are kept.
      for (int c = 0; c < 4; ++c) out.rgba.push_back(pixels[y * stride + x * channels + c]);
    }
  }
  return out;
}

TEST(BundleIcons, TheBuildWroteTheFiveFilesReadableAtTheirSizes) {
  const std::filesystem::path dir = ZUVO_BUNDLE_ICONS_DIR;
  struct Case {
    const char* name;
    int size;  // of the image a reader takes: the largest one in the file
  };
  const Case cases[] = {
      {"32x32.png", 32},  {"128x128.png", 128}, {"128x128@2x.png", 256},
      {"icon.icns", 256}, {"icon.ico", 256},
  };
  for (const Case& c : cases) {
    Decoded image = load(dir / c.name);
    EXPECT_EQ(image.width, c.size) << c.name;
    EXPECT_EQ(image.height, c.size) << c.name;
    // Each file must match the drawing at its own size byte for byte, including the one image a
    // reader takes from the ICO and ICNS files.
    EXPECT_EQ(image.rgba, draw_app_icon(c.size)) << c.name << " is not the window icon's drawing";
  }
}

TEST(BundleIcons, The32PixelFileIsTheWindowIcon) {
  Decoded image = load(std::filesystem::path(ZUVO_BUNDLE_ICONS_DIR) / "32x32.png");
  auto window_icon = app_icon_rgba();
  // app_icon_rgba's container is copied into a vector so it can be compared with Decoded::rgba.
  EXPECT_EQ(image.rgba, std::vector<std::uint8_t>(window_icon.begin(), window_icon.end()));
}

TEST(BundleIcons, DrawingScalesWithoutChangingTheWindowIcon) {
  auto window_icon = app_icon_rgba();
  EXPECT_EQ(draw_app_icon(32), std::vector<std::uint8_t>(window_icon.begin(), window_icon.end()));
  // Size zero yields no pixels rather than a failure.
  EXPECT_TRUE(draw_app_icon(0).empty());
  // The corners stay transparent and the centre covered at every size.
  for (int size : {16, 128, 256}) {
    auto pixels = draw_app_icon(size);
    // The buffer holds size × size × 4 bytes, for example 262144 at size 256.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size) * size * 4) << size;
    // Byte 3 is the alpha of the top-left pixel.
    EXPECT_EQ(pixels[3], 0) << size;
    // Alpha of the centre pixel: at size 16 the index is (8 × 16 + 8) × 4 + 3 = 547.
    EXPECT_EQ(pixels[(static_cast<std::size_t>(size / 2) * size + size / 2) * 4 + 3], 255) << size;
  }
}

TEST(BundleIcons, IcoEntriesAreBottomUpBitmapsWithATransparencyMask) {
  // Two by two: opaque red top left, transparent top right, opaque blue below.
  IconImage image{2, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255}, "unused"};
  std::vector<IconImage> images = {image};
  std::string ico = ico_file(images);
  const std::size_t entry = 6 + 16;
  // The 6-byte file header, one 16-byte directory entry, a 40-byte bitmap header, 16 bytes of
  // colour (2 × 2 pixels × 4), then the mask: two rows, each padded to 4 bytes. That totals 86.
  ASSERT_EQ(ico.size(), entry + 40 + 2 * 2 * 4 + 2 * 4);
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(static_cast<unsigned char>(ico[6]), 2);
  // The entry's data offset is 22, so the image starts right after the directory.
  EXPECT_EQ(static_cast<unsigned char>(ico[6 + 12]), entry) << "offset of the entry";
  EXPECT_EQ(static_cast<unsigned char>(ico[entry + 8]), 4) << "height counts the mask rows";
  const std::string colour = ico.substr(entry + 40, 16);
  EXPECT_EQ(colour, std::string("\xff\0\0\xff\xff\0\0\xff"  // bottom row first, BGRA
                                "\0\0\xff\xff\0\0\0\0",
                                16));
  // The mask runs most significant bit first, bottom row first. 0x40 is the second bit of the top
  // row, the top-right pixel. The bottom row is all zero.
  EXPECT_EQ(ico.substr(entry + 56), std::string("\0\0\0\0\x40\0\0\0", 8))
      << "only the transparent pixel is masked";
}

TEST(BundleIcons, IcnsHoldsOnePngElementPerKnownSize) {
  std::vector<IconImage> images = {{16, {}, "sixteen"}, {256, {}, "two-five-six"}};
  std::string icns = icns_file(images);  // 16 has no PNG element type: left out
  // The 256 image is written twice, as ic08 and as ic13, and the 16 image is dropped. That gives
  // an 8-byte header plus two elements of an 8-byte element header and 12 data bytes, 48 in all.
  ASSERT_EQ(icns.size(), 8u + 2 * (8 + 12));
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // The file length is big-endian and counts the header: 0x30 is 48.
  EXPECT_EQ(icns.substr(4, 4), std::string("\0\0\0\x30", 4));
  EXPECT_EQ(icns.substr(8, 4), "ic08");
  // The element's data is the image's third field, copied as it stands.
  EXPECT_EQ(icns.substr(16, 12), "two-five-six");
  EXPECT_EQ(icns.substr(28, 4), "ic13");
}

}  // namespace
}  // namespace zuvo::desktop_host
