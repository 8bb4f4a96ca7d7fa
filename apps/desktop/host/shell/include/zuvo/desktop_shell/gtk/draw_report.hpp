#pragma once
// For the start-up benchmark (bench/startup_bench), and only when the environment holds
// ZUVO_BENCH_REPORT_DRAWN: the first frame that shows the page's root element (class
// "app-shell") is reported on standard error as the line "zuvo-bench: drawn". The bare WebKitGTK
// program of the benchmark reports its trivial page the same way, so both are timed alike.

#include <webkit2/webkit2.h>

namespace zuvo::desktop_shell::gtk {

inline constexpr const char* kDrawReportVariable = "ZUVO_BENCH_REPORT_DRAWN";

// Adds the report to `manager` when the variable is set; does nothing otherwise.
void add_draw_report(WebKitUserContentManager* manager);

}  // namespace zuvo::desktop_shell::gtk
