#pragma once
// The "request" objects the settings page sends. pi_command's members are in
// lower snake case, as are the package profile's: the host's readers refuse
// any other spelling.

#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::desktop_ui::pages {

nlohmann::json get_state_request();
nlohmann::json get_available_models_request();
nlohmann::json set_model_request(std::string_view provider, std::string_view model_id);
nlohmann::json set_thinking_level_request(std::string_view level);
// The name goes out exactly as typed; the host trims it and checks its length.
nlohmann::json set_session_name_request(std::string_view name);

// Lists the shared profile's packages in the project folder `working_directory`,
// as an untrusted project: the page never grants package commands approval.
nlohmann::json package_reconcile_request(std::string_view working_directory);

}  // namespace zuvo::desktop_ui::pages
