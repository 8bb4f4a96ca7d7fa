/*
 * Writes the right column's status text and list for each stage of the file and Git reads. Each
 * show_ function changes the panel in place, so callers apply it through a signal update.
 */
#include "components/workspace/resource_panel.hpp"

#include <utility>

namespace zuvo::desktop_ui::workspace {

void show_no_project(ResourcePanel& panel) { panel.text = "请先打开项目。"; }

void show_files_loading(ResourcePanel& panel) { panel.text = "正在读取项目文件列表。"; }

void show_files(ResourcePanel& panel, std::vector<std::string> relative_paths) {
  // The count is the number of paths received, so a reply with 100 files reads as the first 100.
  panel.text = "已读取前 " + std::to_string(relative_paths.size()) + " 个文件；不会读取文件正文。";
  panel.items = std::move(relative_paths);
}

void show_git_loading(ResourcePanel& panel) { panel.text = "正在读取 Git 状态。"; }

void show_git(ResourcePanel& panel, bool clean, std::vector<std::string> records) {
  if (clean) {
    panel.text = "Git 工作区干净。";
    panel.items.clear();
    return;
  }
  panel.text = "Git 有 " + std::to_string(records.size()) + " 条变更记录。";
  panel.items = std::move(records);
}

void show_read_failure(ResourcePanel& panel, std::string text) { panel.text = std::move(text); }

}  // namespace zuvo::desktop_ui::workspace
