/*
 * Checks enter_sends against a table of key events, composition states, composer texts and send
 * conditions, reporting any mismatch under the row's name.
 */
#include <gtest/gtest.h>

#include <optional>

#include "components/workspace/enter_key.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

TEST(WorkspaceEnterKey, TruthTable) {
  struct Case {
    const char* name;
    ComposerKey key;
    Composition composition;
    const char* text;
    bool send_condition;
    bool sends;
  };
  // A default-constructed Composition stands for "no composition" in the rows.
  const Composition none;
  Composition composing;
  composing.active = true;
  // The two rows that use this differ only in the key's turn: Enter in turn 4, the turn the
  // composition ended, must not send; Enter in turn 5 sends.
  Composition ended_in_turn_4;
  ended_in_turn_4.ended_in_turn = 4;
  // Designated initializers leave shift, composing, key_code and turn at their defaults.
  const ComposerKey enter{.key = "Enter"};
  // Only three rows send: bare Enter with text, Enter in a later turn than the composition's end,
  // and text padded with white space. Any one blocking factor alone is enough to stop a send. The
  // white-space row includes U+3000, which must count as blank.
  const Case cases[] = {
      {"bare Enter with text while Pi is ready sends", enter, none, "hi", true, true},
      {"Shift+Enter inserts a line break",
       {.key = "Enter", .shift = true},
       none,
       "hi",
       true,
       false},
      {"Enter while the page saw compositionstart", enter, composing, "hi", true, false},
      {"Enter the event itself reports as composing",
       {.key = "Enter", .composing = true},
       none,
       "hi",
       true,
       false},
      {"Enter the input method took (keyCode 229)",
       {.key = "Enter", .key_code = 229},
       none,
       "hi",
       true,
       false},
      {"Enter in the turn that ended the composition",
       {.key = "Enter", .key_code = 13, .turn = 4},
       ended_in_turn_4,
       "hi",
       true,
       false},
      {"Enter in a later turn than the composition's end",
       {.key = "Enter", .key_code = 13, .turn = 5},
       ended_in_turn_4,
       "hi",
       true,
       true},
      {"Enter on white space only", enter, none, "  \n\u3000", true, false},
      {"Enter on an empty composer", enter, none, "", true, false},
      {"Enter while Pi cannot take a prompt", enter, none, "hi", false, false},
      {"another key", {.key = "a"}, none, "hi", true, false},
      {"the key name is compared exactly", {.key = "enter"}, none, "hi", true, false},
      {"text with white space around it sends", enter, none, " hi ", true, true},
  };
  for (const Case& c : cases) {
    // Streaming c.name into the expectation makes a failing row name itself.
    EXPECT_EQ(enter_sends(c.key, c.composition, c.text, c.send_condition), c.sends) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
