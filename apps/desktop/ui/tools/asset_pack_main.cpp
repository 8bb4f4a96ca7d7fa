// Build step: reads the built front-end files, names them by content digest,
// fills in the index page, and writes the host's asset table as C++ source plus
// a copy of the served tree for inspection.
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "asset_pack.hpp"

namespace {

namespace fs = std::filesystem;
namespace pack = zuvo::desktop_ui::pack;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "zuvo-ui-asset-pack: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return fail("libsodium failed to initialise");
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* required :
       {"--snippet", "--binding", "--wasm", "--styles", "--index", "--cpp", "--dist"}) {
    if (!options.contains(required)) {
      return fail(std::string("missing ") + required +
                  " (usage: --snippet F --binding F --wasm F --styles F --index F --cpp OUT "
                  "--dist DIR)");
    }
  }

  pack::Sources sources;
  for (auto [option, target] :
       {std::pair{"--snippet", &sources.snippet}, std::pair{"--binding", &sources.binding},
        std::pair{"--wasm", &sources.wasm}, std::pair{"--styles", &sources.styles},
        std::pair{"--index", &sources.index_template}}) {
    auto bytes = read_file(options[option]);
    if (!bytes) return fail("cannot read " + options[option]);
    *target = std::move(*bytes);
  }

  auto built = pack::build_pack(sources);
  if (!built) return fail(built.error());

  // A fresh tree each time, so files of earlier builds under other digests
  // never linger beside the current ones.
  const fs::path dist = options["--dist"];
  std::error_code ec;
  fs::remove_all(dist, ec);
  // The index page last: a development server that sees it change reloads the
  // page, which must then find every file the index page names.
  std::vector<const pack::PackedAsset*> order;
  for (const auto& asset : built->assets) {
    if (asset.path != "/index.html") order.push_back(&asset);
  }
  for (const auto& asset : built->assets) {
    if (asset.path == "/index.html") order.push_back(&asset);
  }
  for (const pack::PackedAsset* asset : order) {
    if (!write_file(dist / asset->path.substr(1), asset->bytes)) {
      return fail("cannot write " + (dist / asset->path.substr(1)).string());
    }
  }
  if (!write_file(options["--cpp"], pack::render_cpp(*built))) {
    return fail("cannot write " + options["--cpp"]);
  }
  return 0;
}
