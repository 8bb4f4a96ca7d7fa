#pragma once
// The application's own scheme on a web context: the embedded files, served under the content
// policy to the application's pages and to nothing else.
//
// - Registered once per web context; WebKit keeps calling back for as long as the context
//   lives, so the scheme (and the files and policy it reads) must outlive the context.
// - The scheme counts as secure, so its pages are secure contexts (crypto, module scripts) as
//   an https page would be.
// - A request for a path with no file, or from a page that is not the application's, fails as
//   "not found"; a response is a copy of the file, so it stays readable after the scheme is gone.
// Main thread only, like the web context.

#include <webkit2/webkit2.h>

#include "zuvo/desktop_shell/content_policy.hpp"
#include "zuvo/desktop_shell/embedded_assets.hpp"

namespace zuvo::desktop_shell::gtk {

class AssetScheme {
 public:
  // Both are borrowed, not copied.
  AssetScheme(const EmbeddedAssets& assets, const ContentSecurityPolicy& policy);
  AssetScheme(const AssetScheme&) = delete;
  AssetScheme& operator=(const AssetScheme&) = delete;

  void register_on(WebKitWebContext* context);

 private:
  void serve(WebKitURISchemeRequest* request) const;
  static void on_request(WebKitURISchemeRequest* request, gpointer self);

  const EmbeddedAssets& assets_;
  const ContentSecurityPolicy& policy_;
};

}  // namespace zuvo::desktop_shell::gtk
