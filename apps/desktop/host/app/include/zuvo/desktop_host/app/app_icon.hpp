#pragma once
// The default window icon: a green rounded square with a light sprouting leaf,
// drawn by code when the host is compiled (no image file to ship or decode).

#include <cstddef>
#include <cstdint>
#include <span>

namespace zuvo::desktop_host {

inline constexpr int kAppIconSize = 32;
inline constexpr std::size_t kAppIconBytes = std::size_t{kAppIconSize} * kAppIconSize * 4;

// Straight (not premultiplied) RGBA, rows from the top; static storage.
std::span<const std::uint8_t, kAppIconBytes> app_icon_rgba();

}  // namespace zuvo::desktop_host
