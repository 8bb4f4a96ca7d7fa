#pragma once
// The settings page's own values and how each host call changes them. Made
// afresh each time the page is shown; owned by the page's script thread.
//
// - Every call sets `busy` when it starts and clears it after whatever outcome,
//   so the controls that start calls stay disabled while one runs.
// - The refresh and the three model-service commands write the Pi status line;
//   the package check writes the package status line. Nothing else is shown.
// - The model list changes only when both refresh replies report success.

#include <string>
#include <string_view>
#include <vector>

#include "components/pages/model_option.hpp"
#include "components/pages/settings_texts.hpp"
#include "host/invoke.hpp"
#include "host/records.hpp"

namespace zuvo::desktop_ui::pages {

struct SettingsValues {
  std::string pi_status{k_pi_status_initial};
  std::vector<ModelOption> models;
  std::string session_name;
  std::string package_status{k_package_status_initial};
  bool busy = false;

  bool operator==(const SettingsValues&) const;
};

// The Pi status line after a model-service command: the call's failure text; for
// a refusal Pi's "error" or "Pi 未接受该设置。"; for an acceptance `success_text`.
std::string command_result_text(const host::Reply<host::CommandResponse>& outcome,
                                std::string_view success_text);

// The package status line after a reconcile: "官方 Pi {version} 已对账 {n} 个
// Package" followed, when there are entries, by "：" and their sources joined by
// "、"; or the call's failure text.
std::string package_status_text(const host::Reply<host::PackageReconcileDto>& outcome);

void begin_refresh(SettingsValues& values);
// Both get_state and get_available_models have ended (the second is sent
// whatever the first gave).
void finish_refresh(SettingsValues& values, const host::Reply<host::CommandResponse>& state,
                    const host::Reply<host::CommandResponse>& models);

// Set model, set thinking level and save session name.
void begin_command(SettingsValues& values);
void finish_command(SettingsValues& values, const host::Reply<host::CommandResponse>& outcome,
                    std::string_view success_text);

// False, with "请先打开项目。" shown, when there is no project to check; the
// caller then sends nothing.
bool begin_package_check(SettingsValues& values, bool has_project);
void finish_package_check(SettingsValues& values,
                          const host::Reply<host::PackageReconcileDto>& outcome);

}  // namespace zuvo::desktop_ui::pages
