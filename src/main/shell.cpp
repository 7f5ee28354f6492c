#include "main/shell.hpp"

#include <cstdlib>

#include "main/dispatcher.hpp"
#include "update/update.hpp"
#include "url/url.hpp"

namespace velko::bridge {
extern const std::string_view BridgeScript;
}

namespace velko::shell {

Result<std::string> choose_window_content(std::string_view panel_address) {
  // A byte comparison on purpose: "HTTP://..." is not taken as a remote address.
  if (panel_address.size() >= 4 && panel_address.substr(0, 4) == "http") {
    auto parsed = url::parse(panel_address);
    if (!parsed) return fail(parsed.error());
    return parsed->href();
  }
  return std::string(host::kAppOrigin) + "/index.html";
}

Status setup(host::App& app, std::string_view panel_address, std::string_view title) {
  // Registered before the window exists, so no page can call an update command without it.
  app.manage(std::make_shared<update::DownloadState>());

  auto content = choose_window_content(panel_address);
  if (!content) host::fatal("invalid VELKO_PANEL_URL: " + content.error());

  return app.create_window(host::WindowSettings{
      .label = "main",
      .title = std::string(title),
      .url = std::move(*content),
      .inner_width = 1280,
      .inner_height = 800,
      .min_inner_width = 480,
      .min_inner_height = 360,
      .maximized = true,
      .init_scripts = {host::InitScript{.source = bridge::BridgeScript, .top_frame_only = true}},
  });
}

void start(std::string_view panel_address) {
  host::Builder builder;
  builder.invoke_handler([](host::Invocation& call, host::App& app) { return dispatch(call, app); });
  builder.setup([panel_address](host::App& app) { return setup(app, panel_address, kWindowTitle); });
  // Closing the window must not leave a hung speech client behind.
  builder.before_exit(abandon_speech);

  auto config = config::make_app_config_on_large_stack();
  if (!config) host::fatal(config.error());

  auto application = builder.build(std::move(*config));
  if (!application) host::fatal("error while running velko desktop shell: " + application.error());
  (*application)->run();
  std::abort();  // run() never returns
}

}  // namespace velko::shell
