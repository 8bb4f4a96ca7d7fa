#pragma once
// The page's font stack begins with the names of the macOS system font, which fontconfig does not
// know. WebKitGTK then looked up every missing family of the stack, for every text size and weight
// on the first screen, before it reached the CJK face the stack lands on here: more than half of
// the first layout, about 60 ms of each start. A fontconfig rule that makes the system font's
// names stand for that face lets the first family resolve at once; what is drawn does not change.
//
// The rule reaches WebKit's web process through FONTCONFIG_FILE, which names a small file of ours
// that includes the configuration fontconfig would have loaded and adds the rule.

#include <filesystem>
#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"

namespace zuvo::desktop_shell::gtk {

// The face the stack resolves to on this platform, after its missing families.
inline constexpr std::string_view kStackFaceHere = "Noto Sans CJK SC";

// The configuration file: `base` (a fontconfig file name, resolved as fontconfig resolves
// FONTCONFIG_FILE) included first, then the rule.
std::string font_alias_config(std::string_view base);

// Writes font_alias_config to `dir`/fonts.conf, on top of the configuration named by
// `current_file` (the value of FONTCONFIG_FILE, empty when unset: fontconfig's own default), and
// returns the file to name in FONTCONFIG_FILE. An unchanged file is not written again; a changed
// one is replaced whole, so a host starting beside another never reads half a file.
core::Result<std::filesystem::path, std::string> write_font_alias_config(
    const std::filesystem::path& dir, std::string_view current_file);

}  // namespace zuvo::desktop_shell::gtk
