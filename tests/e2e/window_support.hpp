#pragma once
// Helpers for tests that drive a WebKitGTK window's main loop themselves.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "zuvo/desktop_shell/gtk/gobject_ptr.hpp"

namespace zuvo::e2e::support {

// Lets the main loop run until `done` or the deadline; wakes at least every
// 50 ms so the deadline is noticed even when nothing happens.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::seconds timeout = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return done();
}

// Runs `body` as an async function in the page and returns its result as
// JSON text ("undefined" when there is none).
inline std::string evaluate(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    std::string text;
  };
  // Shared with the callback, which may come after a timed-out wait.
  auto outcome = std::make_shared<Outcome>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Outcome>> holder(
            static_cast<std::shared_ptr<Outcome>*>(data));
        Outcome* out = holder->get();
        GError* raw_error = nullptr;
        desktop_shell::gtk::GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                  &raw_error));
        desktop_shell::gtk::GErrorPtr error(raw_error);
        if (value == nullptr) {
          out->text = std::string("error: ") + (error != nullptr ? error->message : "?");
        } else {
          desktop_shell::gtk::GCharPtr text(jsc_value_to_json(value.get(), 0));
          out->text = text ? text.get() : "undefined";
        }
        out->done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  EXPECT_TRUE(pump_until([&] { return outcome->done; })) << body;
  return outcome->text;
}

}  // namespace zuvo::e2e::support
