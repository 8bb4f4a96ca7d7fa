/*
 * Checks, one table row at a time, how bootstrap_view turns a reply envelope into a BootstrapView.
 * A success envelope shows its value as compact JSON, so the space after the comma in the input is
 * gone. A failure envelope shows the host's message unchanged. Every malformed shape, including
 * invalid JSON, trailing text and an empty string, gives the same unreadable message with the
 * first member set to true.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/bootstrap_reply.hpp"

namespace zuvo::desktop_ui::app {
namespace {

TEST(DesktopUiBootstrapView, EnvelopesBecomeTheShownText) {
  // Copied into a std::string once so every malformed case can expect the same text inside its
  // BootstrapView.
  const std::string unreadable(k_unreadable_reply_message);
  struct Case {
    const char* name;
    std::string envelope;
    BootstrapView expected;
  };
  const Case cases[] = {
      {"success shows the result as compact JSON",
       R"({"ok":true,"value":{"schemaVersion":1, "zuvoVersion":"0.1.0"}})",
       {false, R"({"schemaVersion":1,"zuvoVersion":"0.1.0"})"}},
      {"failure shows the host's message exactly",
       R"({"ok":false,"error":{"message":"桌面 Host 调用失败，请重试。"}})",
       {true, "桌面 Host 调用失败，请重试。"}},
      {"success without value is unreadable", R"({"ok":true})", {true, unreadable}},
      {"success with null value is unreadable", R"({"ok":true,"value":null})", {true, unreadable}},
      {"failure without error is unreadable", R"({"ok":false})", {true, unreadable}},
      {"failure whose message is a number is unreadable",
       R"({"ok":false,"error":{"message":5}})",
       {true, unreadable}},
      {"ok that is not a boolean is unreadable", R"({"ok":"true","value":1})", {true, unreadable}},
      {"text that is not JSON is unreadable", "{\"ok\":true,", {true, unreadable}},
      {"trailing text is unreadable", R"({"ok":true,"value":1} x)", {true, unreadable}},
      {"an empty reply is unreadable", "", {true, unreadable}},
  };
  for (const Case& c : cases) {
    // Streaming the case name into the failure output shows which row broke when a comparison
    // fails.
    EXPECT_EQ(bootstrap_view(c.envelope), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::app
