#pragma once

#include <string_view>

namespace zuvo::desktop_ui::workspace {

// The project path as a start sends it: trimmed of Unicode white space at
// both ends. `text` is UTF-8, as every value read from the page is.
std::string_view trimmed_project_path(std::string_view text);

// Whether a trimmed path looks absolute enough to offer a start: a POSIX path
// ("/..."), a drive-letter path ("C:\..." or "C:/...") or a network path
// ("\\..."). The host still checks that it names an existing folder.
bool start_path_accepted(std::string_view trimmed_path);

}  // namespace zuvo::desktop_ui::workspace
