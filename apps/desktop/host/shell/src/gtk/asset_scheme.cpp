/*
 * Bridges WebKit's custom-scheme requests to serve_asset. register_on installs on_request with
 * this object as user data. Each request is then answered either with the matching embedded file
 * and its headers or with a not-found error.
 */
#include "asset_scheme.hpp"

#include <string>

#include "zuvo/desktop_shell/command_allow_list.hpp"
#include "zuvo/desktop_shell/gtk/gobject_ptr.hpp"

namespace zuvo::desktop_shell::gtk {

AssetScheme::AssetScheme(const EmbeddedAssets& assets, const ContentSecurityPolicy& policy)
    : assets_(assets), policy_(policy) {}

void AssetScheme::register_on(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &AssetScheme::on_request, this,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

void AssetScheme::serve(WebKitURISchemeRequest* request) const {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Both the full URI and the path must be present. A request whose URI fails is_app_page gets the
  // same not-found reply as a missing file.
  auto response = (uri != nullptr && path != nullptr && is_app_page(uri))
                      ? serve_asset(assets_, policy_, path)
                      : core::Result<AssetResponse, AssetError>(core::err(AssetError::NotFound));
  if (!response) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // A copy: the request may still be read after the application is gone.
  GBytesPtr bytes(g_bytes_new(response->body.data(), response->body.size()));
  GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> reply = adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response->body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), 200, "OK");
  std::string content_type(response->content_type);
  // The type is set here as the response's content type and again as a Content-Type header from
  // response->headers.
  webkit_uri_scheme_response_set_content_type(reply.get(), content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void AssetScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  // GLib callback trampoline: self is the AssetScheme pointer passed to
  // webkit_web_context_register_uri_scheme in register_on.
  static_cast<const AssetScheme*>(self)->serve(request);
}

}  // namespace zuvo::desktop_shell::gtk
