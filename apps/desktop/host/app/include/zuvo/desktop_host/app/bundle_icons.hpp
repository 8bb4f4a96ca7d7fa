#pragma once
// The bundle's five icon files, made from the window icon's drawing when the
// host is built: "32x32.png", "128x128.png", "128x128@2x.png" (256 x 256
// pixels), "icon.icns" and "icon.ico".

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zuvo/core/result.hpp"

namespace zuvo::desktop_host {

struct IconImage {
  int size = 0;                    // square, in pixels
  std::vector<std::uint8_t> rgba;  // straight RGBA, rows from the top
  std::string png;                 // the same pixels encoded as PNG
};

struct BundleIconFile {
  std::string name;  // inside the bundle's "icons/" folder
  std::string bytes;
};

// Encodes straight RGBA pixels (rows from the top) as PNG.
core::Result<std::string, std::string> encode_png(int size, std::span<const std::uint8_t> rgba);

// An ICO file with one uncompressed 32-bit bitmap entry per image (sizes 1 to
// 256): readers that take no PNG entries (gdk-pixbuf among them) read it too.
std::string ico_file(std::span<const IconImage> images);

// An ICNS file with one PNG element per image: 32 as "icp5", 64 as "icp6",
// 128 as "ic07", 256 as "ic08" and as "ic13" (128 at double density), 512 as
// "ic09". Other sizes have no element type and are left out.
std::string icns_file(std::span<const IconImage> images);

// The five files, in the order the bundle lists them.
core::Result<std::vector<BundleIconFile>, std::string> bundle_icon_files();

}  // namespace zuvo::desktop_host
