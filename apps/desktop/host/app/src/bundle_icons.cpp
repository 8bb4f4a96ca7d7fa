/*
 * Builds the bundle's icon files from the drawn icon. bundle_icon_files draws six sizes and
 * encodes each one to PNG through gdk-pixbuf. The resulting images are reused for the three plain
 * PNG files, for an ICNS container of PNG elements and for an ICO container of uncompressed
 * bitmaps. Each IconImage carries both the raw RGBA, which the ICO writer reads, and the PNG
 * bytes, which ICNS and the plain files use. The little-endian helpers serve the ICO format and
 * the big-endian helper serves ICNS.
 */
#include "zuvo/desktop_host/app/bundle_icons.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/desktop_host/app/app_icon.hpp"
#include "zuvo/desktop_shell/gtk/gobject_ptr.hpp"

namespace zuvo::desktop_host {
namespace {

using desktop_shell::gtk::GCharPtr;
using desktop_shell::gtk::GErrorPtr;
using desktop_shell::gtk::GObjectPtr;

void put_le16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// An encoding failure at any size fails the whole bundle build through ZUVO_TRY.
core::Result<IconImage, std::string> drawn(int size) {
  std::vector<std::uint8_t> pixels = draw_app_icon(size);
  ZUVO_TRY(std::string png, encode_png(size, pixels));
  return IconImage{size, std::move(pixels), std::move(png)};
}

}  // namespace

core::Result<std::string, std::string> encode_png(int size, std::span<const std::uint8_t> rgba) {
  // The byte count must match the size exactly: size 16 needs 16 * 16 * 4 = 1024 bytes.
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * size * 4) {
    return core::err(std::string("the pixels do not fill the image"));
  }
  // The pixbuf wraps the caller's bytes with no destroy function, so `rgba` must stay alive until
  // the save below returns. A rowstride of size * 4 means rows carry no padding.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        size, size, size * 4, nullptr, nullptr));
  gchar* buffer = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &length, "png", &raw_error, nullptr)) {
    GErrorPtr error(raw_error);
    return core::err(std::string("PNG encoding failed: ") +
                     (error != nullptr ? error->message : "unknown error"));
  }
  // Takes ownership of the glib buffer so it is freed after its bytes are copied into the result.
  GCharPtr owned(buffer);
  return std::string(buffer, length);
}

std::string ico_file(std::span<const IconImage> images) {
  // Each entry: a BITMAPINFOHEADER whose height counts the colour rows and
  // the mask rows, bottom-up BGRA rows, then the 1-bit mask (set where the
  // pixel is fully transparent) in rows padded to four bytes.
  std::vector<std::string> entries;
  for (const IconImage& image : images) {
    const auto size = static_cast<std::uint32_t>(image.size);
    // Mask rows hold one bit per pixel, rounded up to whole four-byte words: 16 pixels need 2
    // bytes, padded to 4; 48 pixels need 6 bytes, padded to 8.
    const std::uint32_t mask_stride = (size + 31) / 32 * 4;
    std::string entry;
    put_le32(entry, 40);
    put_le32(entry, size);
    put_le32(entry, size * 2);
    put_le16(entry, 1);   // planes
    put_le16(entry, 32);  // bits per pixel
    put_le32(entry, 0);   // uncompressed
    // The image-size field covers the colour bytes plus the mask. For 16 pixels that is 1024 + 4 *
    // 16 = 1088.
    put_le32(entry, size * size * 4 + mask_stride * size);
    // The four remaining header fields are zero, which brings the header to its 40 bytes.
    for (int unused = 0; unused < 4; ++unused) put_le32(entry, 0);
    // Counting down from `size` visits row size - 1 first, which turns top-down RGBA into
    // bottom-up rows. The post-decrement test stops after row 0, so the loop body never sees a
    // wrapped unsigned value.
    for (std::uint32_t row = size; row-- > 0;) {
      for (std::uint32_t x = 0; x < size; ++x) {
        const std::uint8_t* pixel = &image.rgba[(static_cast<std::size_t>(row) * size + x) * 4];
        // Red and blue swap places, giving BGRA byte order.
        entry += static_cast<char>(pixel[2]);
        entry += static_cast<char>(pixel[1]);
        entry += static_cast<char>(pixel[0]);
        entry += static_cast<char>(pixel[3]);
      }
    }
    for (std::uint32_t row = size; row-- > 0;) {
      std::string bits(mask_stride, '\0');
      for (std::uint32_t x = 0; x < size; ++x) {
        if (image.rgba[(static_cast<std::size_t>(row) * size + x) * 4 + 3] == 0) {
          // The most significant bit of each byte is the leftmost of its eight pixels.
          bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
        }
      }
      entry += bits;
    }
    entries.push_back(std::move(entry));
  }

  std::string out;
  put_le16(out, 0);  // reserved
  put_le16(out, 1);  // an icon, not a cursor
  put_le16(out, static_cast<unsigned>(images.size()));
  // The first bitmap starts after the 6-byte header and one 16-byte directory entry per image.
  // With four images that is 6 + 64 = 70.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = images[i].size;
    // 256 is written as 0: the field is one byte.
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += '\0';       // no palette
    out += '\0';       // reserved
    put_le16(out, 1);  // colour planes
    put_le16(out, 32);
    // Offsets accumulate in directory order, which matches the order in which the entries are
    // appended below.
    put_le32(out, static_cast<std::uint32_t>(entries[i].size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  for (const std::string& entry : entries) out += entry;
  return out;
}

std::string icns_file(std::span<const IconImage> images) {
  std::string elements;
  // Each element is a four-character type, then a big-endian length that includes its own 8-byte
  // header.
  auto add = [&elements](std::string_view type, const std::string& png) {
    elements += type;
    put_be32(elements, static_cast<std::uint32_t>(8 + png.size()));
    elements += png;
  };
  for (const IconImage& image : images) {
    switch (image.size) {
      case 32:
        add("icp5", image.png);
        break;
      case 64:
        add("icp6", image.png);
        break;
      case 128:
        add("ic07", image.png);
        break;
      case 256:
        add("ic08", image.png);
        // The same 256-pixel PNG serves both as the single-density 256 element and as the
        // double-density 128 element.
        add("ic13", image.png);
        break;
      case 512:
        add("ic09", image.png);
        break;
      default:
        break;
    }
  }
  std::string out = "icns";
  // The total length counts the 8-byte "icns" header plus every element.
  put_be32(out, static_cast<std::uint32_t>(8 + elements.size()));
  return out + elements;
}

core::Result<std::vector<BundleIconFile>, std::string> bundle_icon_files() {
  std::vector<IconImage> images;
  // Of these sizes, 16 and 48 go only into the ICO file and 64 goes only into ICNS. No 512 image
  // is drawn, so no "ic09" element is ever written.
  for (int size : {16, 32, 48, 64, 128, 256}) {
    ZUVO_TRY(IconImage image, drawn(size));
    images.push_back(std::move(image));
  }
  auto png_of = [&images](int size) -> const std::string& {
    for (const IconImage& image : images) {
      if (image.size == size) return image.png;
    }
    return images.front().png;  // not reached: every size used is drawn above
  };
  std::vector<IconImage> ico_images;
  for (const IconImage& image : images) {
    // The ICO file gets sizes 16, 32, 48 and 256.
    if (image.size != 64 && image.size != 128) ico_images.push_back(image);
  }
  std::vector<BundleIconFile> files;
  files.push_back({"32x32.png", png_of(32)});
  files.push_back({"128x128.png", png_of(128)});
  files.push_back({"128x128@2x.png", png_of(256)});
  // icns_file receives all six images but drops 16 and 48, which have no element type. The file
  // therefore holds icp5, icp6, ic07, ic08 and ic13.
  files.push_back({"icon.icns", icns_file(images)});
  files.push_back({"icon.ico", ico_file(ico_images)});
  return files;
}

}  // namespace zuvo::desktop_host
