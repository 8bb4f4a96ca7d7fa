#pragma once

#include <string>
#include <string_view>

namespace zuvo::desktop_ui::workspace {

// A keydown in the composer, as far as the Enter rule looks at it.
struct ComposerKey {
  std::string key;
  bool shift = false;
  // The event's own "isComposing".
  bool composing = false;
};

// True when the key sends the composer text (and its default action, a line
// break or the input method's confirmation, is prevented). Only a bare Enter
// outside any input-method composition counts, and only when there is text
// and Pi may take a prompt. Other modifier keys are not looked at.
bool enter_sends(const ComposerKey& key, bool page_composing, std::string_view composer_text,
                 bool send_condition);

}  // namespace zuvo::desktop_ui::workspace
