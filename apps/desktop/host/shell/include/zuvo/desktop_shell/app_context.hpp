#pragma once
// The static configuration the host hands to the shell when it builds the
// application: identity, the one window, policy, allow-list and files.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zuvo/core/semver.hpp"
#include "zuvo/desktop_shell/command_allow_list.hpp"
#include "zuvo/desktop_shell/content_policy.hpp"
#include "zuvo/desktop_shell/embedded_assets.hpp"

namespace zuvo::desktop_shell {

// Settings that a platform lacks (title bar styles, link preview, task-bar
// flags) have no field here; each backend applies its own defaults for them.
struct WindowConfig {
  std::string label;
  std::string title;
  std::string content_path;  // an embedded file, e.g. "/index.html"
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centred = true;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool developer_tools = false;
};

// Straight (not premultiplied) RGBA, four bytes a pixel, rows from the top.
// The bytes are not owned: they must outlive the context, like the assets.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

// A development run: the window's content comes from a local development
// server instead of the embedded files, under a policy that also allows inline
// scripts (the server's reload hook) and a WebSocket to that server.
struct DevelopmentSettings {
  std::string origin;  // loopback only, e.g. "http://127.0.0.1:5173"
  ContentSecurityPolicy policy;
};

struct AppContext {
  std::string product_name;
  core::Version version;
  // Reverse-domain identifier; names the per-user application data directory.
  std::string identifier;
  WindowConfig window;
  ContentSecurityPolicy policy;
  CommandAllowList allow_list;
  EmbeddedAssets assets;
  // Shown by the window manager and task switcher; none when empty.
  WindowIcon icon;
  // Set only by a development build started with a development server.
  std::optional<DevelopmentSettings> development;
};

}  // namespace zuvo::desktop_shell
