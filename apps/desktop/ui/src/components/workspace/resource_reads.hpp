#pragma once

#include <optional>
#include <string>

#include "components/workspace/resource_panel.hpp"
#include "host/host_port.hpp"
#include "reactive/scope.hpp"
#include "reactive/signal.hpp"

namespace zuvo::desktop_ui::workspace {

// The "文件" and "Git" tabs: read the stored project's first 100 files or its
// git status into the page's resource panel. Without a project they only say
// so. Answers run under `page_alive`: the panel belongs to the page shown when
// the tab was clicked and is gone once the user leaves it.
void read_files(host::HostPort& port, reactive::AliveToken page_alive,
                const std::optional<std::string>& project_id,
                reactive::Signal<ResourcePanel> panel);
void read_git_status(host::HostPort& port, reactive::AliveToken page_alive,
                     const std::optional<std::string>& project_id,
                     reactive::Signal<ResourcePanel> panel);

}  // namespace zuvo::desktop_ui::workspace
