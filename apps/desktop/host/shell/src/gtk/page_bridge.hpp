#pragma once
// The bridge between the page in the view and the host's commands.
//
// - Calls from the page arrive as script messages; each one the allow-list admits for the page's
//   address goes to the command handler, and every other one is answered with a refusal. A call
//   that cannot be read but names its caller is answered as malformed; one that names nobody is
//   dropped.
// - Replies and channel messages reach the page through one PageLink, in the order the host
//   produced them, a few script calls per drain; the texts travel as arguments, never as code.
// - The page's acknowledgements of handled channel messages go to the link, whose window they
//   open again.
// - A new page (or a dead web process) drops whatever was meant for the page before it; after
//   close() nothing reaches the page again.
// Main thread only, like the view; the link it hands out is for any thread.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/desktop_shell/application.hpp"
#include "zuvo/desktop_shell/command_allow_list.hpp"
#include "zuvo/desktop_shell/gtk/gobject_ptr.hpp"
#include "zuvo/desktop_shell/page_link.hpp"

namespace zuvo::desktop_shell::gtk {

class PageBridge {
 public:
  // Installs the bridge script and its message handler in `manager`, which the view is then made
  // with. The allow-list is borrowed; calls are checked as calls from window `window_label`.
  PageBridge(WebKitUserContentManager* manager, const CommandAllowList& allow_list,
             std::string window_label, CommandHandler handler);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // The view made with the manager: the page whose address the allow-list reads, and where
  // messages are delivered. Nothing is delivered before.
  void attach(WebKitWebView* view);
  // A page was committed, or the page died with its process: its calls and channels are gone.
  void begin_page();
  // The view is gone for good.
  void close();

 private:
  void deliver(const std::vector<std::string>& texts);
  void answer(const std::string& token, std::uint64_t id, std::uint64_t generation,
              std::string_view error_json);
  void handle_call(std::string_view text);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);

  GObjectPtr<WebKitUserContentManager> manager_;
  const CommandAllowList& allow_list_;
  std::string window_label_;
  CommandHandler handler_;
  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<PageLink> link_;
};

}  // namespace zuvo::desktop_shell::gtk
