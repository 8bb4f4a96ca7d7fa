/*
 * Checks the exact JSON text produced by each settings request builder by comparing its dump()
 * output with a literal.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "components/pages/settings_requests.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

// nlohmann::json objects keep their keys sorted, so dump() lists members alphabetically with no
// spaces and leaves non-ASCII text as UTF-8. The expected strings follow that order, not the order
// in which the builder sets the members. The package reconcile request always carries the shared
// profile marked as not trusted; only the working directory comes from the argument.
TEST(SettingsRequests, ExactRequestText) {
  struct Case {
    const char* name;
    nlohmann::json request;
    std::string expected;
  };
  const Case cases[] = {
      {"get_state", get_state_request(), R"({"type":"get_state"})"},
      {"get_available_models", get_available_models_request(),
       R"({"type":"get_available_models"})"},
      {"set_model uses model_id", set_model_request("anthropic", "claude-sonnet-4"),
       R"({"model_id":"claude-sonnet-4","provider":"anthropic","type":"set_model"})"},
      {"set_thinking_level", set_thinking_level_request("xhigh"),
       R"({"level":"xhigh","type":"set_thinking_level"})"},
      {"set_session_name keeps the spaces", set_session_name_request("  周报 草稿 "),
       R"({"name":"  周报 草稿 ","type":"set_session_name"})"},
      {"package_reconcile sends the shared, untrusted profile",
       package_reconcile_request("/home/u/项目 一"),
       R"({"profile":{"id":"shared","kind":"shared","project_trusted":false,)"
       R"("working_directory":"/home/u/项目 一"}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.request.dump(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::pages
