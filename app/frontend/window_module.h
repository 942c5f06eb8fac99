// What the window module takes and gives: the options of a window run and
// the module's table, shared by the module (app/window/) and the program
// that loads it (app/modules/, app/cli/), so that nothing includes the
// window's own headers. The table names no type of SDL.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/run/session.h"
#include "app/view/scaler.h"

namespace app {

enum class Scaling {
    automatic,  // sharp with a graphics processor, nearest when drawing on the processor
    sharp,      // whole-number enlargement, then a smooth fit: even pixel sizes, soft edges only
    nearest,    // nearest neighbour straight to the window size
};

class Window;
class Replay;
class AssetWatch;

struct WindowOptions {
    Size size{1280, 960};
    bool fullscreen = false;
    bool integer_scale = false;
    // No audio device at all (M silences one that is open).
    bool mute = false;
    Scaling scaling = Scaling::automatic;
    std::optional<machine::Picoseconds> stop_at;
    // Where the run begins: the machine runs there from power-on first.
    std::optional<machine::Picoseconds> start_at;
    // The run the window plays, when it may seek in it with the frontend's
    // keys (app/frontend/keys.h): pause, seeks by time and by the song's
    // orders (with the replay's probe), steps by a refresh while paused.
    // A seek or a step past the end, or the end of a watched run, holds the
    // window there, paused on the last refresh, until a key or a reload
    // goes on. Without one the window plays the session it was given,
    // straight on, and ends with it.
    Replay* replay = nullptr;
    // The sync view beside the picture (H shows and hides it); its state
    // comes from the replay's probe.
    bool hud = false;
    // The asset folder to reload from when one of its files changes: the
    // run restarts at the same moment; a refused folder shows its message
    // while the run goes on. Needs a replay.
    AssetWatch* watch = nullptr;
    // Called after every presented host frame (tests watch the window here).
    std::function<void(Window&)> on_present;
};

// The window module's table.
struct WindowModule {
    // Raised when the table, or what it takes, changes.
    static constexpr std::uint32_t VERSION = 5;
    std::uint32_t version;
    // Plays `session` in a window until it ends or is closed; the exit code.
    int (*play)(Session& session, const WindowOptions& options);
};

}  // namespace app

// The window module's one exported entry point.
extern "C" const app::WindowModule* zantofluxer_window_module();
