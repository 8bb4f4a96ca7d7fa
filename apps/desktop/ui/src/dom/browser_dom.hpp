#pragma once
// BrowserDom: Dom over the real document. Browser only
// (browser_dom_web.cpp); the start routine makes the one instance.
//
// Thread: the page's script thread.

#include <memory>

#include "dom/dom.hpp"

namespace zuvo::desktop_ui::dom {

std::unique_ptr<Dom> make_browser_dom();

}  // namespace zuvo::desktop_ui::dom
