/*
 * Builds the settings page's one-line summary of Pi's get_state data. Every lookup goes through
 * helpers that accept a null or non-object parent, so missing or mistyped parts fall back to fixed
 * text instead of throwing.
 */
#include "components/pages/pi_state_summary.hpp"

#include <string_view>

#include "components/pages/settings_texts.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

// A null or non-object parent gives null, so lookups can be chained, such as model and then name,
// without checks between the steps.
const nlohmann::json* member(const nlohmann::json* object, std::string_view name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(name);
  return found == object->end() ? nullptr : &*found;
}

// Only strings pass; numbers, null and objects all give the fallback.
std::string string_or(const nlohmann::json* value, std::string_view fallback) {
  if (value != nullptr && value->is_string()) return value->get<std::string>();
  return std::string(fallback);
}

}  // namespace

std::string pi_state_summary(const std::optional<nlohmann::json>& data) {
  const nlohmann::json* object = data ? &*data : nullptr;
  const nlohmann::json* model = member(object, "model");
  const nlohmann::json* name = member(model, "name");
  const nlohmann::json* model_label = name != nullptr ? name : member(model, "id");

  std::string text = "当前模型：";
  text += string_or(model_label, k_model_unselected);
  text += "；思考等级：";
  text += string_or(member(object, "thinkingLevel"), k_thinking_level_unknown);
  text += "；会话：";
  text += string_or(member(object, "sessionName"), k_session_unnamed);
  return text;
}

}  // namespace zuvo::desktop_ui::pages
