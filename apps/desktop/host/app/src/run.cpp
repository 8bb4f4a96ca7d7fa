#include "zuvo/desktop_host/app/run.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "zuvo/desktop_host/app/app_context.hpp"
#include "zuvo/desktop_host/app/program_end.hpp"
#include "zuvo/desktop_host/app/setup.hpp"
#include "zuvo/desktop_host/app/start_flags.hpp"
#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/desktop_shell/application.hpp"

namespace zuvo::desktop_host {
namespace {

// A failed start must not look like a clean exit to whoever started us.
int report_start_failure(const std::string& reason) {
  std::fprintf(stderr, "无法启动青禾桌面 Host：%s\n", reason.c_str());
  return 1;
}

}  // namespace

int run(std::span<const std::string_view> args, bool development_build) {
  auto flags = parse_start_flags(args, development_build);
  if (!flags) return report_start_failure(flags.error());

  desktop_shell::ApplicationBuilder builder;
  auto pi_runtime = std::make_shared<pi::PiRuntime>();
  builder.manage(pi_runtime);
  builder.manage(std::make_shared<package::PackageHost>());
  builder.setup(&setup);
  builder.invoke_handler([states = builder.states()](Invocation invocation) {
    return dispatch(*states, std::move(invocation));
  });

  builder.automation(flags->automation);

  auto context = application_context();
  if (!context) return report_start_failure(context.error());
  if (flags->development_server) {
    context->development = development_settings(*flags->development_server);
  }
  auto application = std::move(builder).build(std::move(context).value());
  if (!application) return report_start_failure(application.error());
  const int status = (*application)->run();
  // The window is gone (closed, or the program was asked to end): no call can
  // start another child now.
  end_children(pi_runtime);
  return status;
}

}  // namespace zuvo::desktop_host
