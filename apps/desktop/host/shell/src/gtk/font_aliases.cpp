/*
 * Builds a fontconfig file that includes an existing configuration and reassigns the system-font
 * family names to kStackFaceHere, then stores it in a given directory. write_font_alias_config
 * renders the text with font_alias_config. It skips writing when the file already holds exactly
 * that text. Otherwise it creates the directory chain and replaces the file through a temporary.
 */
#include "zuvo/desktop_shell/gtk/font_aliases.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "zuvo/core/try.hpp"
#include "zuvo/desktop_shell/data_dir.hpp"

namespace zuvo::desktop_shell::gtk {
namespace {

// Only the names that mean "the system's interface font". The other families of the stack are
// real faces a user may have installed, and stay what they are.
constexpr std::string_view kSystemFontNames[] = {"-apple-system", "BlinkMacSystemFont"};

constexpr std::string_view kFileName = "fonts.conf";

// Escapes the characters that could end element text or a quoted attribute; for example "a&b"
// becomes "a&amp;b".
std::string xml_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string system_error(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + "：" + std::strerror(error);
}

core::Result<void, std::string> replace_file(const std::filesystem::path& path,
                                             std::string_view content) {
  // mkstemp fills in the trailing XXXXXX in place, so the temporary sits beside the target in the
  // same directory and rename can swap it in atomically.
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return core::err(system_error("无法创建文件", path, errno));
  std::size_t written = 0;
  int error = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    // An interrupted write is retried, and a short write advances written and loops for the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // A close failure counts only when no write error came first, so the earliest errno is the one
  // reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  // On any failure the temporary is removed and the existing file is left untouched.
  if (error != 0) {
    ::unlink(temporary.c_str());
    return core::err(system_error("无法写入文件", path, error));
  }
  return {};
}

}  // namespace

std::string font_alias_config(std::string_view base) {
  std::string config =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n"
      "  <include ignore_missing=\"yes\">" +
      xml_text(base) + "</include>\n";
  for (std::string_view name : kSystemFontNames) {
    config +=
        "  <match target=\"pattern\">\n"
        "    <test name=\"family\" compare=\"eq\"><string>" +
        xml_text(name) +
        "</string></test>\n"
        "    <edit name=\"family\" mode=\"assign\" binding=\"same\"><string>" +
        xml_text(kStackFaceHere) +
        "</string></edit>\n"
        "  </match>\n";
  }
  config += "</fontconfig>\n";
  return config;
}

core::Result<std::filesystem::path, std::string> write_font_alias_config(
    const std::filesystem::path& dir, std::string_view current_file) {
  const std::filesystem::path file = dir / kFileName;
  // A host started from a host inherits our own file; including it from itself would leave
  // fontconfig with no configuration at all, so the default stands in.
  std::string_view base = current_file;
  if (base.empty() || std::filesystem::path(base) == file) base = "fonts.conf";
  const std::string config = font_alias_config(base);

  std::ifstream existing(file, std::ios::binary);
  // Comparing full contents keeps repeated starts from rewriting an unchanged file. A missing or
  // unreadable file simply fails the comparison.
  if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == config) return file;
  existing.close();

  // The directories come first because mkstemp does not create the parent directory.
  ZUVO_TRY_VOID(create_private_directories(dir));
  ZUVO_TRY_VOID(replace_file(file, config));
  return file;
}

}  // namespace zuvo::desktop_shell::gtk
