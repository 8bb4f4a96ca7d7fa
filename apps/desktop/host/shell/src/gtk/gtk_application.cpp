// The GTK/WebKitGTK backend of the desktop shell.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "asset_scheme.hpp"
#include "main_thread.hpp"
#include "page_bridge.hpp"
#include "zuvo/desktop_shell/application.hpp"
#include "zuvo/desktop_shell/command_allow_list.hpp"
#include "zuvo/desktop_shell/data_dir.hpp"
#include "zuvo/desktop_shell/gtk/draw_report.hpp"
#include "zuvo/desktop_shell/gtk/font_aliases.hpp"
#include "zuvo/desktop_shell/gtk/gobject_ptr.hpp"
#include "zuvo/desktop_shell/gtk/web_view.hpp"

namespace zuvo::desktop_shell::gtk {
namespace {

// Owned by the main thread, like every GTK object it holds.
class GtkShellApplication final : public Application {
 public:
  GtkShellApplication(AppContext context, std::shared_ptr<desktop_host::StateRegistry> states,
                      SetupHook setup, CommandHandler handler, bool automation)
      : context_(std::move(context)),
        states_(std::move(states)),
        setup_(std::move(setup)),
        handler_(std::move(handler)),
        automation_(automation),
        scheme_(context_.assets, context_.policy),
        web_context_(adopt(webkit_web_context_new())) {
    if (context_.development)
      context_.allow_list.admit_development_origin(context_.development->origin);
    scheme_.register_on(web_context_.get());
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started",
                       G_CALLBACK(&GtkShellApplication::on_automation_started), this);
    }
  }

  ~GtkShellApplication() override {
    if (bridge_) bridge_->close();
    if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
    g_signal_handlers_disconnect_by_data(web_context_.get(), this);
    for (const auto& session : sessions_) g_signal_handlers_disconnect_by_data(session.get(), this);
    window_.reset();
    bridge_.reset();
    view_.reset();
  }

  desktop_host::StateRegistry& states() override { return *states_; }

  core::Result<std::filesystem::path, std::string> app_data_dir() const override {
    return application_data_dir(context_.identifier, process_environment());
  }

  core::Result<void, std::string> start() override {
    if (started_) return core::err(std::string("the application has already started"));
    started_ = true;
    create_window();
    if (setup_) {
      auto outcome = setup_(*this);
      if (!outcome) return core::err(std::move(outcome).error());
    }
    return {};
  }

  int run() override {
    run_on_main_thread([this] {
      if (auto outcome = start(); !outcome) {
        setup_failure_ = std::move(outcome).error();
        // Nothing may be served once setup failed: close the view first.
        if (bridge_) bridge_->close();
        gtk_main_quit();
      }
    });
    // A request to end the program ends it the way closing the window does, so
    // the host can still stop Pi and its other children before it exits. A
    // second one finds the default action back and ends the host at once.
    end_signals_[0] = g_unix_signal_add(SIGINT, &GtkShellApplication::on_end_signal, this);
    end_signals_[1] = g_unix_signal_add(SIGTERM, &GtkShellApplication::on_end_signal, this);
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
    for (guint& source : end_signals_) {
      if (source != 0) g_source_remove(std::exchange(source, 0));
    }
    if (setup_failure_) {
      std::fprintf(stderr, "青禾桌面 Host 启动设置失败：%s\n", setup_failure_->c_str());
      return 1;
    }
    return 0;
  }

  WebKitWebView* view() const { return view_.get(); }

 private:
  void create_window() {
    const WindowConfig& config = context_.window;

    content_manager_ = adopt(webkit_user_content_manager_new());
    bridge_ = std::make_unique<PageBridge>(content_manager_.get(), context_.allow_list,
                                           context_.window.label, std::move(handler_));
    add_draw_report(content_manager_.get());

    GObjectPtr<WebKitSettings> settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), config.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

    // The development server sends no policy of its own: in a development
    // run the view enforces the development policy on every page it loads.
    std::string development_policy;
    if (context_.development) development_policy = context_.development->policy.text();
    // Both properties are fixed when the view is made: only a view created as
    // controlled by automation can be handed to a WebDriver session.
    GtkWidget* view = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
        content_manager_.get(), "settings", settings.get(), "is-controlled-by-automation",
        automation_ ? TRUE : FALSE, "default-content-security-policy",
        context_.development ? development_policy.c_str() : nullptr, nullptr));
    view_ = adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    bridge_->attach(view_.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShellApplication::on_decide_policy),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShellApplication::on_load_changed), this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(&GtkShellApplication::on_web_process_terminated), this);
    g_signal_connect(view, "destroy", G_CALLBACK(&GtkShellApplication::on_view_destroy), this);
    if (automation_) {
      // Deleting the WebDriver session closes the view's browsing context:
      // the program then ends the way a user closing the window ends it.
      g_signal_connect(view, "close", G_CALLBACK(&GtkShellApplication::on_view_close), this);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = OwnedWindow(GTK_WIDGET(g_object_ref(window)));
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = config.min_width;
      hints.min_height = config.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (config.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    gtk_window_set_accept_focus(GTK_WINDOW(window), config.focused);
    set_icon(GTK_WINDOW(window), context_.icon);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkShellApplication::on_window_destroy), this);

    std::string content =
        context_.development ? context_.development->origin + "/" : std::string(kAppBaseUri);
    std::string_view path = config.content_path;
    if (path.starts_with('/')) path.remove_prefix(1);
    content += path;
    webkit_web_view_load_uri(view_.get(), content.c_str());
    if (config.visible) {
      gtk_widget_show_all(window);
      if (config.focused) gtk_window_present(GTK_WINDOW(window));
    }
  }

  static void set_icon(GtkWindow* window, const WindowIcon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
      return;
    }
    // A copy, so the pixbuf never depends on how long the context's bytes live.
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    GObjectPtr<GdkPixbuf> pixbuf = adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
    gtk_window_set_icon(window, pixbuf.get());  // the window keeps its own reference
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // The application has one window; no page may open another.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A foreign page in this view would hold the bridge.
    if (uri != nullptr &&
        static_cast<GtkShellApplication*>(self)->context_.allow_list.is_own_page(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED)
      static_cast<GtkShellApplication*>(self)->bridge_->begin_page();
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self) {
    // The page died with its process: its calls and channels are gone.
    static_cast<GtkShellApplication*>(self)->bridge_->begin_page();
  }

  static void on_view_destroy(GtkWidget*, gpointer self) {
    static_cast<GtkShellApplication*>(self)->bridge_->close();
  }

  static void on_view_close(WebKitWebView*, gpointer self) {
    auto* app = static_cast<GtkShellApplication*>(self);
    if (app->window_) gtk_widget_destroy(app->window_.get());
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* app = static_cast<GtkShellApplication*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.product_name.c_str());
    const core::Version& version = app->context_.version;
    webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                        static_cast<guint64>(version.minor),
                                        static_cast<guint64>(version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    app->sessions_.push_back(
        GObjectPtr<WebKitAutomationSession>(WEBKIT_AUTOMATION_SESSION(g_object_ref(session))));
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(&GtkShellApplication::on_create_web_view), self);
  }

  // The session drives the one window the application has; it never gets a
  // view of its own.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<GtkShellApplication*>(self)->view_.get();
  }

  static gboolean on_end_signal(gpointer self) {
    auto* app = static_cast<GtkShellApplication*>(self);
    // Both are removed: the first request starts the end, a second one of
    // either kind ends the host at once.
    for (guint& source : app->end_signals_) {
      if (source != 0 && source != g_source_get_id(g_main_current_source())) {
        g_source_remove(source);
      }
      source = 0;
    }
    if (app->window_) {
      gtk_widget_destroy(app->window_.get());
    } else if (app->loop_running_) {
      if (app->bridge_) app->bridge_->close();
      gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
  }

  static void on_window_destroy(GtkWidget*, gpointer self) {
    auto* app = static_cast<GtkShellApplication*>(self);
    app->bridge_->close();
    if (app->loop_running_) gtk_main_quit();
  }

  AppContext context_;
  std::shared_ptr<desktop_host::StateRegistry> states_;
  SetupHook setup_;
  CommandHandler handler_;
  bool automation_ = false;
  // Before the web context, which calls back into it for as long as the context lives.
  AssetScheme scheme_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::vector<GObjectPtr<WebKitAutomationSession>> sessions_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebView> view_;
  OwnedWindow window_;
  std::unique_ptr<PageBridge> bridge_;
  std::optional<std::string> setup_failure_;
  bool started_ = false;
  bool loop_running_ = false;
  guint end_signals_[2] = {0, 0};  // SIGINT's and SIGTERM's sources while the loop runs
};

}  // namespace

WebKitWebView* web_view(Application& application) {
  auto* gtk_application = dynamic_cast<GtkShellApplication*>(&application);
  return gtk_application != nullptr ? gtk_application->view() : nullptr;
}

core::Result<std::unique_ptr<Application>, std::string> make_application(
    AppContext context, std::shared_ptr<desktop_host::StateRegistry> states, SetupHook setup,
    CommandHandler handler, bool automation) {
  if (!automation) {
    // WebKit opens a remote-inspector port in any process that inherits these
    // variables; only a start for automation may accept the driver's
    // connection. Removed before GTK or WebKit start threads that read the
    // environment.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  }
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  // The page is text, lists and a few flat cards: drawn by the processor it needs no GPU
  // shaders compiled before its first frame, which without a GPU driver (software GL, as
  // under Xvfb) took a fifth of the start-up. A value the user set stays.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // Read by the web process when it starts. Without the file the page looks the same and only
  // its first layout is slower, so a start that cannot write it goes on.
  if (auto cache = application_cache_dir(context.identifier, process_environment()); cache) {
    const char* current = g_getenv("FONTCONFIG_FILE");
    if (auto file = write_font_alias_config(*cache, current != nullptr ? current : ""); file) {
      g_setenv("FONTCONFIG_FILE", file->c_str(), TRUE);
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return core::err(std::string("找不到可用的图形显示，无法打开窗口。"));
  }
  // The name desktop environments show for the program (task switcher, dock).
  // GLib keeps the first name and warns on a second one.
  static std::once_flag named;
  std::call_once(named, [&] { g_set_application_name(context.product_name.c_str()); });
  return std::unique_ptr<Application>(new GtkShellApplication(
      std::move(context), std::move(states), std::move(setup), std::move(handler), automation));
}

}  // namespace zuvo::desktop_shell::gtk
