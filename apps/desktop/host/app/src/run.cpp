#include "zuvo/desktop_host/app/run.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "zuvo/desktop_host/app/app_context.hpp"
#include "zuvo/desktop_host/app/setup.hpp"
#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/desktop_shell/application.hpp"

namespace zuvo::desktop_host {

int run() {
  desktop_shell::ApplicationBuilder builder;
  builder.manage(std::make_shared<pi::PiRuntime>());
  builder.manage(std::make_shared<package::PackageHost>());
  builder.setup(&setup);
  builder.invoke_handler([states = builder.states()](Invocation invocation) {
    return dispatch(*states, std::move(invocation));
  });

  auto application = std::move(builder).build(application_context());
  if (!application) {
    // A failed start must not look like a clean exit to whoever started us.
    std::fprintf(stderr, "无法启动青禾桌面 Host：%s\n", application.error().c_str());
    return 1;
  }
  return (*application)->run();
}

}  // namespace zuvo::desktop_host
