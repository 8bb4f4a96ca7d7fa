/*
 * Holds the transitions of the settings page's values. A begin function that lets a call go ahead
 * marks the page busy and sets a status text, and the matching finish function writes the outcome
 * text and clears busy. A reply either failed at the host call, which gives its error text, or
 * carries Pi's answer. The model options change only when both refresh answers succeed.
 */
#include "components/pages/settings_values.hpp"

#include "components/pages/pi_state_summary.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

const std::string* error_text(const host::Reply<host::CommandResponse>& reply) {
  if (!reply.ok() || !reply->error) return nullptr;
  return &*reply->error;
}

bool succeeded(const host::Reply<host::CommandResponse>& reply) {
  return reply.ok() && reply->success;
}

// A failed host call comes first (state before models), then full success gives the summary, then
// Pi's own error text (state before models), then a fixed text. For example, if state succeeded
// but models answered false with no error, the result is k_pi_status_no_models.
std::string refresh_status_text(const host::Reply<host::CommandResponse>& state,
                                const host::Reply<host::CommandResponse>& models) {
  if (!state.ok()) return state.error();
  if (!models.ok()) return models.error();
  if (state->success && models->success) return pi_state_summary(state->data);
  if (const std::string* text = error_text(state)) return *text;
  if (const std::string* text = error_text(models)) return *text;
  return std::string(k_pi_status_no_models);
}

}  // namespace

bool SettingsValues::operator==(const SettingsValues&) const = default;

std::string command_result_text(const host::Reply<host::CommandResponse>& outcome,
                                std::string_view success_text) {
  if (!outcome.ok()) return outcome.error();
  if (outcome->success) return std::string(success_text);
  if (outcome->error) return *outcome->error;
  return std::string(k_setting_refused);
}

std::string package_status_text(const host::Reply<host::PackageReconcileDto>& outcome) {
  if (!outcome.ok()) return outcome.error();
  std::string text = "官方 Pi ";
  text += outcome->pi_version;
  text += " 已对账 ";
  text += std::to_string(outcome->entries.size());
  text += " 个 Package";
  // Entries "a" and "b" give "官方 Pi {v} 已对账 2 个 Package：a、b"; zero entries end with no colon.
  for (std::size_t i = 0; i < outcome->entries.size(); ++i) {
    text += i == 0 ? "：" : "、";
    text += outcome->entries[i].source;
  }
  return text;
}

void begin_refresh(SettingsValues& values) {
  values.busy = true;
  values.pi_status = k_pi_status_reading;
}

void finish_refresh(SettingsValues& values, const host::Reply<host::CommandResponse>& state,
                    const host::Reply<host::CommandResponse>& models) {
  values.pi_status = refresh_status_text(state, models);
  // A failed refresh keeps the previous model list, so options already shown stay usable.
  if (succeeded(state) && succeeded(models)) values.models = read_model_options(models->data);
  values.busy = false;
}

void begin_command(SettingsValues& values) { values.busy = true; }

void finish_command(SettingsValues& values, const host::Reply<host::CommandResponse>& outcome,
                    std::string_view success_text) {
  values.pi_status = command_result_text(outcome, success_text);
  values.busy = false;
}

// With no project it only sets the status, leaves busy alone and returns false, so the caller
// sends nothing.
bool begin_package_check(SettingsValues& values, bool has_project) {
  if (!has_project) {
    values.package_status = k_package_status_no_project;
    return false;
  }
  values.busy = true;
  values.package_status = k_package_status_checking;
  return true;
}

void finish_package_check(SettingsValues& values,
                          const host::Reply<host::PackageReconcileDto>& outcome) {
  values.package_status = package_status_text(outcome);
  values.busy = false;
}

}  // namespace zuvo::desktop_ui::pages
