#include "zuvo/desktop_shell/embedded_assets.hpp"

namespace zuvo::desktop_shell {

core::Result<AssetResponse, AssetError> serve_asset(const EmbeddedAssets& assets,
                                                    const ContentSecurityPolicy& policy,
                                                    std::string_view path) {
  for (const Asset& asset : assets.files) {
    if (asset.path != path) continue;
    std::vector<std::string> sources = assets.script_digests;
    for (const PageScriptDigest& page : assets.page_script_digests) {
      if (page.path == path) sources.push_back(page.digest);
    }
    AssetResponse response{asset.content_type, asset.bytes, {}};
    // The content type goes into the header map as well: WebKitGTK otherwise
    // hands the module over without "application/wasm" and streaming
    // compilation of the WebAssembly module fails over to a slower path.
    response.headers.emplace_back("Content-Type", std::string(asset.content_type));
    response.headers.emplace_back("Content-Security-Policy",
                                  policy.with_script_sources(sources).text());
    return response;
  }
  return core::err(AssetError::NotFound);
}

}  // namespace zuvo::desktop_shell
