#include "page_bridge.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "main_thread.hpp"
#include "zuvo/desktop_shell/bridge_script.hpp"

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

}  // namespace

PageBridge::PageBridge(WebKitUserContentManager* manager, const CommandAllowList& allow_list,
                       std::string window_label, CommandHandler handler)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))),
      allow_list_(allow_list),
      window_label_(std::move(window_label)),
      handler_(std::move(handler)),
      link_(std::make_shared<PageLink>(
          &run_on_main_thread, [this](std::vector<std::string> texts) { deliver(texts); })) {
  std::string script_source(bridge_script());
  std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
      webkit_user_script_new(script_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  std::string signal = std::string("script-message-received::") + kBridgeHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&PageBridge::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(manager, kBridgeHandlerName);
}

PageBridge::~PageBridge() {
  close();
  g_signal_handlers_disconnect_by_data(manager_.get(), this);
}

void PageBridge::attach(WebKitWebView* view) {
  view_ = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view)));
}

void PageBridge::begin_page() { link_->begin_page(); }

void PageBridge::close() { link_->close(); }

// One script call per run of messages rather than per message: a fast Pi sends thousands a
// second, and each call costs a round trip to the web process. Runs stay short so the page
// can draw and take a click between them (script_call_length), and far shorter than the
// window: the page acknowledges a call's messages when it has handled them, so the next ones
// are on their way while it handles the rest, instead of the page waiting a round trip for
// each full window.
void PageBridge::deliver(const std::vector<std::string>& texts) {
  std::size_t count = 0;
  for (std::size_t first = 0; view_ && first < texts.size(); first += count) {
    count = script_call_length(texts, first);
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

void PageBridge::answer(const std::string& token, std::uint64_t id, std::uint64_t generation,
                        std::string_view error_json) {
  link_->post(generation, reply_message(token, id, CommandReply{false, std::string(error_json)}));
}

void PageBridge::handle_call(std::string_view text) {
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
  const char* uri = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
  if (!allow_list_.admits(window_label_, uri != nullptr ? uri : "", call->command)) {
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
  invocation.window_label = window_label_;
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

void PageBridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  std::string text(data != nullptr ? data : "", size);
  static_cast<PageBridge*>(self)->handle_call(text);
}

}  // namespace zuvo::desktop_shell::gtk
