#pragma once
// The default window icon: a green rounded square with a light sprouting leaf,
// drawn by code when the host is compiled (no image file to ship or decode).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zuvo::desktop_host {

inline constexpr int kAppIconSize = 32;
inline constexpr std::size_t kAppIconBytes = std::size_t{kAppIconSize} * kAppIconSize * 4;

// Straight (not premultiplied) RGBA, rows from the top; static storage.
std::span<const std::uint8_t, kAppIconBytes> app_icon_rgba();

// The same drawing at `size` x `size` pixels, for the bundle's icon files; at
// 32 it equals app_icon_rgba(). Empty for a size below 1.
std::vector<std::uint8_t> draw_app_icon(int size);

}  // namespace zuvo::desktop_host
