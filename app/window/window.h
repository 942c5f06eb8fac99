// The demo in a window with sound (SDL2). Virtual time follows the wall
// clock; the machine keeps its own 70 Hz refresh, and the window shows the
// newest finished frame at the host display's refresh. The card's output is
// resampled to the audio device's 48 kHz, and the picture is held back by the
// sound's latency so that the two stay together. A host stall delays picture
// and sound; it never changes what the demo computes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/view/scaler.h"
#include "app/run/session.h"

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
    bool mute = false;
    Scaling scaling = Scaling::automatic;
    std::optional<machine::Picoseconds> stop_at;
    // Where the run begins: the machine runs there from power-on first.
    std::optional<machine::Picoseconds> start_at;
    // The run the window plays, when it may seek in it: Space pauses and
    // resumes, Left and Right go 5 s back and on (1 s with Shift), ',' and
    // '.' step one refresh back and on while paused, Home goes to the start,
    // PageDown and PageUp to the beginning of the song's next and previous
    // order (with the replay's probe).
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

class Window {
public:
    // Opens the window and, unless muted, the audio device. Throws Failure
    // when no window can be opened; without an audio device it warns once
    // on stderr and plays silently.
    Window(Session& session, const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Plays until the demo ends (unless the window holds at the end), the
    // window is closed or Escape is pressed (both switch the machine off).
    // Returns the exit code: the demo's, 0 when switched off.
    int run();

    // Asks run() to end, as closing the window does.
    void close();

    std::uint64_t presented() const { return presented_; }
    // Machine frames that reached the window.
    std::uint64_t pictures_shown() const { return pictures_shown_; }
    bool has_audio() const;
    bool paused() const;
    // Reloads of the watched folder so far, and the message of the last
    // refused one (empty once a reload succeeds).
    std::uint64_t reloads() const;
    const std::string& notice() const;
    // Whether the sync view is shown, and where it is in the window.
    bool hud_shown() const;
    Rect hud_rect() const;
    // The virtual time the window shows: the moment the picture belongs to.
    machine::Picoseconds moment() const;
    // The newest machine frame the window shows, as the retrace's time.
    machine::Picoseconds picture_time() const;
    // The retrace's time of the frame whose state the sync view shows.
    machine::Picoseconds panel_time() const;
    // Whether the run has ended and the window holds at its end.
    bool at_end() const;
    bool fullscreen() const;
    // Whether SDL's software renderer draws the window.
    bool renders_in_software() const;
    // The window's contents as 8-bit RGB rows.
    std::vector<std::uint8_t> read_pixels(Size& size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint64_t presented_ = 0;
    std::uint64_t pictures_shown_ = 0;
};

} // namespace app
