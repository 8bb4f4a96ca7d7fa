// A development run under Xvfb: the development server (scripts/dev-server.mjs)
// serves a copy of the built front end on loopback, the shell loads the page
// from it under the development policy, and a rebuild reloads the page.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "window_support.hpp"
#include "zuvo/desktop_host/app/app_context.hpp"
#include "zuvo/desktop_host/app/setup.hpp"
#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/desktop_shell/application.hpp"
#include "zuvo/desktop_shell/gtk/web_view.hpp"
#include "zuvo/testing/violation_recorder.hpp"

namespace zuvo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using support::pump_until;

using zuvo::testing::kViolationRecorder;

// The development server as a child process; killed and reaped when dropped.
class DevServer {
 public:
  static std::unique_ptr<DevServer> start(const fs::path& root) {
    const std::string root_text = root.string();
    const gchar* argv[] = {
        "node", ZUVO_DEV_SERVER_SCRIPT, "--root", root_text.c_str(), "--port", "0", nullptr};
    GPid pid = 0;
    gint out = -1;
    GError* raw_error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<gchar**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &pid, nullptr, &out, nullptr, &raw_error)) {
      desktop_shell::gtk::GErrorPtr error(raw_error);
      ADD_FAILURE() << "cannot start the development server: " << error->message;
      return nullptr;
    }
    auto server = std::unique_ptr<DevServer>(new DevServer(pid, out));
    // Its first line names the origin once it listens; end of output first
    // means it ended.
    std::string line;
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    constexpr std::string_view kPrefix = "dev-server: serving ";
    if (!line.starts_with(kPrefix)) {
      ADD_FAILURE() << "the development server did not start: " << line;
      return nullptr;
    }
    server->origin_ = line.substr(kPrefix.size());
    return server;
  }

  ~DevServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }

  const std::string& origin() const { return origin_; }

 private:
  DevServer(GPid pid, int out) : pid_(pid), out_(out) {}
  GPid pid_;
  int out_;
  std::string origin_;
};

class DevRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zuvo-dev-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
    ::setenv("XDG_DATA_HOME", (work_ / "data").c_str(), 1);
    dist_ = work_ / "dist";
    fs::copy(ZUVO_UI_DIST, dist_, fs::copy_options::recursive);
    server_ = DevServer::start(dist_);
    ASSERT_NE(server_, nullptr);
  }

  void TearDown() override {
    application_.reset();
    server_.reset();
    fs::remove_all(work_);
  }

  fs::path work_;
  fs::path dist_;
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<desktop_shell::Application> application_;
};

TEST_F(DevRunTest, PageComesFromTheLoopbackServerUnderTheDevelopmentPolicyAndReloads) {
  auto commands = std::make_shared<std::vector<std::string>>();
  desktop_shell::ApplicationBuilder builder;
  builder.manage(std::make_shared<desktop_host::pi::PiRuntime>());
  builder.manage(std::make_shared<desktop_host::package::PackageHost>());
  builder.setup(&desktop_host::setup);
  builder.invoke_handler([states = builder.states(), commands](desktop_host::Invocation call) {
    commands->push_back(call.command);
    return desktop_host::dispatch(*states, std::move(call));
  });
  auto context = desktop_host::application_context().value();
  context.development = desktop_host::development_settings(server_->origin());
  auto built = std::move(builder).build(std::move(context));
  ASSERT_TRUE(built.ok()) << built.error();
  application_ = std::move(built).value();

  // The recorder must be in place before the first page loads.
  auto started = application_->start();
  ASSERT_TRUE(started.ok()) << started.error();
  WebKitWebView* view = desktop_shell::gtk::web_view(*application_);
  ASSERT_NE(view, nullptr);
  WebKitUserScript* recorder =
      webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), recorder);
  webkit_user_script_unref(recorder);
  static int committed = 0;
  committed = 0;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) ++committed;
                   }),
                   nullptr);
  // The first load may have begun before the recorder existed: start over.
  webkit_web_view_reload(view);
  auto evaluate = [view](const std::string& body) { return support::evaluate(view, body); };

  ASSERT_TRUE(pump_until([&] {
    return evaluate("return window.wasmBindings !== undefined;") == "true";
  })) << "the front end did not start from the development server";
  EXPECT_EQ(evaluate("return location.origin;"), json(server_->origin()).dump());
  // The bridge answers a page of the development origin.
  EXPECT_TRUE(pump_until([&] {
    return std::find(commands->begin(), commands->end(), "app_bootstrap") != commands->end();
  }));
  EXPECT_EQ(evaluate("return window.__violations;"), "[]");

  // What the development policy still refuses: style attributes and
  // connections to any other origin.
  evaluate(R"JS(const p = document.createElement("p");
              p.id = "styled";
              p.setAttribute("style", "color: rgb(255, 0, 0)");
              document.body.appendChild(p);
              try { await fetch("http://127.0.0.1:9/"); } catch (e) {}
              return true;)JS");
  EXPECT_NE(evaluate(R"(return getComputedStyle(document.getElementById("styled")).color;)"),
            "\"rgb(255, 0, 0)\"");
  ASSERT_TRUE(pump_until([&] { return evaluate("return window.__violations.length;") == "2"; }))
      << evaluate("return window.__violations;");
  const std::string violations = evaluate("return window.__violations.join(' ');");
  EXPECT_NE(violations.find("style-src"), std::string::npos) << violations;
  EXPECT_NE(violations.find("connect-src"), std::string::npos) << violations;

  // A rebuild rewrites the index page; the server's inline hook (allowed by
  // 'unsafe-inline') hears of it over its WebSocket (allowed by connect-src)
  // and reloads the page.
  const int before = committed;
  {
    std::ifstream in(dist_ / "index.html", std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(dist_ / "index.html", std::ios::binary | std::ios::trunc);
    out << html << "\n";
  }
  EXPECT_TRUE(pump_until([&] { return committed > before; })) << "the page did not reload";
}

}  // namespace
}  // namespace zuvo::e2e

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
