/*
 * Table test for `settings_controls`. The function turns the page's values, plus whether Pi is
 * ready and a project is open, into disabled flags for five controls: refresh, model, thinking,
 * save name and packages.
 */
#include <gtest/gtest.h>

#include <string>

#include "components/pages/settings_controls.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

TEST(SettingsControls, DisabledRules) {
  struct Case {
    const char* name;
    bool busy;
    bool has_models;
    std::string session_name;
    bool pi_ready;
    bool has_project;
    SettingsControls expected;  // refresh, model, thinking, save name, packages
  };
  // The rows' rules: being busy disables all five. Pi not ready disables refresh, thinking and
  // save, but leaves a filled model select and packages alone. An empty model list disables the
  // model select. A name that is blank, including ideographic spaces, disables save, while spaces
  // around a real name do not. No project disables packages.
  const Case cases[] = {
      {"ready, idle, models, name, project",
       false,
       true,
       "草稿",
       true,
       true,
       {false, false, false, false, false}},
      {"busy disables every control that calls the host",
       true,
       true,
       "草稿",
       true,
       true,
       {true, true, true, true, true}},
      {"Pi not ready keeps a filled model select usable",
       false,
       true,
       "草稿",
       false,
       true,
       {true, false, true, true, false}},
      {"no models", false, false, "草稿", true, true, {false, true, false, false, false}},
      {"empty name", false, true, "", true, true, {false, false, false, true, false}},
      {"a name of spaces only",
       false,
       true,
       " \t\n ",
       true,
       true,
       {false, false, false, true, false}},
      {"a name of ideographic spaces only",
       false,
       true,
       "\u3000\u3000",
       true,
       true,
       {false, false, false, true, false}},
      {"a name with spaces around it",
       false,
       true,
       "  名 ",
       true,
       true,
       {false, false, false, false, false}},
      {"no project", false, true, "草稿", true, false, {false, false, false, false, true}},
      {"fresh page with Pi stopped and no project",
       false,
       false,
       "",
       false,
       false,
       {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SettingsValues values;
    values.busy = c.busy;
    // A one-entry model list is enough to stand for "has models".
    if (c.has_models) values.models = {{"p", "m", "m"}};
    values.session_name = c.session_name;
    EXPECT_EQ(settings_controls(values, c.pi_ready, c.has_project), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::pages
