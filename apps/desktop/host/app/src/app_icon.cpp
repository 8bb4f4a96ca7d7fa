#include "zuvo/desktop_host/app/app_icon.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace zuvo::desktop_host {
namespace {

struct Rgb {
  int r;
  int g;
  int b;
};

constexpr Rgb kTile{62, 142, 105};   // calm green
constexpr Rgb kLeaf{226, 242, 230};  // pale green, nearly white

// Geometry in pixel units on the 32 x 32 grid; other sizes scale it.
constexpr double kGrid = 32.0;
constexpr double kInset = 1.0;
constexpr double kCorner = 7.0;
// The leaf is a lens (the overlap of two discs) leaning towards the top right:
// long axis along u = (1, -1) / sqrt 2, the discs' centres on v = (1, 1) / sqrt 2.
constexpr double kHalfRoot2 = 0.70710678118654752;
constexpr double kLeafX = 16.6;
constexpr double kLeafY = 15.4;
constexpr double kHalfLength = 9.6;
constexpr double kHalfWidth = 4.5;
// The two discs whose overlap has that length and width.
constexpr double kDiscRadius =
    (kHalfLength * kHalfLength + kHalfWidth * kHalfWidth) / (2 * kHalfWidth);
constexpr double kDiscOffset = kDiscRadius - kHalfWidth;
constexpr double kVeinHalfWidth = 0.55;  // the midrib, in the tile's colour
constexpr double kStemHalfWidth = 0.8;
constexpr double kStemLength = 4.0;  // beyond the leaf's lower tip

constexpr int kSamples = 4;  // per axis, for smooth edges

constexpr bool in_tile(double x, double y) {
  double lo = kInset + kCorner;
  double hi = kGrid - kInset - kCorner;
  double cx = x < lo ? lo : (x > hi ? hi : x);
  double cy = y < lo ? lo : (y > hi ? hi : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCorner * kCorner;
}

constexpr bool in_disc(double x, double y, double cx, double cy) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kDiscRadius * kDiscRadius;
}

// Light where the leaf or its stem covers the point, except along the midrib.
constexpr bool in_mark(double x, double y) {
  double dx = x - kLeafX;
  double dy = y - kLeafY;
  double along = (dx - dy) * kHalfRoot2;   // towards the top right
  double across = (dx + dy) * kHalfRoot2;  // towards the bottom right
  double ox = kDiscOffset * kHalfRoot2;
  bool leaf = in_disc(x, y, kLeafX + ox, kLeafY + ox) && in_disc(x, y, kLeafX - ox, kLeafY - ox);
  bool stem = along <= -kHalfLength + 1.0 && along >= -kHalfLength - kStemLength &&
              across <= kStemHalfWidth && across >= -kStemHalfWidth;
  bool vein = leaf && along > -kHalfLength + 2.0 && along < kHalfLength - 3.0 &&
              across < kVeinHalfWidth && across > -kVeinHalfWidth;
  return (leaf || stem) && !vein;
}

// Draws `size` x `size` pixels into `out` (size * size * 4 bytes, zeroed).
constexpr void draw(int size, std::uint8_t* out) {
  constexpr int kPerPixel = kSamples * kSamples;
  const double scale = kGrid / size;  // grid units per pixel
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int covered = 0;
      int r = 0;
      int g = 0;
      int b = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = (px + (sx + 0.5) / kSamples) * scale;
          double y = (py + (sy + 0.5) / kSamples) * scale;
          if (!in_tile(x, y)) continue;
          Rgb colour = in_mark(x, y) ? kLeaf : kTile;
          ++covered;
          r += colour.r;
          g += colour.g;
          b += colour.b;
        }
      }
      std::size_t at = (static_cast<std::size_t>(py) * size + px) * 4;
      if (covered == 0) continue;  // fully transparent
      // Colour averaged over the covered samples only, so the tile's edge does
      // not darken towards black once the alpha is applied.
      out[at] = static_cast<std::uint8_t>((r + covered / 2) / covered);
      out[at + 1] = static_cast<std::uint8_t>((g + covered / 2) / covered);
      out[at + 2] = static_cast<std::uint8_t>((b + covered / 2) / covered);
      out[at + 3] = static_cast<std::uint8_t>((covered * 255 + kPerPixel / 2) / kPerPixel);
    }
  }
}

constexpr std::array<std::uint8_t, kAppIconBytes> draw_window_icon() {
  std::array<std::uint8_t, kAppIconBytes> out{};
  draw(kAppIconSize, out.data());
  return out;
}

constexpr std::array<std::uint8_t, kAppIconBytes> kPixels = draw_window_icon();

}  // namespace

std::span<const std::uint8_t, kAppIconBytes> app_icon_rgba() { return kPixels; }

std::vector<std::uint8_t> draw_app_icon(int size) {
  if (size <= 0) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4, 0);
  draw(size, out.data());
  return out;
}

}  // namespace zuvo::desktop_host
