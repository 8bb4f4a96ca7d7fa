#include "components/workspace/enter_key.hpp"

#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_ui::workspace {

bool enter_sends(const ComposerKey& key, bool page_composing, std::string_view composer_text,
                 bool send_condition) {
  if (key.key != "Enter" || key.shift || key.composing || page_composing) return false;
  return send_condition && !core::trim_unicode_white_space(composer_text).empty();
}

}  // namespace zuvo::desktop_ui::workspace
