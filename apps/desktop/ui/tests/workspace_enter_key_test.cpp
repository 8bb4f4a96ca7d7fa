#include <gtest/gtest.h>

#include "components/workspace/enter_key.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

TEST(WorkspaceEnterKey, TruthTable) {
  struct Case {
    const char* name;
    ComposerKey key;
    bool page_composing;
    const char* text;
    bool send_condition;
    bool sends;
  };
  const Case cases[] = {
      {"bare Enter with text while Pi is ready sends",
       {"Enter", false, false},
       false,
       "hi",
       true,
       true},
      {"Shift+Enter inserts a line break", {"Enter", true, false}, false, "hi", true, false},
      {"Enter while the page saw compositionstart",
       {"Enter", false, false},
       true,
       "hi",
       true,
       false},
      {"Enter the event itself reports as composing",
       {"Enter", false, true},
       false,
       "hi",
       true,
       false},
      {"Enter on white space only", {"Enter", false, false}, false, "  \n\u3000", true, false},
      {"Enter on an empty composer", {"Enter", false, false}, false, "", true, false},
      {"Enter while Pi cannot take a prompt", {"Enter", false, false}, false, "hi", false, false},
      {"another key", {"a", false, false}, false, "hi", true, false},
      {"the key name is compared exactly", {"enter", false, false}, false, "hi", true, false},
      {"text with white space around it sends", {"Enter", false, false}, false, " hi ", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(enter_sends(c.key, c.page_composing, c.text, c.send_condition), c.sends) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
