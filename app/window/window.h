// The demo in a window with sound (SDL2). Virtual time follows the wall
// clock; the machine keeps its own 70 Hz refresh, and the window shows the
// newest finished frame at the host display's refresh. The card's output is
// resampled to the audio device's 48 kHz, and the picture is held back by the
// sound's latency so that the two stay together. A host stall delays picture
// and sound; it never changes what the demo computes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frontend/window_module.h"

namespace app {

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
    // What the keys set: the volume (0 to 1) and the mute, whole-number
    // scaling, and whether the list of keys is shown.
    double volume() const;
    bool muted() const;
    bool integer_scale() const;
    bool keys_shown() const;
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

}  // namespace app
