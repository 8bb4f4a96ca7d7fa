// Build step: writes the bundle's five icon files into the folder given.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "zuvo/desktop_host/app/bundle_icons.hpp"

// Exit status 2 means wrong usage, 1 means the icons could not be made or written, and 0 means all
// files were written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zuvo-bundle-icons OUTPUT_DIR\n");
    return 2;
  }
  auto files = zuvo::desktop_host::bundle_icon_files();
  if (!files) {
    std::fprintf(stderr, "zuvo-bundle-icons: %s\n", files.error().c_str());
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // A creation failure is ignored here; it surfaces as a write error on the first file.
  std::filesystem::create_directories(dir, ec);
  for (const auto& file : *files) {
    std::ofstream out(dir / file.name, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    // Closing before testing the stream makes a failed flush show up as an error. Files already
    // written stay on disk.
    out.close();
    if (!out) {
      std::fprintf(stderr, "zuvo-bundle-icons: cannot write %s\n", (dir / file.name).c_str());
      return 1;
    }
  }
  return 0;
}
