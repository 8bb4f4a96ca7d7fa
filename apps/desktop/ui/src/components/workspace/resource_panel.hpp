#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuvo::desktop_ui::workspace {

// The right column's status text and list. Page-local: made afresh each time
// the workspace page is shown. Reads that overlap are not ordered; the one
// that finishes last decides what is shown.
struct ResourcePanel {
  std::string text = "选择项目后可读取资源。";
  // Shown as plain text, one list item each, in this order.
  std::vector<std::string> items;

  bool operator==(const ResourcePanel&) const = default;
};

void show_no_project(ResourcePanel& panel);

void show_files_loading(ResourcePanel& panel);
// The relative paths of the first page of files, in reply order.
void show_files(ResourcePanel& panel, std::vector<std::string> relative_paths);

void show_git_loading(ResourcePanel& panel);
void show_git(ResourcePanel& panel, bool clean, std::vector<std::string> records);

// A failed read shows its text; the list keeps what an earlier read put there.
void show_read_failure(ResourcePanel& panel, std::string text);

}  // namespace zuvo::desktop_ui::workspace
