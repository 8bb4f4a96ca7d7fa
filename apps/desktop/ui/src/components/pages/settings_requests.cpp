/*
 * Builds the JSON request bodies the settings page hands to the host: five pi_command bodies
 * tagged by "type", and one package_reconcile body that wraps a profile.
 */
#include "components/pages/settings_requests.hpp"

namespace zuvo::desktop_ui::pages {

nlohmann::json get_state_request() { return {{"type", "get_state"}}; }

nlohmann::json get_available_models_request() { return {{"type", "get_available_models"}}; }

nlohmann::json set_model_request(std::string_view provider, std::string_view model_id) {
  return {{"type", "set_model"}, {"provider", provider}, {"model_id", model_id}};
}

nlohmann::json set_thinking_level_request(std::string_view level) {
  return {{"type", "set_thinking_level"}, {"level", level}};
}

nlohmann::json set_session_name_request(std::string_view name) {
  return {{"type", "set_session_name"}, {"name", name}};
}

// The profile is always the shared one with project_trusted set to false; only the folder changes
// between calls.
nlohmann::json package_reconcile_request(std::string_view working_directory) {
  return {{"profile",
           {{"kind", "shared"},
            {"id", "shared"},
            {"working_directory", working_directory},
            {"project_trusted", false}}}};
}

}  // namespace zuvo::desktop_ui::pages
