/*
 * Turns the JSON answer to get_available_models into a list of provider, id and label entries, and
 * maps a select value back to a position in that list. On the settings page each option's value is
 * its list position, so the position found here indexes the same list the options came from.
 */
#include "components/pages/model_option.hpp"

namespace zuvo::desktop_ui::pages {

std::vector<ModelOption> read_model_options(const std::optional<nlohmann::json>& data) {
  std::vector<ModelOption> options;
  if (!data || !data->is_object()) return options;
  const auto models = data->find("models");
  if (models == data->end() || !models->is_array()) return options;
  for (const nlohmann::json& entry : *models) {
    if (!entry.is_object()) continue;
    const auto provider = entry.find("provider");
    const auto id = entry.find("id");
    if (provider == entry.end() || !provider->is_string()) continue;
    if (id == entry.end() || !id->is_string()) continue;
    const auto name = entry.find("name");
    // A name that is present but not a string also falls back to the id, so {"id":"m1","name":7}
    // is labelled "m1".
    const nlohmann::json& label = name != entry.end() && name->is_string() ? *name : *id;
    options.push_back(
        {provider->get<std::string>(), id->get<std::string>(), label.get<std::string>()});
  }
  return options;
}

// With count 3, "+2" gives 2, while "3", "1a", "+" and "" give nothing.
std::optional<std::size_t> model_position(std::string_view value, std::size_t count) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::size_t position = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    position = position * 10 + static_cast<std::size_t>(c - '0');
    // Stops before the arithmetic can wrap: any longer run of digits is out of range anyway.
    if (position >= count) return std::nullopt;
  }
  return position;
}

}  // namespace zuvo::desktop_ui::pages
