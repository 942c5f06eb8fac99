// The sync view's state: the run's moment, the song's place, what each
// channel plays, the demo's events, the text cursor and the picture's
// records, taken at the retrace that publishes a frame, for a frontend to
// draw beside that frame (app/view/hud.h draws it).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/run/sync_probe.h"
#include "machine/pc.h"

namespace app {

// Channels shown: the ones the card plays the song's effects on.
inline constexpr int HUD_CHANNELS = 16;
// The strip of recent events covers this much virtual time, and looks this
// far ahead at the events the module holds for the rows to come.
inline constexpr machine::Picoseconds HUD_STRIP_PS = 4 * machine::PS_PER_SECOND;
inline constexpr machine::Picoseconds HUD_AHEAD_PS = machine::PS_PER_SECOND;
// HudPicture::texture when the rotozoomer reads none of the four textures.
inline constexpr std::uint8_t HUD_NO_TEXTURE = 0xFF;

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
    std::uint8_t texture = 0;       // which of the four textures is shown (HUD_NO_TEXTURE: none of them)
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
    std::uint8_t page = 0;          // pages begun
    std::uint8_t text_byte = 0;     // the script byte under the cursor
    std::vector<SyncEvent> recent;  // events of the last HUD_STRIP_PS, oldest first
    HudPicture picture;
    // Events of the rows to come within HUD_AHEAD_PS, read from the module:
    // not yet played, and their moments the timer's.
    std::vector<SyncEvent> coming;
};

// The state as the demo's records and the probe hold it now; `probe` may
// be null (then no notes and no events).
HudState capture_hud(machine::Picoseconds time, std::uint64_t refresh, const SyncProbe* probe);

}  // namespace app
