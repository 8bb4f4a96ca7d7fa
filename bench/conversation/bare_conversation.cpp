// The conversation benchmark's baseline: a bare WebKitGTK window whose minimal page shows one
// streamed answer. It starts `pi --mode rpc` found on PATH (the benchmark puts the fake pi there),
// sends it one prompt when the page asks, and hands every line Pi writes to the page the way the
// host hands over a channel message: one JSON text per line, as a function argument. The page
// appends each text delta to the answer and keeps the end in view, which is all a streamed
// answer needs, in the cheapest way a page can: bounded text nodes and one scroll a frame.
// bench/conversation/measure.js times it exactly as it times the workbench's page.
//
//   bare_conversation --measure=measure.js --config=JSON --prompt=LINE
//
// JSON is measure.js's config, LINE the prompt command sent to Pi. The measured times come back
// on standard error as the line "zuvo-bench: result <json>", and the program ends.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "baseline_window.hpp"

namespace {

constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>青禾</title>
<style>
  body { margin: 0; font: 14px/1.6 sans-serif; }
  .message-stream { height: 100vh; width: 60%; margin: 0 auto; overflow: auto; }
  .message-agent p { white-space: pre-wrap; overflow-wrap: anywhere; }
</style></head>
<body><div class="message-stream"></div>
<script>
  const stream = document.querySelector(".message-stream");
  let paragraph = null;
  let answer = null;
  let following = false;
  window.zuvoBareDeliver = (text) => {
    const item = JSON.parse(text);
    if (item.kind !== "channel" || item.message.output.type !== "event") return;
    const event = item.message.output.data;
    const update = event.assistantMessageEvent;
    if (event.type !== "message_update" || !update || update.type !== "text_delta") return;
    if (paragraph === null) {
      const article = document.createElement("article");
      article.className = "message-agent";
      paragraph = document.createElement("p");
      article.append(paragraph);
      stream.append(article);
    }
    // Appending to a text node copies its whole text, so a long answer goes into a run of
    // text nodes of bounded length.
    if (answer === null || answer.length >= 4096) {
      answer = document.createTextNode("");
      paragraph.append(answer);
    }
    answer.appendData(update.delta);
    // Following the end once a frame lays the page out once a frame, not once a delta.
    if (!following) {
      following = true;
      requestAnimationFrame(() => {
        following = false;
        stream.scrollTop = stream.scrollHeight;
      });
    }
  };
  // Starts once the loaded page has been painted, as the workbench's page has long been when
  // its user sends a prompt.
  window.zuvoBareRun = (configText) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const measure = window.zuvoBenchMeasure(JSON.parse(configText));
    measure.done.then((result) =>
        window.webkit.messageHandlers.zuvoBench.postMessage("result " + JSON.stringify(result)));
    measure.begin();
    window.webkit.messageHandlers.zuvoBench.postMessage("prompt");
  }));
</script></body></html>)";

std::string flag(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
      return std::string(arg.substr(name.size() + 1));
    }
  }
  return {};
}

// Owned by the main thread, like the GTK objects it points to.
struct Bench {
  WebKitWebView* view = nullptr;
  std::string config;
  std::string prompt;
  GPid pi = 0;
  int pi_in = -1;
  int pi_out = -1;
  std::string pending;  // Pi's output after its last complete line
  std::uint64_t sequence = 0;
  int exit_code = 1;
};

void call(WebKitWebView* view, const char* function, const std::string& argument) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "value", g_variant_new_string(argument.c_str()));
  const std::string body = std::string("window.") + function + "(value);";
  // WebKit only borrows the arguments; a floating value would never be freed.
  GVariant* values = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, values, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (error != nullptr) {
          std::fprintf(stderr, "the page failed: %s\n", error->message);
          g_error_free(error);
        }
        if (value != nullptr) g_object_unref(value);
      },
      nullptr);
  g_variant_unref(values);
}

// The host's channel message around one of Pi's lines: the same size and nesting as the page
// of the workbench receives.
std::string channel_message(std::string_view line, std::uint64_t sequence) {
  std::string out = R"({"kind":"channel","token":"bench-token","id":1,"message":{"epoch":")"
                    R"(00000000-0000-4000-8000-000000000000","sequence":)";
  out += std::to_string(sequence);
  out += R"(,"output":{"type":"event","data":)";
  out += line;
  out += "}}}";
  return out;
}

gboolean on_pi_output(GIOChannel*, GIOCondition, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  char buffer[65536];
  const ssize_t n = ::read(bench->pi_out, buffer, sizeof buffer);
  if (n <= 0) return G_SOURCE_REMOVE;
  bench->pending.append(buffer, static_cast<std::size_t>(n));
  std::size_t start = 0;
  for (std::size_t end; (end = bench->pending.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string_view line(bench->pending.data() + start, end - start);
    if (!line.empty())
      call(bench->view, "zuvoBareDeliver", channel_message(line, ++bench->sequence));
  }
  bench->pending.erase(0, start);
  return G_SOURCE_CONTINUE;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const std::string_view message(text);
  if (message == "prompt") {
    write_all(bench->pi_in, bench->prompt + "\n");
  } else if (message.starts_with("result ")) {
    std::fprintf(stderr, "zuvo-bench: %s\n", text);
    std::fflush(stderr);
    bench->exit_code = 0;
    gtk_main_quit();
  }
  g_free(text);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) call(view, "zuvoBareRun", static_cast<Bench*>(data)->config);
}

bool start_pi(Bench& bench) {
  gchar* argv[] = {const_cast<gchar*>("pi"), const_cast<gchar*>("--mode"),
                   const_cast<gchar*>("rpc"), nullptr};
  GError* error = nullptr;
  const gboolean started = g_spawn_async_with_pipes(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
      &bench.pi, &bench.pi_in, &bench.pi_out, nullptr, &error);
  if (!started) {
    std::fprintf(stderr, "cannot start pi: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string measure_path = flag(argc, argv, "--measure");
  Bench bench;
  const std::string config_text = flag(argc, argv, "--config");
  bench.prompt = flag(argc, argv, "--prompt");
  std::ifstream measure_file(measure_path);
  std::stringstream measure;
  measure << measure_file.rdbuf();
  if (measure_path.empty() || !measure_file || config_text.empty() || bench.prompt.empty()) {
    std::fprintf(stderr,
                 "usage: bare_conversation --measure=measure.js --config=JSON --prompt=LINE\n");
    return 2;
  }
  // Drawn as the host draws its page (by the processor unless the caller chose otherwise), so
  // both pages pay the same for each frame.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  if (!gtk_init_check(&argc, &argv)) return 1;
  bench.config = config_text;
  if (!start_pi(bench)) return 1;

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(measure.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-received::zuvoBench", G_CALLBACK(&on_message), &bench);
  webkit_user_content_manager_register_script_message_handler(manager, "zuvoBench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);  // the view holds its own reference
  bench.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &bench);

  GIOChannel* channel = g_io_channel_unix_new(bench.pi_out);
  g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_pi_output, &bench);
  g_io_channel_unref(channel);  // the watch holds its own reference

  zuvo::bench::show_until_closed(view, kPage);

  ::close(bench.pi_in);
  ::kill(bench.pi, SIGKILL);
  ::waitpid(bench.pi, nullptr, 0);
  return bench.exit_code;
}
