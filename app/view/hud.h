// The sync view: a panel beside the picture with the run's moment, the
// song's place, what each channel plays, the demo's events as they fire,
// the text cursor and the palette. The state is taken at the retrace that
// publishes a frame, so the panel always belongs to the picture beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run/picture.h"
#include "app/view/scaler.h"
#include "app/run/sync_probe.h"

namespace app {

// The panel's own pixels; it is drawn enlarged to the height of the picture.
inline constexpr int HUD_W = 240;
inline constexpr int HUD_H = 400;
// Channels shown: the ones the card plays the song's effects on.
inline constexpr int HUD_CHANNELS = 16;
// The strip of recent events covers this much virtual time, and looks this
// far ahead at the events the module holds for the rows to come.
inline constexpr machine::Picoseconds HUD_STRIP_PS = 4 * machine::PS_PER_SECOND;
inline constexpr machine::Picoseconds HUD_AHEAD_PS = machine::PS_PER_SECOND;
// Events kept for the scrolling log.
inline constexpr std::size_t HUD_LOG = 8;

struct HudChannel {
    bool started = false;
    std::uint8_t note = 0;  // note byte of the module: octave in the high nibble
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;  // 0..64
};

// The picture's state: the rotozoomer's records and the palette's fade.
struct HudPicture {
    std::uint16_t zoom = 0;
    std::int16_t zoom_step = 0;
    std::uint8_t angle = 0;
    std::uint8_t origin_index = 0;  // the origin table's entry the next beat takes
    std::uint16_t origin = 0;       // the centre's texture coordinate
    std::uint8_t texture = 0;       // which of the four textures is shown (0FFh: none of them)
    std::uint8_t texture_counter = 0;
    bool freeze = false;
    std::uint16_t parity = 0;
    std::uint8_t brightness = 0;  // channel 0's volume, 0..64, which the fade follows
    bool flash = false;           // the flash palette is the one sent
};

struct HudState {
    machine::Picoseconds time = 0;  // the retrace that published the frame
    std::uint64_t refresh = 0;      // that retrace's number since power-on
    bool music = false;             // the song has played a row
    PlayedRow row;
    std::uint8_t tick = 0;   // ticks since that row
    std::uint8_t speed = 0;  // ticks per row
    std::array<HudChannel, HUD_CHANNELS> channels{};
    std::uint16_t text_pos = 0;
    std::uint16_t text_x = 0;
    std::uint16_t text_y = 0;
    std::uint8_t page = 0;        // pages begun
    std::uint8_t text_byte = 0;   // the script byte under the cursor
    std::vector<SyncEvent> recent;  // events of the last HUD_STRIP_PS, oldest first
    HudPicture picture;
    // Events of the rows to come within HUD_AHEAD_PS, read from the module:
    // not yet played, and their moments the timer's.
    std::vector<SyncEvent> coming;
};

// The state as the demo's records and the probe hold it now; `probe` may
// be null (then no notes and no events).
HudState capture_hud(machine::Picoseconds time, std::uint64_t refresh, const SyncProbe* probe);

// The panel's lines of text, top to bottom, as drawn.
std::vector<std::string> hud_lines(const HudState& state);

// The panel font's bitmap of `c` (letters in either case) in `rows`: seven
// rows of five pixels, 10h the leftmost; false when the font lacks it.
bool hud_glyph(char c, std::uint8_t rows[7]);

// The panel as 0x00RRGGBB pixels, HUD_W x HUD_H, with `dac` as its palette.
std::vector<std::uint32_t> render_hud(const HudState& state, const std::array<std::uint8_t, 768>& dac);

// The width of the panel beside a picture `height` pixels high.
int hud_width(int height);

// Where the picture's 4:3 area and the panel go in a view of `size` when
// the panel is shown: side by side, as large as they fit, centred together.
struct HudLayout {
    Rect picture;
    Rect panel;
};
HudLayout hud_layout(Size size);

// A frame of `size` with the picture at 4:3 on the left and the panel on
// the right, as packed 8-bit red, green, blue rows.
std::vector<std::uint8_t> compose_with_hud(const Picture& picture, const HudState& state, Size size);

// Copies the panel `pixels`, enlarged (nearest pixel) to `width` x `height`,
// into `out` (0x00RRGGBB, `stride` pixels a row).
void scale_hud(const std::vector<std::uint32_t>& pixels, int width, int height, std::uint32_t* out,
               std::ptrdiff_t stride);

// Copies `pixels` (`source` large), enlarged or reduced by the nearest pixel
// to `width` x `height`, into `out`.
void scale_pixels(const std::uint32_t* pixels, Size source, int width, int height, std::uint32_t* out,
                  std::ptrdiff_t stride);

// One line of text in the panel's font on a band, as 0x00RRGGBB pixels of
// `size`: red for a fault, green for news.
std::vector<std::uint32_t> render_notice(const std::string& text, Size& size, bool fault = true);

} // namespace app
