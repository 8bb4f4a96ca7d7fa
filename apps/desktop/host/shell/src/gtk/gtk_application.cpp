// The GTK/WebKitGTK backend of the desktop shell.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zuvo/desktop_shell/application.hpp"
#include "zuvo/desktop_shell/bridge_script.hpp"
#include "zuvo/desktop_shell/data_dir.hpp"
#include "zuvo/desktop_shell/embedded_assets.hpp"
#include "zuvo/desktop_shell/gtk/draw_report.hpp"
#include "zuvo/desktop_shell/gtk/font_aliases.hpp"
#include "zuvo/desktop_shell/gtk/gobject_ptr.hpp"
#include "zuvo/desktop_shell/gtk/web_view.hpp"
#include "zuvo/desktop_shell/page_link.hpp"

namespace zuvo::desktop_shell::gtk {
namespace {

using desktop_host::CommandReply;
using desktop_host::Invocation;

// Shell errors reach the page as plain JSON strings, never as HostError objects.
constexpr std::string_view kRefused = R"("this command is not allowed for this page")";
constexpr std::string_view kNotFound = R"("no command has this name")";
constexpr std::string_view kMalformed = R"("the call could not be read")";
constexpr std::string_view kHandlerFailed = R"("the command handler failed")";

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

void run_on_main_thread(std::function<void()> task) {
  // g_idle_add_full may be called from any thread; the default main context is
  // the one GTK's loop runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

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
        web_context_(adopt(webkit_web_context_new())) {
    if (context_.development)
      context_.allow_list.admit_development_origin(context_.development->origin);
    webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kAppScheme).c_str(),
                                           &GtkShellApplication::on_scheme_request, this, nullptr);
    // Secure, so the page counts as a secure context (crypto, module scripts)
    // the way an https page would.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web_context_.get()),
        std::string(kAppScheme).c_str());
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started",
                       G_CALLBACK(&GtkShellApplication::on_automation_started), this);
    }
  }

  ~GtkShellApplication() override {
    if (link_) link_->close();
    if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
    if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
    if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
    g_signal_handlers_disconnect_by_data(web_context_.get(), this);
    for (const auto& session : sessions_) g_signal_handlers_disconnect_by_data(session.get(), this);
    window_.reset();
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
        if (link_) link_->close();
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

    link_ = std::make_shared<PageLink>(&run_on_main_thread,
                                       [this](std::vector<std::string> texts) { deliver(texts); });

    content_manager_ = adopt(webkit_user_content_manager_new());
    std::string script_source(bridge_script());
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
        webkit_user_script_new(script_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_manager_.get(), script.get());
    std::string signal = std::string("script-message-received::") + kBridgeHandlerName;
    g_signal_connect(content_manager_.get(), signal.c_str(),
                     G_CALLBACK(&GtkShellApplication::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                                kBridgeHandlerName);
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

  // One script call per run of messages rather than per message: a fast Pi sends thousands a
  // second, and each call costs a round trip to the web process. Runs stay short so the page
  // can draw between them, and far shorter than the window: the page acknowledges a call's
  // messages when it has handled them, so the next ones are on their way while it handles the
  // rest, instead of the page waiting a round trip for each full window.
  void deliver(const std::vector<std::string>& texts) {
    constexpr std::size_t kMessagesPerCall = 64;
    static_assert(kMessagesPerCall < PageLink::kWindowMessages);
    for (std::size_t first = 0; view_ && first < texts.size(); first += kMessagesPerCall) {
      const std::size_t count = std::min(kMessagesPerCall, texts.size() - first);
      GVariantBuilder messages;
      g_variant_builder_init(&messages, G_VARIANT_TYPE_VARDICT);
      for (std::size_t i = 0; i < count; ++i) {
        g_variant_builder_add(&messages, "{sv}", std::to_string(i).c_str(),
                              g_variant_new_string(texts[first + i].c_str()));
      }
      GVariantBuilder arguments;
      g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&arguments, "{sv}", "messages", g_variant_builder_end(&messages));
      g_variant_builder_add(&arguments, "{sv}", "count",
                            g_variant_new_int32(static_cast<gint32>(count)));
      // The texts travel as argument values, never as script source, so no reply or channel
      // message can turn into code. A message whose handling throws does not keep the later
      // ones from the page; the first failure is thrown again once all were handed over.
      static const std::string body =
          "const deliver = window." + std::string(kBridgeDeliverFunction) +
          ";\n"
          "let failure;\n"
          "for (let i = 0; i < count; i++) {\n"
          "  try { deliver(messages[String(i)]); }\n"
          "  catch (error) { if (failure === undefined) failure = error; }\n"
          "}\n"
          "if (failure !== undefined) throw failure;";
      // WebKit only borrows the arguments: owned here, or every call would leak its texts.
      const GVariantPtr values = sink(g_variant_builder_end(&arguments));
      webkit_web_view_call_async_javascript_function(view_.get(), body.c_str(), -1, values.get(),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  void answer(const std::string& token, std::uint64_t id, std::uint64_t generation,
              std::string_view error_json) {
    link_->post(generation, reply_message(token, id, CommandReply{false, std::string(error_json)}));
  }

  void handle_call(std::string_view text) {
    if (auto handled = parse_page_acknowledgement(text)) {
      link_->acknowledge(*handled);
      return;
    }
    const std::uint64_t generation = link_->generation();
    auto call = parse_page_call(text);
    if (!call) {
      if (call.error().error == PageCallError::BadArguments) {
        answer(call.error().token, call.error().id, generation, kMalformed);
      }
      return;
    }
    const char* uri = webkit_web_view_get_uri(view_.get());
    if (!context_.allow_list.admits(context_.window.label, uri != nullptr ? uri : "",
                                    call->command)) {
      answer(call->token, call->id, generation, kRefused);
      return;
    }

    auto answered = std::make_shared<std::atomic<bool>>(false);
    desktop_host::Resolver resolve = [link = link_, token = call->token, id = call->id, generation,
                                      answered](CommandReply reply) {
      if (answered->exchange(true)) return;
      link->post(generation, reply_message(token, id, reply));
    };
    Invocation invocation;
    invocation.command = call->command;
    invocation.arguments = std::move(call->arguments);
    invocation.window_label = context_.window.label;
    invocation.open_channel =
        [link = link_, token = call->token,
         generation](const nlohmann::json& value) -> std::shared_ptr<desktop_host::ChannelSink> {
      auto id = channel_id(value);
      if (!id) return nullptr;
      return std::make_shared<PageChannel>(link, generation, token, *id);
    };
    invocation.resolve = resolve;

    bool handled = false;
    try {
      handled = handler_ && handler_(std::move(invocation));
    } catch (...) {
      // An exception must not unwind through GLib's C frames.
      resolve(CommandReply{false, std::string(kHandlerFailed)});
      return;
    }
    if (!handled) resolve(CommandReply{false, std::string(kNotFound)});
  }

  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto response = (uri != nullptr && path != nullptr && is_app_page(uri))
                        ? serve_asset(context_.assets, context_.policy, path)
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
    webkit_uri_scheme_response_set_content_type(reply.get(), content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response->headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkShellApplication*>(self)->serve(request);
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
      static_cast<GtkShellApplication*>(self)->link_->begin_page();
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self) {
    // The page died with its process: its calls and channels are gone.
    static_cast<GtkShellApplication*>(self)->link_->begin_page();
  }

  static void on_view_destroy(GtkWidget*, gpointer self) {
    static_cast<GtkShellApplication*>(self)->link_->close();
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
      if (app->link_) app->link_->close();
      gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
  }

  static void on_window_destroy(GtkWidget*, gpointer self) {
    auto* app = static_cast<GtkShellApplication*>(self);
    app->link_->close();
    if (app->loop_running_) gtk_main_quit();
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    std::string text(data != nullptr ? data : "", size);
    static_cast<GtkShellApplication*>(self)->handle_call(text);
  }

  AppContext context_;
  std::shared_ptr<desktop_host::StateRegistry> states_;
  SetupHook setup_;
  CommandHandler handler_;
  bool automation_ = false;
  GObjectPtr<WebKitWebContext> web_context_;
  std::vector<GObjectPtr<WebKitAutomationSession>> sessions_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitWebView> view_;
  OwnedWindow window_;
  std::shared_ptr<PageLink> link_;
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
