// The window module's entry point: plays a session in an SDL window.
#include "app/frontend/window_module.h"
#include "app/window/window.h"

namespace {

int play(app::Session& session, const app::WindowOptions& options)
{
    app::Window window(session, options);
    return window.run();
}

constexpr app::WindowModule TABLE{app::WindowModule::VERSION, play};

}  // namespace

extern "C" __attribute__((visibility("default"))) const app::WindowModule* zantofluxer_window_module()
{
    return &TABLE;
}
