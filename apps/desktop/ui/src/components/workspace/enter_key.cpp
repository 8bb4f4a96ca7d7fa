/*
 * Decides whether a composer keydown sends its text: only a bare Enter outside any composition
 * counts, and only with non-blank text and the send condition true.
 */
#include "components/workspace/enter_key.hpp"

#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

constexpr int k_input_method_key_code = 229;

bool input_method_has(const ComposerKey& key, const Composition& composition) {
  // Any one of these signs means composition; an Enter that comes in the same event-loop turn as
  // the last compositionend still confirms a candidate.
  return composition.active || key.composing || key.key_code == k_input_method_key_code ||
         composition.ended_in_turn == key.turn;
}

}  // namespace

bool enter_sends(const ComposerKey& key, const Composition& composition,
                 std::string_view composer_text, bool send_condition) {
  if (key.key != "Enter" || key.shift || input_method_has(key, composition)) return false;
  return send_condition && !core::trim_unicode_white_space(composer_text).empty();
}

}  // namespace zuvo::desktop_ui::workspace
