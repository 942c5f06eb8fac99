// The sync view: a panel beside the picture with the run's moment, the
// song's place, what each channel plays, the demo's events as they fire,
// the text cursor and the palette, drawn from the state taken at the
// retrace that publishes a frame (app/run/sync_state.h), so the panel
// always belongs to the picture beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run/picture.h"
#include "app/run/sync_state.h"
#include "app/view/scaler.h"

namespace app {

// The panel's own pixels; it is drawn enlarged to the height of the picture.
inline constexpr int HUD_W = 240;
inline constexpr int HUD_H = 400;
// Events kept for the scrolling log.
inline constexpr std::size_t HUD_LOG = 8;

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

}  // namespace app
