#pragma once
// The six pages, in navigation order, with their glyph and label.

#include <array>
#include <string_view>

namespace zuvo::desktop_ui::app {

enum class Page { Workspace, Plugins, Market, Tasks, Account, Settings };

struct PageInfo {
  Page page;
  std::string_view glyph;
  std::string_view label;
};

inline constexpr std::array<PageInfo, 6> k_pages{{
    {Page::Workspace, "台", "工作台"},
    {Page::Plugins, "件", "找插件"},
    {Page::Market, "能", "能力市场"},
    {Page::Tasks, "任", "任务"},
    {Page::Account, "账", "账户"},
    {Page::Settings, "设", "设置"},
}};

const PageInfo& page_info(Page page);

}  // namespace zuvo::desktop_ui::app
