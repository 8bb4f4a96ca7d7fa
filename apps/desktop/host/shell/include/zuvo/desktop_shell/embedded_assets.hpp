#pragma once
// The front-end files carried inside the executable and how one is served.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_shell/content_policy.hpp"

namespace zuvo::desktop_shell {

struct Asset {
  std::string_view path;  // exact request path, e.g. "/index.html"
  std::string_view content_type;
  std::string_view bytes;
};

struct PageScriptDigest {
  std::string path;
  std::string digest;
};

struct EmbeddedAssets {
  std::vector<Asset> files;
  // "'sha256-...'" sources allowed on every page (the script files).
  std::vector<std::string> script_digests;
  // Sources allowed on one page only (an inline script of that page).
  std::vector<PageScriptDigest> page_script_digests;
};

struct AssetResponse {
  std::string_view content_type;
  std::string_view body;
  // Sent as the response's header map, in this order.
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class AssetError {
  NotFound,  // no file has exactly this path
};

// Looks `path` up byte for byte (no index page for "/", no case folding, no
// query handling) and builds the response with the policy for that page.
core::Result<AssetResponse, AssetError> serve_asset(const EmbeddedAssets& assets,
                                                    const ContentSecurityPolicy& policy,
                                                    std::string_view path);

}  // namespace zuvo::desktop_shell
