#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::desktop_ui::workspace {

// A keydown in the composer, as far as the Enter rule looks at it.
struct ComposerKey {
  std::string key;
  bool shift = false;
  // The event's own "isComposing".
  bool composing = false;
  // The event's "keyCode": 229 when an input method took the key.
  int key_code = 0;
  // The turn of the event loop the key came in.
  std::uint32_t turn = 0;
};

// What the composer saw of input-method composition.
struct Composition {
  // Between compositionstart and compositionend.
  bool active = false;
  // The turn of the last compositionend. WebKit ends the composition before
  // it sends the keydown of the Enter that confirmed the candidate, in the
  // same turn: that Enter still belongs to the composition.
  std::optional<std::uint32_t> ended_in_turn;

  bool operator==(const Composition&) const = default;
};

// True when the key sends the composer text (and its default action, a line
// break or the input method's confirmation, is prevented). Only a bare Enter
// outside any input-method composition counts, and only when there is text
// and Pi may take a prompt. Other modifier keys are not looked at.
bool enter_sends(const ComposerKey& key, const Composition& composition,
                 std::string_view composer_text, bool send_condition);

}  // namespace zuvo::desktop_ui::workspace
