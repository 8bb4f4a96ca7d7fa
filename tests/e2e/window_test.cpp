// The real window under Xvfb: the shell with the production context (policy,
// allow-list, embedded front end), the real setup step, and a dispatcher that
// records every call before handing it to the host's own dispatcher.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_support.hpp"
#include "zuvo/desktop_host/app/app_context.hpp"
#include "zuvo/desktop_host/app/setup.hpp"
#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/desktop_shell/application.hpp"
#include "zuvo/desktop_shell/gtk/gobject_ptr.hpp"
#include "zuvo/desktop_shell/gtk/web_view.hpp"
#include "zuvo/desktop_shell/page_link.hpp"
#include "zuvo/testing/violation_recorder.hpp"

namespace zuvo::e2e {
namespace {

using desktop_host::CommandReply;
using desktop_host::Invocation;
using nlohmann::json;

// Test pages served beside the real files, under the same policy.
constexpr std::string_view kPlainPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>test</body></html>";
constexpr std::string_view kInlineScriptPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
    "<p id=\"styled\" style=\"color: rgb(255, 0, 0)\">styled</p>"
    "<script>window.inlineRan = true;</script></body></html>";

// Runs in every page before the page's own scripts: collects policy violations.
using zuvo::testing::kViolationRecorder;

// Records what reaches the dispatcher. "pi_start" is answered here: it sends
// numbered messages on the page's channel before replying, and keeps the sink.
struct RecordingDispatcher {
  std::mutex mutex;
  std::vector<std::string> commands;
  std::shared_ptr<desktop_host::ChannelSink> last_channel;
  std::shared_ptr<desktop_host::StateRegistry> states;
  static constexpr int kChannelMessages = 50;

  bool operator()(Invocation invocation) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(invocation.command);
    }
    if (invocation.command == "pi_start") {
      auto sink = invocation.open_channel(invocation.arguments["channel"]);
      if (!sink) {
        invocation.resolve(CommandReply{false, R"("no channel")"});
        return true;
      }
      for (int i = 1; i <= kChannelMessages; ++i) sink->send(json{{"sequence", i}}.dump());
      {
        std::lock_guard lock(mutex);
        last_channel = sink;
      }
      invocation.resolve(CommandReply{true, R"({"processEpoch":"e2e"})"});
      return true;
    }
    return desktop_host::dispatch(*states, std::move(invocation));
  }

  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return commands;
  }
};

using support::pump_until;

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/zuvo-e2e-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data_home_ = new std::filesystem::path(pattern);
    ::setenv("XDG_DATA_HOME", pattern, 1);

    dispatcher_ = new RecordingDispatcher();
    desktop_shell::ApplicationBuilder builder;
    builder.manage(std::make_shared<desktop_host::pi::PiRuntime>());
    builder.manage(std::make_shared<desktop_host::package::PackageHost>());
    dispatcher_->states = builder.states();
    builder.setup(&desktop_host::setup);
    builder.invoke_handler(
        [](Invocation invocation) { return (*dispatcher_)(std::move(invocation)); });

    auto context = desktop_host::application_context().value();
    context.assets.files.push_back({"/test/plain.html", "text/html; charset=utf-8", kPlainPage});
    context.assets.files.push_back(
        {"/test/inline.html", "text/html; charset=utf-8", kInlineScriptPage});
    // The real index page under another path, where its inline script's
    // digest is not part of the policy.
    const auto shipped = desktop_host::application_context().value();
    for (const auto& asset : shipped.assets.files) {
      if (asset.path == "/index.html") {
        context.assets.files.push_back({"/test/undigested.html", asset.content_type, asset.bytes});
      }
    }
    auto built = std::move(builder).build(std::move(context));
    ASSERT_TRUE(built.ok()) << built.error();
    application_ = built.value().release();
    auto started = application_->start();
    ASSERT_TRUE(started.ok()) << started.error();

    view_ = desktop_shell::gtk::web_view(*application_);
    ASSERT_NE(view_, nullptr);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    WebKitUserScript* recorder =
        webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, recorder);
    webkit_user_script_unref(recorder);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                       if (event == WEBKIT_LOAD_FINISHED) ++loads_finished_;
                       if (event == WEBKIT_LOAD_STARTED) {
                         const char* uri = webkit_web_view_get_uri(view_);
                         started_uris_.emplace_back(uri != nullptr ? uri : "");
                       }
                     }),
                     nullptr);
    g_signal_connect(
        view_, "resource-load-started",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer) {
          std::string_view uri = webkit_uri_request_get_uri(request);
          if (uri.ends_with("_bg.wasm")) ++wasm_requests_;
        }),
        nullptr);
  }

  static void TearDownTestSuite() {
    delete application_;
    application_ = nullptr;
    delete dispatcher_;
    dispatcher_ = nullptr;
    if (data_home_ != nullptr) std::filesystem::remove_all(*data_home_);
    delete data_home_;
    data_home_ = nullptr;
  }

  // Loads an application page (again) and waits until it has finished loading.
  static void load(const std::string& path) {
    int before = loads_finished_;
    webkit_web_view_load_uri(view_, ("zuvo://localhost" + path).c_str());
    ASSERT_TRUE(pump_until([&] { return loads_finished_ > before; })) << path;
  }

  static std::string evaluate(const std::string& body) { return support::evaluate(view_, body); }

  static bool seen(const std::string& command) {
    auto commands = dispatcher_->seen();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }

  // The channel of the dispatcher's latest pi_start, or nullptr before one.
  static std::shared_ptr<desktop_host::ChannelSink> last_channel() {
    std::lock_guard lock(dispatcher_->mutex);
    return dispatcher_->last_channel;
  }

  // Starts Pi on a fresh plain page whose channel counts its messages in window.received and
  // never acknowledges them; returns the host's side of that channel.
  static std::shared_ptr<desktop_host::ChannelSink> open_counting_channel() {
    load("/test/plain.html");
    evaluate(R"(
      window.received = 0;
      const channel = new window.__ZUVO_SHELL__.core.Channel();
      channel.onmessage = () => { window.received += 1; };
      await window.__ZUVO_SHELL__.core.invoke("pi_start", { request: {}, channel: channel });
      return null;
    )");
    return last_channel();
  }

  static inline std::filesystem::path* data_home_ = nullptr;
  static inline RecordingDispatcher* dispatcher_ = nullptr;
  static inline desktop_shell::Application* application_ = nullptr;
  static inline WebKitWebView* view_ = nullptr;
  static inline int loads_finished_ = 0;
  static inline int wasm_requests_ = 0;
  static inline std::vector<std::string> started_uris_;
};

TEST_F(WindowTest, OpensAtItsConfiguredSizeAndTitle) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  ASSERT_TRUE(GTK_IS_WINDOW(window));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "青禾桌面工作台");
  GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(window));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);

  gtk_window_resize(GTK_WINDOW(window), 100, 100);
  pump_until(
      [&] {
        gtk_window_get_size(GTK_WINDOW(window), &width, &height);
        return width != 1280;
      },
      std::chrono::seconds(5));
  EXPECT_GE(width, 960);
  EXPECT_GE(height, 640);
  gtk_window_resize(GTK_WINDOW(window), 1280, 800);
}

TEST_F(WindowTest, RealFrontEndRunsItsModuleWithoutPolicyViolations) {
  wasm_requests_ = 0;
  load("/index.html");
  ASSERT_TRUE(pump_until([] {
    return evaluate("return window.wasmBindings !== undefined;") == "true";
  })) << "the WebAssembly module did not start";
  EXPECT_EQ(evaluate("return window.__violations;"), "[]");
  EXPECT_EQ(wasm_requests_, 1) << "the module is fetched once per start";
  EXPECT_TRUE(pump_until([] { return seen("app_bootstrap"); }))
      << "the front end's own app_bootstrap call did not reach the dispatcher";
  // The bootstrap's replies came back through bridge, snippet and module onto
  // the page: the Pi chip no longer says that probing is under way.
  constexpr const char* kReplyShown =
      R"(const chip = document.querySelectorAll(".global-status .status-chip")[2];
      return chip !== undefined && chip.textContent !== "Pi 状态：正在探测";)";
  EXPECT_TRUE(pump_until([&] { return evaluate(kReplyShown) == "true"; }))
      << evaluate("return document.body.innerText;");

  // A screenshot of the running front end, kept as a test artifact.
  const char* artifacts = std::getenv("ZUVO_E2E_ARTIFACTS");
  if (artifacts != nullptr) {
    std::filesystem::create_directories(artifacts);
    auto shot = std::filesystem::path(artifacts) / "window.png";
    std::filesystem::remove(shot);
    // Lets the first frame reach the X server before the capture.
    pump_until([] {
      return evaluate(
                 "return await new Promise((r) => requestAnimationFrame(() => "
                 "requestAnimationFrame(() => r(true))));") == "true";
    });
    // An argument vector, so no character of the path can change the command.
    const gchar* argv[] = {"import", "-window", "root", shot.c_str(), nullptr};
    gint status = 0;
    GError* raw_error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                nullptr, nullptr, nullptr, nullptr, &status, &raw_error);
    desktop_shell::gtk::GErrorPtr error(raw_error);
    ASSERT_TRUE(ran) << error->message;
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "import exited with " << status;
    EXPECT_TRUE(std::filesystem::exists(shot));
  }
}

// Draws each Chinese character of a label the page shows (the window title
// when it shows none yet) on a canvas in the font the page uses for it, and
// compares the pixels: without a font that has these glyphs every character
// comes out as the same missing-glyph box, the box drawn for a code point no
// font has.
constexpr const char* kChineseGlyphProbe = R"JS(
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let element = document.body;
  let label = "青禾桌面工作台";
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    // A label of two or more characters, so the glyphs can be told apart.
    const han = new Set(node.data.match(/[\u4e00-\u9fff]/g) || []);
    if (han.size >= 2 && node.parentElement.offsetParent !== null) {
      element = node.parentElement;
      label = node.data;
      break;
    }
  }
  const chars = [...new Set(label.match(/[\u4e00-\u9fff]/g))];
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext("2d");
  const family = getComputedStyle(element).fontFamily;
  const draw = (text) => {
    context.clearRect(0, 0, 64, 64);
    context.font = `48px ${family}`;
    context.fillStyle = "black";
    context.fillText(text, 4, 52);
    return context.getImageData(0, 0, 64, 64).data.join(",");
  };
  const box = draw("\u0378");
  const drawn = chars.map(draw);
  return {
    label: label,
    family: family,
    characters: chars.length,
    distinct: new Set(drawn).size,
    boxes: drawn.filter((pixels) => pixels === box).length,
  };
)JS";

TEST_F(WindowTest, ChineseLabelsAreDrawnWithGlyphs) {
  load("/index.html");
  ASSERT_TRUE(pump_until([] {
    return evaluate("return window.wasmBindings !== undefined;") == "true";
  })) << "the WebAssembly module did not start";
  auto probe = json::parse(evaluate(kChineseGlyphProbe));
  EXPECT_GE(probe["characters"].get<int>(), 2) << probe.dump();
  EXPECT_EQ(probe["distinct"], probe["characters"]) << probe.dump();
  EXPECT_EQ(probe["boxes"], 0) << probe.dump();
}

TEST_F(WindowTest, IndexPageWithoutItsInlineDigestNeverStarts) {
  load("/test/undigested.html");
  // The refusal of the inline script is the event: that script is the only
  // thing that would start the module.
  ASSERT_TRUE(pump_until([] { return evaluate("return window.__violations.length;") != "0"; }));
  EXPECT_EQ(evaluate("return window.wasmBindings === undefined;"), "true");
  auto violations = json::parse(evaluate("return window.__violations;"));
  ASSERT_FALSE(violations.empty());
  EXPECT_EQ(violations[0].get<std::string>().rfind("script-src", 0), 0u) << violations.dump();
}

TEST_F(WindowTest, AppBootstrapAnswersThroughTheBridge) {
  load("/test/plain.html");
  auto reply = json::parse(
      evaluate(R"(return await window.__ZUVO_SHELL__.core.invoke("app_bootstrap", {});)"));
  EXPECT_EQ(reply["schemaVersion"], 1);
  EXPECT_EQ(reply["zuvoVersion"], "0.1.0");
  EXPECT_EQ(reply["piStatus"], "notConnected");
}

TEST_F(WindowTest, InlineScriptWithoutDigestDoesNotRunNorDoesAStyleAttribute) {
  load("/test/inline.html");
  EXPECT_EQ(evaluate("return typeof window.inlineRan;"), "\"undefined\"");
  EXPECT_NE(evaluate(R"(return getComputedStyle(document.getElementById("styled")).color;)"),
            "\"rgb(255, 0, 0)\"");
  auto violations = json::parse(evaluate("return window.__violations;"));
  ASSERT_EQ(violations.size(), 2u) << violations.dump();
  std::string all = violations.dump();
  EXPECT_NE(all.find("script-src"), std::string::npos) << all;
  EXPECT_NE(all.find("style-src"), std::string::npos) << all;
}

TEST_F(WindowTest, CommandsOffTheListNeverReachTheDispatcher) {
  load("/test/plain.html");
  for (const char* command : {"not_a_command", "App_bootstrap", "app_bootstrap "}) {
    std::string body = "try { await window.__ZUVO_SHELL__.core.invoke(" + json(command).dump() +
                       ", {}); return \"resolved\"; } catch (e) { return typeof e; }";
    EXPECT_EQ(evaluate(body), "\"string\"") << command;
    EXPECT_FALSE(seen(command)) << command;
  }
}

TEST_F(WindowTest, BridgeCannotBeReplacedAndRefusesArgumentsItCannotSend) {
  load("/test/plain.html");
  // The page's own scripts cannot swap the bridge for one of their making.
  EXPECT_EQ(evaluate(R"(const original = window.__ZUVO_SHELL__;
                        try { window.__ZUVO_SHELL__ = {}; } catch (e) {}
                        return window.__ZUVO_SHELL__ === original;)"),
            "true");
  // Each call must still be answered: a promise left waiting would hang its
  // caller. A lone surrogate and deep nesting pass JSON.stringify but not the
  // host's reader.
  struct Case {
    const char* name;
    const char* args;
  };
  const Case cases[] = {
      {"a BigInt", "{n: 1n}"},
      {"a lone surrogate", R"({s: "\ud800"})"},
      {"nesting deeper than the host reads", R"(JSON.parse("[".repeat(200) + "]".repeat(200)))"},
  };
  for (const Case& c : cases) {
    auto before_calls = dispatcher_->seen().size();
    std::string body =
        std::string("try { await window.__ZUVO_SHELL__.core.invoke(\"project_list\", ") +
        "{a: " + c.args + "}); return \"resolved\"; } catch (e) { return typeof e; }";
    EXPECT_EQ(evaluate(body), "\"string\"") << c.name;
    EXPECT_EQ(dispatcher_->seen().size(), before_calls) << c.name;
  }
}

TEST_F(WindowTest, CommandFromAForeignPageNeverReachesTheDispatcher) {
  // The shell's navigation lock would refuse this page; it is lifted here so
  // that the allow-list is what is tested: even a foreign page holding the
  // bridge must not reach a command.
  guint decide_policy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
  g_signal_handlers_block_matched(view_, match, decide_policy, 0, nullptr, nullptr, application_);
  gulong allow_all =
      g_signal_connect(view_, "decide-policy",
                       G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType, gpointer) -> gboolean {
                         webkit_policy_decision_use(decision);
                         return TRUE;
                       }),
                       nullptr);
  int before = loads_finished_;
  webkit_web_view_load_html(view_, "<html><body>foreign</body></html>", "https://foreign.invalid/");
  bool loaded = pump_until([&] { return loads_finished_ > before; });
  g_signal_handler_disconnect(view_, allow_all);
  g_signal_handlers_unblock_matched(view_, match, decide_policy, 0, nullptr, nullptr, application_);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(evaluate("return location.href;"), "\"https://foreign.invalid/\"");

  auto before_calls = dispatcher_->seen().size();
  EXPECT_EQ(evaluate("try { await window.__ZUVO_SHELL__.core.invoke(\"project_list\", {}); "
                     "return \"resolved\"; } catch (e) { return typeof e; }"),
            "\"string\"");
  EXPECT_EQ(dispatcher_->seen().size(), before_calls);
}

TEST_F(WindowTest, NavigationAwayFromTheAppIsRefused) {
  load("/test/plain.html");
  started_uris_.clear();
  // From the page itself, the way a link or a script would leave the app.
  // The policy request reaches the shell before this evaluation's answer.
  evaluate(R"(location.href = "https://foreign.invalid/"; return true;)");
  evaluate(R"(window.open("https://foreign.invalid/popup"); return true;)");
  load("/test/plain.html?after");
  for (const std::string& uri : started_uris_) {
    EXPECT_TRUE(uri.starts_with("zuvo://localhost/")) << "a load started for " << uri;
  }
  EXPECT_EQ(evaluate("return location.href;"), "\"zuvo://localhost/test/plain.html?after\"");
}

TEST_F(WindowTest, ChannelMessagesArriveInOrderAndSendFailsAfterReload) {
  load("/test/plain.html");
  auto result = json::parse(evaluate(R"(
    const channel = new window.__ZUVO_SHELL__.core.Channel();
    const received = [];
    channel.onmessage = (message) => received.push(message.sequence);
    const reply = await window.__ZUVO_SHELL__.core.invoke(
        "pi_start", { request: {}, channel: channel });
    return { reply: reply, before_reply: received.slice() };
  )"));
  EXPECT_EQ(result["reply"]["processEpoch"], "e2e");
  json expected = json::array();
  for (int i = 1; i <= RecordingDispatcher::kChannelMessages; ++i) expected.push_back(i);
  EXPECT_EQ(result["before_reply"], expected) << "messages sent before the reply come first";

  const std::shared_ptr<desktop_host::ChannelSink> sink = last_channel();
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(sink->send(R"({"sequence":0})"));
  int before = loads_finished_;
  webkit_web_view_reload(view_);
  ASSERT_TRUE(pump_until([&] { return loads_finished_ > before; }));
  EXPECT_FALSE(sink->send(R"({"sequence":0})"));
}

TEST_F(WindowTest, AMessageWhoseHandlerThrowsDoesNotKeepTheNextOnesFromThePage) {
  load("/test/plain.html");
  // The dispatcher sends every message before its reply, in one turn of the main loop, so they
  // reach the page together.
  auto result = json::parse(evaluate(R"(
    const channel = new window.__ZUVO_SHELL__.core.Channel();
    const received = [];
    channel.onmessage = (message) => {
      received.push(message.sequence);
      if (message.sequence % 2 === 1) throw new Error("the page failed on this message");
    };
    const reply = await window.__ZUVO_SHELL__.core.invoke(
        "pi_start", { request: {}, channel: channel });
    return { reply: reply, received: received };
  )"));
  EXPECT_EQ(result["reply"]["processEpoch"], "e2e");
  json expected = json::array();
  for (int i = 1; i <= RecordingDispatcher::kChannelMessages; ++i) expected.push_back(i);
  EXPECT_EQ(result["received"], expected);
}

// The page says through the bridge what it has handled: a sender that keeps
// pace with the page gets every message through, in order.
TEST_F(WindowTest, APageThatAcknowledgesKeepsTheChannelMovingInOrder) {
  load("/test/plain.html");
  evaluate(R"(
    window.received = [];
    const channel = new window.__ZUVO_SHELL__.core.Channel();
    channel.onmessage = (message) => {
      window.received.push(message.sequence);
      window.__ZUVO_SHELL__.core.acknowledge();
    };
    await window.__ZUVO_SHELL__.core.invoke("pi_start", { request: {}, channel: channel });
    return null;
  )");
  const std::shared_ptr<desktop_host::ChannelSink> sink = last_channel();
  ASSERT_NE(sink, nullptr);
  constexpr int kMessages = 1000;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 1; i <= kMessages; ++i) {
      if (!sink->ready()) {
        std::promise<void> room;
        sink->when_ready([&room] { room.set_value(); });
        room.get_future().wait();
      }
      if (!sink->send(json{{"sequence", 1000 + i}}.dump())) return;
      ++sent;
    }
  });
  const bool all_sent = pump_until([&] { return sent == kMessages; });
  if (!all_sent) {
    // A new page wakes a sender that waits for room, and its sends then fail.
    int before = loads_finished_;
    webkit_web_view_reload(view_);
    pump_until([&] { return loads_finished_ > before; });
  }
  sender.join();
  ASSERT_TRUE(all_sent) << "the sender got " << sent << " of " << kMessages << " messages through";
  const std::string count = std::to_string(RecordingDispatcher::kChannelMessages + kMessages);
  ASSERT_TRUE(pump_until([&] { return evaluate("return window.received.length;") == count; }));
  json expected = json::array();
  for (int i = 1; i <= RecordingDispatcher::kChannelMessages; ++i) expected.push_back(i);
  for (int i = 1; i <= kMessages; ++i) expected.push_back(1000 + i);
  EXPECT_EQ(json::parse(evaluate("return window.received;")), expected);
  EXPECT_TRUE(pump_until([&] { return sink->ready(); }));
}

TEST_F(WindowTest, APageThatDoesNotAcknowledgeGetsNoMoreThanTheWindow) {
  const std::shared_ptr<desktop_host::ChannelSink> sink = open_counting_channel();
  ASSERT_NE(sink, nullptr);
  auto fill = [&] {
    std::size_t fitted = 0;
    while (sink->ready() && fitted < 10 * desktop_shell::PageLink::kWindowMessages) {
      EXPECT_TRUE(sink->send(R"({"sequence":0})"));
      ++fitted;
    }
    return fitted;
  };
  // The dispatcher's own messages are in flight already.
  EXPECT_EQ(fill(),
            desktop_shell::PageLink::kWindowMessages - RecordingDispatcher::kChannelMessages);
  const std::string window = std::to_string(desktop_shell::PageLink::kWindowMessages);
  ASSERT_TRUE(pump_until([&] { return evaluate("return window.received;") == window; }));
  EXPECT_FALSE(sink->ready()) << "a message delivered is not yet a message handled";

  std::atomic<bool> woken{false};
  sink->when_ready([&woken] { woken = true; });
  // Two in one turn reach the host as one acknowledgement of two.
  evaluate(R"(
    window.__ZUVO_SHELL__.core.acknowledge();
    window.__ZUVO_SHELL__.core.acknowledge();
    return null;
  )");
  ASSERT_TRUE(pump_until([&] { return woken.load(); }));
  EXPECT_EQ(fill(), 2u);
}

// The host's resident memory in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(WindowTest, MessagesHandedToThePageDoNotStayInTheHostsMemory) {
  const std::shared_ptr<desktop_host::ChannelSink> sink = open_counting_channel();
  ASSERT_NE(sink, nullptr);
  const std::string message = json{{"text", std::string(64 * 1024, 'x')}}.dump();
  int sent = RecordingDispatcher::kChannelMessages;
  auto send_round = [&] {
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(sink->send(message));
    sent += 32;
    ASSERT_TRUE(
        pump_until([&] { return evaluate("return window.received;") == std::to_string(sent); }));
  };
  // A first round, so that every pool on the way has grown to its working size.
  send_round();
  const long before = resident_kib();
  // 20 MiB of messages: were each kept, the host would grow by that much.
  for (int round = 0; round < 10; ++round) send_round();
  const long grown = resident_kib() - before;
  EXPECT_LT(grown, 8 * 1024) << "KiB the host grew by while handing over 20 MiB";
}

// The shell's own loop: closing the window ends run() with status 0.
TEST(ShellRun, ClosingTheWindowEndsTheLoopWithStatusZero) {
  desktop_shell::ApplicationBuilder builder;
  builder.setup([](desktop_shell::Application& application) -> core::Result<void, std::string> {
    // Queued behind the setup step: the user closes the window.
    g_idle_add(
        [](gpointer view) -> gboolean {
          gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
          return G_SOURCE_REMOVE;
        },
        desktop_shell::gtk::web_view(application));
    return {};
  });
  auto built = std::move(builder).build(desktop_host::application_context().value());
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(built.value()->run(), 0);
}

}  // namespace
}  // namespace zuvo::e2e

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
