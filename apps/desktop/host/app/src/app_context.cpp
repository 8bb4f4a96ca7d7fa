/*
 * Assembles the static AppContext: it parses the version constant, fills in the "main" window's
 * title, size and minimum size, and takes the production policy. It builds the command allow-list
 * from the dispatcher's command names and copies the embedded front-end files and their script
 * digests into the shell's asset form. The development policy starts from a copy of the production
 * directives and only appends sources, so both policies keep the same directive order.
 */
#include "zuvo/desktop_host/app/app_context.hpp"

#include <string>
#include <utility>
#include <vector>

#include "zuvo/core/semver.hpp"
#include "zuvo/desktop_host/app/app_icon.hpp"
#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_ui/assets.hpp"

namespace zuvo::desktop_host {
namespace {

constexpr std::string_view kIndexPath = "/index.html";
constexpr std::string_view kVersion = "0.1.0";

// Copies each front-end asset's path, content type and bytes, and the digests of the script files.
// The index page's inline-script digest is tied to kIndexPath, so it belongs to that one page
// only.
desktop_shell::EmbeddedAssets embedded_assets() {
  desktop_shell::EmbeddedAssets out;
  for (const desktop_ui::Asset& asset : desktop_ui::assets()) {
    out.files.push_back({asset.path, asset.content_type, asset.bytes});
  }
  for (std::string_view digest : desktop_ui::script_digests()) {
    out.script_digests.emplace_back(digest);
  }
  out.page_script_digests.push_back(
      {std::string(kIndexPath), std::string(desktop_ui::index_inline_script_digest())});
  return out;
}

}  // namespace

desktop_shell::ContentSecurityPolicy production_policy() {
  // connect-src has no second IPC origin: the bridge posts through the web
  // view's script message handler, never over a network origin.
  return desktop_shell::ContentSecurityPolicy({
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
      {"style-src", {"'self'"}},
      {"img-src", {"'self'", "data:"}},
      {"font-src", {"'self'"}},
      {"connect-src", {"'self'", "ipc:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
      {"form-action", {"'none'"}},
  });
}

desktop_shell::ContentSecurityPolicy development_policy(std::string_view origin) {
  std::string websocket = "ws://" + std::string(origin.substr(origin.find("://") + 3));
  std::vector<desktop_shell::PolicyDirective> directives = production_policy().directives();
  // Sources are appended to the copied directives in place, so every other directive and source
  // keeps its production order.
  for (desktop_shell::PolicyDirective& directive : directives) {
    if (directive.name == "script-src") directive.sources.emplace_back("'unsafe-inline'");
    if (directive.name == "connect-src") directive.sources.push_back(websocket);
  }
  return desktop_shell::ContentSecurityPolicy(std::move(directives));
}

desktop_shell::DevelopmentSettings development_settings(std::string_view origin) {
  return {std::string(origin), development_policy(origin)};
}

core::Result<desktop_shell::AppContext, std::string> application_context() {
  // On failure, the message quotes kVersion together with the parser's own description, for the
  // start-up report.
  auto version = core::Version::parse(kVersion);
  if (!version) {
    return core::err("版本号“" + std::string(kVersion) + "”不是有效的语义化版本：" +
                     std::string(core::describe(version.error())));
  }

  desktop_shell::AppContext context;
  context.product_name = "青禾";
  context.version = std::move(version).value();
  context.identifier = std::string(kBundleIdentifier);

  desktop_shell::WindowConfig& window = context.window;
  window.label = "main";
  window.title = "青禾桌面工作台";
  window.content_path = std::string(kIndexPath);
  window.width = 1280;
  window.height = 800;
  window.min_width = 960;
  window.min_height = 640;

  context.policy = production_policy();
  std::vector<std::string> commands;
  for (std::string_view name : command_names()) commands.emplace_back(name);
  // The allow-list is keyed by window.label itself, so the list's label and the window's label
  // cannot drift apart.
  context.allow_list = desktop_shell::CommandAllowList(window.label, std::move(commands));
  context.assets = embedded_assets();
  // Width and height of 32, with the static pixel span that app_icon_rgba draws at compile time
  // (32 * 32 * 4 = 4096 bytes).
  context.icon = {kAppIconSize, kAppIconSize, app_icon_rgba()};
  return context;
}

}  // namespace zuvo::desktop_host
