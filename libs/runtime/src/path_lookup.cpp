/*
 * Looks a bare program name up in a colon-separated directory list, the given one or else PATH,
 * and returns the first candidate that is a regular file with any execute bit set.
 */
#include "zuvo/runtime/path_lookup.hpp"

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace zuvo::runtime {

std::optional<std::filesystem::path> find_in_path(std::string_view name,
                                                  std::optional<std::string_view> search_path) {
  // A name with a slash is already a path and is not looked up.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string text;
  if (search_path) {
    text = *search_path;
  } else {
    const char* env = std::getenv("PATH");
    if (env == nullptr) return std::nullopt;
    text = env;
  }
  std::size_t begin = 0;
  // The <= keeps a trailing colon's empty last entry in the loop, where it is skipped like any
  // other empty one.
  while (begin <= text.size()) {
    std::size_t end = text.find(':', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view dir(text.data() + begin, end - begin);
    begin = end + 1;
    // An empty or relative entry would find programs in whatever the current directory is.
    if (dir.empty() || dir.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace zuvo::runtime
